#pragma once
// Makes the window ready some seconds before the next reminder is due. While
// the window stays hidden its page is released to save memory, and bringing
// it back takes about a second; started ahead, hidden, the page is loaded by
// the time the pop-up shows.

#include <functional>
#include <memory>

#include "base/clock.h"
#include "shell/window.h"

namespace sm::shell {

class PageWarmUp {
 public:
  // How long before a due moment the window is prepared. From that call to a
  // loaded page took 1.4 s at a load average of 7 and up to 7.8 s at 12–13
  // (bench/footprint's pop-ups from the released page); this leaves more
  // than twice the worst, and keeping the page a few seconds longer costs
  // nothing but memory that is given back anyway.
  static constexpr Millis kLead = 20000;
  // The next due moment is worked out again at least this often, so a clock
  // set or a sleep never leaves it behind.
  static constexpr Millis kRecheck = 10 * 60 * 1000;

  // `nextDue` answers the next due moment, 0 for none.
  PageWarmUp(Window& window, const Clock& clock, EventLoop& loop, std::function<Millis()> nextDue);
  ~PageWarmUp();
  PageWarmUp(const PageWarmUp&) = delete;
  PageWarmUp& operator=(const PageWarmUp&) = delete;

  // The reminders may have changed: the next due moment is worked out again
  // soon. Saves come in bursts (a string of answers, a settings field being
  // typed), so this happens at most every kSettle.
  void changed();
  static constexpr Millis kSettle = 30 * 1000;

 private:
  void reschedule();
  void wakeAt(Millis at);

  Window& window_;
  const Clock& clock_;
  EventLoop& loop_;
  std::function<Millis()> nextDue_;
  EventLoop::TimerId timer_ = 0;
  Millis timerAt_ = 0;
  Millis lastLook_ = 0;
};

}  // namespace sm::shell
