/*
 * Keeps one loop timer that asks nextDue for the next due moment, prepares the window once that
 * moment is within kLead, and otherwise wakes kLead before it or after kRecheck. changed() only
 * pulls the timer earlier, never within kSettle of the last look.
 */
#include "shell/page_warm_up.h"

#include <algorithm>

namespace sm::shell {

PageWarmUp::PageWarmUp(Window& window, const Clock& clock, EventLoop& loop,
                       std::function<Millis()> nextDue)
    : window_(window), clock_(clock), loop_(loop), nextDue_(std::move(nextDue)) {
  reschedule();
}

PageWarmUp::~PageWarmUp() {
  if (timer_ != 0) loop_.cancel(timer_);
}

void PageWarmUp::changed() {
  // For example, with the last look at 100 s, a change at 110 s wakes at 130 s.
  const Millis at = std::max(clock_.now(), lastLook_ + kSettle);
  if (timer_ == 0 || timerAt_ > at) wakeAt(at);
}

void PageWarmUp::reschedule() {
  const Millis now = clock_.now();
  lastLook_ = now;
  const Millis due = nextDue_();
  Millis wait = kRecheck;
  if (due > now) {
    if (due - kLead <= now) {
      window_.prepare();
      wait = std::min(wait, due - now + 1000);  // then look past this one
    } else {
      wait = std::min(wait, due - kLead - now);
    }
  }
  wakeAt(now + wait);
}

void PageWarmUp::wakeAt(Millis at) {
  if (timer_ != 0) loop_.cancel(timer_);
  timerAt_ = at;
  timer_ = loop_.after(at - clock_.now(), [this] {
    timer_ = 0;
    reschedule();
  });
}

}  // namespace sm::shell
