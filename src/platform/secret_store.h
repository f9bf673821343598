#pragma once
// Where secrets (the signed-in session with its refresh token) are kept
// between runs. Implementations never block the caller's thread.

#include <functional>
#include <optional>
#include <string>

namespace sm::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // `done` runs on the main thread with the stored text, or nothing.
  virtual void load(const std::string& key,
                    std::function<void(std::optional<std::string>)> done) = 0;
  // Writes and removals happen in the order asked, after any earlier load.
  virtual void store(const std::string& key, const std::string& text) = 0;
  virtual void clear(const std::string& key) = 0;
};

}  // namespace sm::platform
