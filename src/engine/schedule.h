#pragma once
// Scheduling rules shared by the tick, the tray and the plan: pure functions
// of the state and a moment.

#include <chrono>
#include <string>

#include "engine/local_time.h"
#include "engine/state.h"

namespace sm {

// Durations are written in std::chrono units and kept as Millis.
constexpr Millis toMillis(std::chrono::milliseconds d) { return d.count(); }

inline constexpr Millis kMinute = toMillis(std::chrono::minutes(1));
inline constexpr Millis kDay = toMillis(std::chrono::hours(24));
// An unanswered pop-up closes by itself after this long.
inline constexpr Millis kStaleAfter = toMillis(std::chrono::minutes(10));
inline constexpr Millis kSnooze = toMillis(std::chrono::minutes(5));
// A gap this long between two ticks means the computer slept (or the clock
// was put forward): it passes for held countdowns too.
inline constexpr Millis kLongGap = toMillis(std::chrono::minutes(5));

// The missed lists (focus time, a busy hold) keep the newest this many.
inline constexpr std::size_t kMaxMissed = 10;
void keepNewestMissed(std::vector<std::string>& missed);
// The streak target as set or saved: rounded, 0 or not a number → 10,
// clamped to 3..100.
int clampTarget(double value);
// Focus time's length in minutes: 0 → 45, clamped to 5..480.
inline constexpr double kFocusMinutesMin = 5, kFocusMinutesMax = 480;
double clampFocusMinutes(double minutes);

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
