#pragma once
// Test doubles for the engine: a settable clock, a loop that fires timers in
// time order as the clock advances, and a guard that sets TZ for one test.

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "engine/clock.h"
#include "engine/local_time.h"

namespace sm::test {

class FakeClock : public Clock {
 public:
  explicit FakeClock(Millis t = 0) : t_(t) {}
  Millis now() const override { return t_; }
  void set(Millis t) { t_ = t; }

 private:
  Millis t_;
};

class FakeLoop : public EventLoop {
 public:
  explicit FakeLoop(FakeClock& clock) : clock_(clock) {}
  TimerId every(Millis period, std::function<void()> fn) override;
  TimerId after(Millis delay, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  // Moves the clock to `until`, firing every timer due on the way in order.
  void advanceTo(Millis until);
  void advance(Millis ms) { advanceTo(clock_.now() + ms); }
  // The computer slept: the clock jumps, nothing fires; timers resume after.
  void sleep(Millis ms);
  std::size_t pending() const { return timers_.size(); }

 private:
  struct Timer {
    Millis due;
    Millis period;  // 0 = once
    std::function<void()> fn;
  };
  FakeClock& clock_;
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
};

// Sets TZ for the lifetime of the guard and restores it after.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz);
  ~ScopedTz();

 private:
  std::string old_;
  bool had_ = false;
};

// Local wall time in the current TZ → ms.
Millis local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);

}  // namespace sm::test
