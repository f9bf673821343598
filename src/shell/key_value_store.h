#pragma once
// A few device-wide flags that outlive the program (the login-start first
// run). Touches the disk: call it off the main loop. A store that cannot be
// read answers nothing; a failed write throws std::runtime_error.

#include <optional>
#include <string>

namespace sm::shell {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual std::optional<std::string> get(const std::string& key) = 0;
  virtual void set(const std::string& key, const std::string& value) = 0;
};

}  // namespace sm::shell
