/*
 * Keeps one letter per address behind a mutex; a new code replaces the old one, and lookups return
 * a copy.
 */
#include "gateway/outbox.h"

namespace sm::gateway {

void Outbox::deliver(const std::string& email, const std::string& code) {
  std::lock_guard lock(mutex_);
  letters_[email] = Letter{code, std::chrono::system_clock::now()};
}

std::optional<Outbox::Letter> Outbox::latest(const std::string& email) const {
  std::lock_guard lock(mutex_);
  auto it = letters_.find(email);
  if (it == letters_.end()) return std::nullopt;
  return it->second;
}

}  // namespace sm::gateway
