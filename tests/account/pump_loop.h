/*
 * The loop keeps two queues: timers in a map keyed by a rising id, and posted work in a deque that
 * is the only state under the mutex, so other threads may post while the test thread pumps.
 * Nothing runs by itself: runUntil and runFor call runOnce in slices of at most 50 ms, and each
 * slice first runs the posted batch and then every timer that has come due. Timers are read and
 * changed without the lock, so every, after and cancel belong on the pumping thread. Deadlines use
 * the steady clock, while now() reports wall time for stamps.
 */
#pragma once
// A real-time clock, event loop and dispatcher in one, driven by the test's
// own thread: runUntil() fires due timers and runs posted work until a
// condition holds.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/dispatch.h"

namespace sm::account::test {

class PumpLoop : public Clock, public EventLoop, public Dispatcher {
 public:
  // Wall time, because the account code stamps edits with it; timeouts inside this class use
  // mono() instead, so a wall-clock jump cannot stretch or cut a wait.
  Millis now() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // The period is at least 1 ms: a repeating timer rearmed with period 0 would be due again at
  // once, and runOnce's timer loop would never end.
  TimerId every(Millis period, std::function<void()> fn) override {
    return add(std::max<Millis>(period, 1), std::move(fn), true);
  }
  TimerId after(Millis delay, std::function<void()> fn) override {
    return add(std::max<Millis>(delay, 0), std::move(fn), false);
  }
  // Erasing an unknown or already fired id does nothing.
  void cancel(TimerId id) override { timers_.erase(id); }
  // The notify wakes a runOnce sleeping in wait_for, so posted work runs without waiting out the
  // slice.
  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      posted_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }

  // True when `done` held before `timeoutMs` ran out.
  bool runUntil(const std::function<bool()>& done, Millis timeoutMs = 20000) {
    // done() is checked before any pumping, so a condition that already holds returns true at
    // once; each slice is capped by the time left, so the loop overruns the timeout by at most one
    // slice.
    Millis end = mono() + timeoutMs;
    while (!done()) {
      if (mono() >= end) return false;
      runOnce(std::min<Millis>(50, end - mono()));
    }
    return true;
  }
  // runUntil is given a timeout 1000 ms beyond the span, so it is the end time, not that timeout,
  // that stops the pumping.
  void runFor(Millis ms) {
    Millis end = mono() + ms;
    runUntil([&] { return mono() >= end; }, ms + 1000);
  }

 private:
  struct Timer {
    Millis due, period;
    std::function<void()> fn;
  };
  static Millis mono() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Ids only rise and are never reused, so a stale id passed to cancel cannot remove a newer
  // timer; a repeating timer keeps its delay as its period, a one-shot gets 0.
  TimerId add(Millis delay, std::function<void()> fn, bool repeat) {
    TimerId id = next_++;
    timers_[id] = {mono() + delay, repeat ? delay : 0, std::move(fn)};
    return id;
  }
  // The sleep is the earliest timer's remaining time, capped at maxWait, so a timer due in 10 ms
  // wakes the loop after 10 ms, not 50. The posted batch is swapped out under the lock and run
  // outside it, so its work can post again; what it posts waits for the next slice.
  void runOnce(Millis maxWait) {
    std::deque<std::function<void()>> batch;
    {
      std::unique_lock lock(mu_);
      Millis wait = maxWait;
      for (const auto& [id, t] : timers_)
        wait = std::min(wait, std::max<Millis>(0, t.due - mono()));
      cv_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return !posted_.empty(); });
      batch.swap(posted_);
    }
    for (auto& fn : batch) fn();
    // Fires due timers one by one, earliest due first, until none is due, picking again after each
    // call because a callback may add or cancel timers.
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due <= mono() && (due == timers_.end() || it->second.due < due->second.due))
          due = it;
      if (due == timers_.end()) break;
      // The function is copied before erase, since erasing the entry would destroy the function
      // still being called; a repeating timer is rearmed from now, so a late loop does not fire it
      // in a burst.
      auto fn = due->second.fn;
      if (due->second.period > 0)
        due->second.due = mono() + due->second.period;
      else
        timers_.erase(due);
      fn();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
  std::map<TimerId, Timer> timers_;
  TimerId next_ = 1;
};

}  // namespace sm::account::test
