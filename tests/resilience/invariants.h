#pragma once
// Checks that must hold after any step of a running engine, whatever the
// user and the clock did before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "engine/catalogue.h"
#include "engine/engine.h"

namespace sm::resilience {

inline constexpr Millis kMinuteMs = 60000;
inline constexpr Millis kDayMs = 86400000;

// Each pending pop-up is in exactly one place: current or queued once.
inline void expectQueueSane(const Engine& e, const std::string& where) {
  std::set<std::string> seen;
  for (const auto& id : e.popups().popupQueue()) {
    EXPECT_TRUE(seen.insert(id).second) << where << ": " << id << " queued twice";
    EXPECT_FALSE(e.popups().currentPopup() && *e.popups().currentPopup() == id)
        << where << ": " << id << " queued while it shows";
  }
  if (e.popups().milestoneShowing()) {
    EXPECT_TRUE(e.popups().currentPopup()) << where << ": \"Target reached!\" without a pop-up";
  }
}

inline bool pending(const Engine& e, const std::string& id) {
  const auto& q = e.popups().popupQueue();
  return (e.popups().currentPopup() && *e.popups().currentPopup() == id) ||
         std::find(q.begin(), q.end(), id) != q.end();
}

// Every buddy's next due time lies where its rules can put it: an interval
// buddy at most its interval (or a five-minute snooze) ahead, plus the one
// second a tick that restarts it while reminders are held also freezes it;
// the daily buddy on one of the next eight days, or parked ten years out
// with no day picked. Right after a tick (`afterTick`), nothing whose pop-up
// is not waiting is more than the 15-minute catch-up behind; between ticks
// an answer to a preview may leave its buddy overdue until the next one.
inline void expectSchedulesSane(const Engine& e, bool afterTick, const std::string& where) {
  const Millis now = e.now();
  for (const auto& def : catalogue()) {
    const BuddyState& st = e.S().b.at(def.id);
    const Millis ahead = e.dueAt(def.id) - now;
    if (def.isDaily()) {
      if (!st.days.empty()) {
        EXPECT_LE(ahead, 8 * kDayMs) << where << ": " << def.id << " due too far ahead";
      }
    } else {
      EXPECT_LE(ahead, std::max(st.every, 5) * kMinuteMs + 1000)
          << where << ": " << def.id << " due " << ahead / 1000 << " s ahead, every " << st.every
          << " min";
    }
    if (afterTick && !pending(e, def.id)) {
      EXPECT_GE(ahead, -15 * kMinuteMs - 2000)
          << where << ": " << def.id << " overdue by " << -ahead / 1000 << " s, never shown";
    }
  }
}

}  // namespace sm::resilience
