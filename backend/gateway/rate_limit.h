#pragma once
// Counts events per key (a client address) over a sliding window and says
// when a key has had its share. Kept in memory: a restart forgets it, which
// for a stand-in is the right trade against a table written on every call.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace sm::gateway {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimit(int limit, std::chrono::seconds window) : limit_(limit), window_(window) {}

  // Records one event for `key` and answers true, or answers false without
  // recording when the key already had `limit` events within the window.
  bool take(const std::string& key, Clock::time_point now = Clock::now());
  // Takes back the latest event of `key`, recorded by take() for an attempt
  // that turned out not to count.
  void giveBack(const std::string& key);

 private:
  std::deque<Clock::time_point>& recent(const std::string& key, Clock::time_point now);

  int limit_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Clock::time_point>> events_;
  Clock::time_point lastSweep_{};
};

// When each key last asked, for answers that may be given once per interval:
// secondsToWait() answers 0 and starts a new interval, or the whole seconds
// left of the current one. Keys quiet for an interval are forgotten.
class ResendClock {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ResendClock(std::chrono::seconds interval) : interval_(interval) {}

  int secondsToWait(const std::string& key, Clock::time_point now = Clock::now());

 private:
  std::chrono::seconds interval_;
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> asked_;
  Clock::time_point lastSweep_{};
};

}  // namespace sm::gateway
