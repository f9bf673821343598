#pragma once
// Development mail: the latest sign-in code sent to each address, so that
// tests and a developer can sign in without real e-mail.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sm::gateway {

class Outbox {
 public:
  struct Letter {
    std::string code;
    std::chrono::system_clock::time_point sentAt;
  };

  void deliver(const std::string& email, const std::string& code);
  std::optional<Letter> latest(const std::string& email) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Letter> letters_;
};

}  // namespace sm::gateway
