/*
 * Pure scheduling helpers over the state and a moment: clamps for the values the person sets, a
 * buddy's next due time, working-hours and focus checks, and short time texts.
 */
#include "engine/schedule.h"

#include <algorithm>
#include <cmath>

#include "base/i18n.h"
#include "engine/catalogue.h"

namespace sm {

// 7.6 → 8; 0.4 or NaN → 0, which becomes kMinEvery; a negative value such as -3 is clamped up to
// kMinEvery.
int clampEvery(double minutes) {
  double r = std::isfinite(minutes) ? std::floor(minutes + 0.5) : 0;
  if (r == 0) r = kMinEvery;
  return static_cast<int>(std::clamp(r, double(kMinEvery), double(kMaxEvery)));
}

// The oldest entries are erased from the front: with 13 entries the first 3 go.
void keepNewestMissed(std::vector<std::string>& missed) {
  if (missed.size() > kMaxMissed) missed.erase(missed.begin(), missed.end() - kMaxMissed);
}

// 2.4 → 2 → 3; 0 or NaN → 10; 250 → 100.
int clampTarget(double value) {
  double t = std::isfinite(value) ? std::floor(value + 0.5) : 0;
  if (t == 0) t = 10;
  return static_cast<int>(std::clamp(t, 3.0, 100.0));
}

// No rounding here; typed values are rounded to 5s before they reach this.
double clampFocusMinutes(double minutes) {
  if (minutes == 0) minutes = 45;
  return std::clamp(minutes, kFocusMinutesMin, kFocusMinutesMax);
}

// An interval buddy (empty `at`) counts from now. A daily buddy scans eight local dates, so
// today's weekday next week is still found once today's time has passed. The one-second margin
// pushes a time equal to now to the next chosen day.
Millis computeNext(const BuddyState& b, Millis now) {
  if (b.at.empty()) return now + Millis(b.every) * kMinute;
  LocalDate today = localDate(now);
  for (int d = 0; d <= 7; ++d) {
    LocalDate date = addDays(today, d);
    Millis t = atClock(date, b.at);
    if (t > now + toMillis(std::chrono::seconds(1)) && hasDay(b.days, weekdayOf(date))) return t;
  }
  return now + 3650 * kDay;  // no day picked: parked ten years out
}

Millis todayAt(std::string_view clockTime, Millis now) {
  return atClock(localDate(now), clockTime);
}

// The window is [start, end), so when end is at or before start, no moment is ever inside.
bool insideHours(const WorkHours& w, Millis t) {
  if (!w.on) return true;
  int m = minuteOfDay(t);
  return hasDay(w.days, weekdayAt(t)) && clockMinutes(w.start) <= m && m < clockMinutes(w.end);
}

Millis nextHoursStart(const WorkHours& w, Millis now) {
  // Refuses exactly the shapes insideHours can never match; otherwise the first start strictly
  // after now.
  if (w.days.empty() || clockMinutes(w.end) <= clockMinutes(w.start)) return 0;
  LocalDate today = localDate(now);
  for (int d = 0; d <= 7; ++d) {
    LocalDate date = addDays(today, d);
    Millis t = atClock(date, w.start);
    if (t > now && hasDay(w.days, weekdayOf(date))) return t;
  }
  return 0;
}

// end == 0 means focus time has no end.
bool isFocusing(const FocusState& f, Millis now) {
  return f.on && now >= f.start && (f.end == 0 || now < f.end);
}

bool isHolding(const AppState& s, Millis now) {
  return s.pausedUntil > now || isFocusing(s.focus, now);
}

std::string dayWord(Millis t, Millis now) {
  LocalDate day = localDate(t);
  LocalDate today = localDate(now);
  if (day == today) return tr("today");
  if (day == addDays(today, 1)) return tr("tomorrow");
  return weekdayShort(weekdayOf(day));
}

std::string minutesLeftText(Millis duration) {
  // Rounds up to whole minutes: 61 s → "2m", 65 min → "1h 5m", exactly 60 min → "1h " with its
  // trailing space.
  long long m = std::max<long long>(0, (duration + kMinute - 1) / kMinute);
  if (duration <= 0) m = 0;
  if (m >= 60) {
    std::string s = fmt(tr("{hours}h "), {{"hours", std::to_string(m / 60)}});
    if (m % 60 != 0) s += fmt(tr("{minutes}m"), {{"minutes", std::to_string(m % 60)}});
    return s;
  }
  return fmt(tr("{minutes}m"), {{"minutes", std::to_string(m)}});
}

}  // namespace sm
