#pragma once
// A settable clock and an event loop that fires its timers in time order as
// the clock is moved forward. The scenario runner drives the engine with
// them, and the engine's unit tests reuse them.

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

#include "base/clock.h"

namespace sm::sim {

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

  // A period below 1 ms would fire forever at one moment.
  TimerId every(Millis period, std::function<void()> fn) override {
    period = std::max<Millis>(period, 1);
    return add(clock_.now() + period, period, std::move(fn));
  }
  TimerId after(Millis delay, std::function<void()> fn) override {
    return add(clock_.now() + std::max<Millis>(delay, 0), 0, std::move(fn));
  }
  void cancel(TimerId id) override { timers_.erase(id); }

  // Moves the clock to `until`, firing every timer due on the way in time
  // order; timers due at the same moment fire oldest first. A timer added
  // while advancing fires in the same advance when it falls due before
  // `until`.
  void advanceTo(Millis until) {
    for (;;) {
      auto best = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (best == timers_.end() || it->second.due < best->second.due) best = it;
      if (best == timers_.end() || best->second.due > until) break;
      clock_.set(std::max(clock_.now(), best->second.due));
      auto fn = best->second.fn;  // the callback may cancel its own timer
      if (best->second.period > 0)
        best->second.due += best->second.period;
      else
        timers_.erase(best);
      fn();
    }
    clock_.set(std::max(clock_.now(), until));
  }
  void advance(Millis ms) { advanceTo(clock_.now() + ms); }

  // The computer slept: the clock jumps and nothing fires. Timers that fell
  // due meanwhile fire once at wake-up (on the next advance) and then keep
  // their rhythm from there, as suspended timers of a real loop do.
  void sleep(Millis ms) {
    clock_.set(clock_.now() + ms);
    for (auto& [id, t] : timers_)
      if (t.due < clock_.now()) t.due = clock_.now();
  }

  std::size_t pending() const { return timers_.size(); }

 private:
  struct Timer {
    Millis due;
    Millis period;  // 0 = once
    std::function<void()> fn;
  };

  TimerId add(Millis due, Millis period, std::function<void()> fn) {
    TimerId id = nextId_++;
    timers_[id] = {due, period, std::move(fn)};
    return id;
  }

  FakeClock& clock_;
  std::map<TimerId, Timer> timers_;  // ordered by id, so ties go to the oldest
  TimerId nextId_ = 1;
};

}  // namespace sm::sim
