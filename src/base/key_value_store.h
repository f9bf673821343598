#pragma once
// Text records by key that outlive the program. Every failure is quiet: a
// read that fails or finds nothing gives nothing, a write that fails says so
// by its answer. Implementations touch the disk: keep them off the main loop
// unless they say otherwise.

#include <optional>
#include <string>

namespace sm {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual std::optional<std::string> get(const std::string& key) = 0;
  // True when the record now holds `value`.
  virtual bool put(const std::string& key, const std::string& value) = 0;
};

}  // namespace sm
