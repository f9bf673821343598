#pragma once
// Typed reading of scenario members: a missing or ill-typed member is a
// ScenarioError naming it, never a JSON exception.

#include <cmath>
#include <limits>
#include <string>

#include "engine/state.h"
#include "sim/scenario.h"

namespace sm::sim {

inline const Json& requiredMember(const Json& obj, const char* key, const char* where) {
  auto it = obj.find(key);
  if (it == obj.end()) throw ScenarioError(std::string(where) + ": missing \"" + key + "\"");
  return *it;
}

inline std::string stringField(const Json& obj, const char* key, const char* where) {
  const Json& v = requiredMember(obj, key, where);
  if (!v.is_string())
    throw ScenarioError(std::string(where) + ": \"" + key + "\" must be a string");
  return v.get<std::string>();
}

inline bool boolField(const Json& obj, const char* key, const char* where) {
  const Json& v = requiredMember(obj, key, where);
  if (!v.is_boolean())
    throw ScenarioError(std::string(where) + ": \"" + key + "\" must be true or false");
  return v.get<bool>();
}

// A number typed into an input: a JSON number, or a text read as the page
// reads it (not a number → NaN, which the engine's rules handle).
inline double inputNumberField(const Json& obj, const char* key, const char* where) {
  const Json& v = requiredMember(obj, key, where);
  if (!v.is_number() && !v.is_string())
    throw ScenarioError(std::string(where) + ": \"" + key + "\" must be a number or a text");
  auto n = asNumber(v);
  return n ? *n : std::numeric_limits<double>::quiet_NaN();
}

// A whole number in [lo, hi] (an integral float such as 1000.0 counts).
inline long long wholeField(const Json& obj, const char* key, const char* where, long long lo,
                            long long hi) {
  const Json& v = requiredMember(obj, key, where);
  bool ok = false;
  long long n = 0;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<unsigned long long>();
      ok = u <= static_cast<unsigned long long>(hi);
      n = ok ? static_cast<long long>(u) : 0;
    } else {
      n = v.get<long long>();
      ok = true;
    }
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    ok = std::isfinite(d) && d == std::floor(d) && d >= static_cast<double>(lo) &&
         d <= static_cast<double>(hi);
    n = ok ? static_cast<long long>(d) : 0;
  }
  if (!ok || n < lo || n > hi)
    throw ScenarioError(std::string(where) + ": \"" + key + "\" must be a whole number from " +
                        std::to_string(lo) + " to " + std::to_string(hi));
  return n;
}

}  // namespace sm::sim
