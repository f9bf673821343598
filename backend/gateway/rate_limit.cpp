#include "gateway/rate_limit.h"

namespace sm::gateway {

bool RateLimit::take(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto cutoff = now - window_;
  // Forget keys that have been quiet for a whole window, now and then, so
  // that many one-off clients do not pile up.
  if (now - lastSweep_ > window_) {
    for (auto it = events_.begin(); it != events_.end();) {
      it = it->second.empty() || it->second.back() <= cutoff ? events_.erase(it) : std::next(it);
    }
    lastSweep_ = now;
  }
  auto& times = events_[key];
  while (!times.empty() && times.front() <= cutoff) times.pop_front();
  if (static_cast<int>(times.size()) >= limit_) return false;
  times.push_back(now);
  return true;
}

}  // namespace sm::gateway
