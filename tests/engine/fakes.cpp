#include "fakes.h"

#include <limits>

namespace sm::test {

EventLoop::TimerId FakeLoop::every(Millis period, std::function<void()> fn) {
  TimerId id = nextId_++;
  timers_[id] = {clock_.now() + period, period, std::move(fn)};
  return id;
}

EventLoop::TimerId FakeLoop::after(Millis delay, std::function<void()> fn) {
  TimerId id = nextId_++;
  timers_[id] = {clock_.now() + delay, 0, std::move(fn)};
  return id;
}

void FakeLoop::cancel(TimerId id) { timers_.erase(id); }

void FakeLoop::advanceTo(Millis until) {
  for (;;) {
    TimerId best = 0;
    Millis due = std::numeric_limits<Millis>::max();
    for (auto& [id, t] : timers_)
      if (t.due < due) due = t.due, best = id;  // ties: the older timer first
    if (best == 0 || due > until) break;
    clock_.set(due);
    Timer& t = timers_[best];
    auto fn = t.fn;
    if (t.period > 0)
      t.due += t.period;
    else
      timers_.erase(best);
    fn();
  }
  clock_.set(until);
}

void FakeLoop::sleep(Millis ms) {
  clock_.set(clock_.now() + ms);
  // Suspended timers fire late: once, on wake-up, then resume their rhythm.
  for (auto& [id, t] : timers_)
    if (t.due < clock_.now()) t.due = clock_.now();
}

ScopedTz::ScopedTz(const char* tz) {
  if (const char* o = std::getenv("TZ")) old_ = o, had_ = true;
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTz::~ScopedTz() {
  if (had_)
    setenv("TZ", old_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

Millis local(int y, int mo, int d, int h, int mi, int s) {
  return atLocal({y, mo, d}, h, mi) + s * 1000LL;
}

}  // namespace sm::test
