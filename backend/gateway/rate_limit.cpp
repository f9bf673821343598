/*
 * Holds two per-key limiters behind mutexes. RateLimit keeps the times of each key's events inside
 * a sliding window and refuses once it holds limit_ of them. ResendClock keeps the time each key
 * last asked and reports the seconds left of its interval.
 */
#include "gateway/rate_limit.h"

#include <cmath>

namespace sm::gateway {

std::deque<RateLimit::Clock::time_point>& RateLimit::recent(const std::string& key,
                                                            Clock::time_point now) {
  const auto cutoff = now - window_;
  // Forget keys that have been quiet for a whole window, now and then, so
  // that many one-off clients do not pile up.
  if (now - lastSweep_ > window_) {
    for (auto it = events_.begin(); it != events_.end();) {
      // A key is dropped when its deque is empty or its newest time has left the window.
      it = it->second.empty() || it->second.back() <= cutoff ? events_.erase(it) : std::next(it);
    }
    lastSweep_ = now;
  }
  auto& times = events_[key];
  while (!times.empty() && times.front() <= cutoff) times.pop_front();
  return times;
}

bool RateLimit::take(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto& times = recent(key, now);
  // Refused attempts are not recorded, so they do not extend the wait.
  if (static_cast<int>(times.size()) >= limit_) return false;
  times.push_back(now);
  return true;
}

void RateLimit::giveBack(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key);
  if (it == events_.end() || it->second.empty()) return;
  it->second.pop_back();
  if (it->second.empty()) events_.erase(it);
}

int ResendClock::secondsToWait(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (now - lastSweep_ > interval_) {
    for (auto it = asked_.begin(); it != asked_.end();) {
      it = now - it->second >= interval_ ? asked_.erase(it) : std::next(it);
    }
    lastSweep_ = now;
  }
  auto [it, fresh] = asked_.try_emplace(key, now);
  if (fresh || now - it->second >= interval_) {
    it->second = now;
    return 0;
  }
  const std::chrono::duration<double> left = interval_ - (now - it->second);
  // Rounded up: with 2.1 seconds left it reports 3, so waiting that long is enough.
  return static_cast<int>(std::ceil(left.count()));
}

}  // namespace sm::gateway
