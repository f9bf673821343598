#pragma once
// Scheduling rules shared by the tick, the tray and the plan: pure functions
// of the state and a moment.

#include <string>

#include "engine/local_time.h"
#include "engine/state.h"

namespace sm {

inline constexpr Millis kMinute = 60000;
inline constexpr Millis kDay = 86400000;
inline constexpr Millis kStaleAfter = 600000;  // unanswered pop-ups close after 10 minutes
inline constexpr Millis kSnooze = 300000;

// Rounds (halves up), 0 or NaN → 5, clamps to 5..240.
int clampEvery(double minutes);
// Next due time of a buddy counted from now.
Millis computeNext(const BuddyState& b, Millis now);

Millis todayAt(std::string_view clockTime, Millis now);
bool insideHours(const WorkHours& w, Millis t);
// Next start of working hours after now, or 0.
Millis nextHoursStart(const WorkHours& w, Millis now);
bool isFocusing(const FocusState& f, Millis now);
bool isHolding(const AppState& s, Millis now);

// "today", "tomorrow" or "Sun" … "Sat".
std::string dayWord(Millis t, Millis now);
// 1h 5m, 2h , 45m, 0m
std::string minutesLeftText(Millis duration);

}  // namespace sm
