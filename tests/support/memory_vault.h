#pragma once
// Secrets kept in memory. Given a loop, `load` answers on a later turn of it,
// as the keyring's worker does; without one it answers at once.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/clock.h"
#include "platform/secret_store.h"

namespace sm::test {

class MemoryVault : public platform::SecretStore {
 public:
  MemoryVault() = default;
  explicit MemoryVault(EventLoop& loop) : loop_(&loop) {}

  void load(const std::string& key, std::function<void(std::optional<std::string>)> done) override {
    auto it = items.find(key);
    std::optional<std::string> text =
        it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
    if (loop_ != nullptr)
      loop_->after(0, [done, text] { done(text); });
    else
      done(text);
  }
  void store(const std::string& key, const std::string& text) override { items[key] = text; }
  void clear(const std::string& key) override { items.erase(key); }

  std::map<std::string, std::string> items;

 private:
  EventLoop* loop_ = nullptr;
};

}  // namespace sm::test
