#pragma once
// JSON as the whole program reads and writes it.

#include <nlohmann/json.hpp>

namespace sm {

using Json = nlohmann::json;

// The member `key` of an object; null when absent or not an object, so that
// saved data of any shape reads without exceptions.
inline const Json& member(const Json& obj, const char* key) {
  static const Json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

}  // namespace sm
