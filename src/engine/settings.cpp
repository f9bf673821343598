/*
 * The person's settings are changed in two layers. rules:: functions apply one change to AppState
 * and answer whether it took, normalising the value or refusing it. Settings methods call a rule
 * and, only when it answers true, tell the holds or the memos and then commit. A few paths differ:
 * front and focus range save the state without a commit, and the away and busy switches bypass
 * AppState, going to the saveAuto hook and the holds.
 */
#include "engine/settings.h"

#include <algorithm>
#include <cmath>

#include "engine/catalogue.h"
#include "engine/engine.h"
#include "engine/schedule.h"

namespace sm {
namespace {

// First memo with the id, or nullptr; the pointer is into s.memos itself.
Memo* memoById(AppState& s, const std::string& id) {
  for (auto& m : s.memos)
    if (m.id == id) return &m;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the rules

namespace rules {

// Answers true even when the value is unchanged, so the caller commits every time.
bool setWorkOn(AppState& s, bool on) {
  s.work.on = on;
  return true;
}

// Text that is not a clock time is refused; `start` picks which end of the hours is set.
bool setWorkTime(AppState& s, bool start, const std::string& value) {
  if (!isClockTime(value)) return false;
  (start ? s.work.start : s.work.end) = value;
  return true;
}

bool toggleWorkDay(AppState& s, int day) { return toggleDay(s.work.days, day); }

// An unknown id is refused. next is recomputed from now whether the buddy is turned on or off.
bool setBuddyOn(AppState& s, const std::string& id, bool on, Millis now) {
  auto it = s.b.find(id);
  if (it == s.b.end()) return false;
  it->second.on = on;
  it->second.next = computeNext(it->second, now);
  return true;
}

// next is counted afresh from now, so a new interval restarts the wait.
bool setEvery(AppState& s, const std::string& id, double minutes, Millis now) {
  auto it = s.b.find(id);
  if (it == s.b.end()) return false;
  it->second.every = clampEvery(minutes);
  it->second.next = computeNext(it->second, now);
  return true;
}

// Only daily buddies (non-empty `at`) take a clock time; interval buddies are refused.
bool setDailyTime(AppState& s, const std::string& id, const std::string& value, Millis now) {
  auto it = s.b.find(id);
  if (it == s.b.end() || it->second.at.empty() || !isClockTime(value)) return false;
  it->second.at = value;
  it->second.next = computeNext(it->second, now);
  return true;
}

bool toggleDailyDay(AppState& s, const std::string& id, int day, Millis now) {
  auto it = s.b.find(id);
  // Short-circuit: the day is toggled only for a known daily buddy.
  if (it == s.b.end() || it->second.at.empty() || !toggleDay(it->second.days, day)) return false;
  it->second.next = computeNext(it->second, now);
  return true;
}

bool setTarget(AppState& s, double value) {
  s.target = clampTarget(value);
  return true;
}

bool setHats(AppState& s, bool on) {
  s.hats = on;
  return true;
}

bool setFront(AppState& s, bool on) {
  s.front = on;
  return true;
}

bool setSound(AppState& s, bool on) {
  s.sound = on;
  return true;
}

bool setFocusMode(AppState& s, FocusMode mode) {
  // Refused while focus time runs.
  if (s.focus.on) return false;
  s.focus.mode = mode;
  return true;
}

bool setFocusMinutes(AppState& s, double minutes, bool fromInput) {
  if (s.focus.on || !std::isfinite(minutes)) return false;
  double v = minutes;
  // Typed values round to the nearest 5, then clamp: 22 → 20, 23 → 25, 1000 → 480, and 2 → 0,
  // which clampFocusMinutes turns into 45.
  if (fromInput)
    v = clampFocusMinutes(std::floor(minutes / 5 + 0.5) * 5);
  else if (v < kFocusMinutesMin || v > kFocusMinutesMax)
    return false;  // only the preset buttons send this, and they stay in range
  s.focus.mins = v;
  return true;
}

bool setFocusRange(AppState& s, bool from, const std::string& value) {
  if (s.focus.on || !isClockTime(value)) return false;
  (from ? s.focus.from : s.focus.to) = value;
  return true;
}

bool setMemoOn(AppState& s, const std::string& id, bool on) {
  Memo* m = memoById(s, id);
  if (!m) return false;
  m->on = on;
  return true;
}

bool memoWeekly(AppState& s, const std::string& id, Millis now) {
  Memo* m = memoById(s, id);
  if (!m) return false;
  m->mode = MemoMode::Weekly;
  // Replaces every chosen day with one: the memo date's weekday when the date has ISO shape,
  // otherwise today's.
  m->days = {isIsoDateShape(m->date) ? weekdayOf(parseIsoDate(m->date)) : weekdayAt(now)};
  return true;
}

bool deleteMemo(AppState& s, const std::string& id) {
  // Only the first memo with the id is erased.
  auto it = std::find_if(s.memos.begin(), s.memos.end(), [&](const Memo& m) { return m.id == id; });
  if (it == s.memos.end()) return false;
  s.memos.erase(it);
  return true;
}

}  // namespace rules

// ---------------------------------------------------------------- the room

void Settings::setWorkOn(bool on) {
  if (!rules::setWorkOn(e_.s_, on)) return;
  // The holds learn of the new hours before the commit.
  e_.holds_.workHoursChanged();
  e_.commit();
}

void Settings::setWorkTime(bool start, const std::string& value) {
  if (!rules::setWorkTime(e_.s_, start, value)) return;
  e_.holds_.workHoursChanged();
  e_.commit();
}

void Settings::toggleWorkDay(int day) {
  if (!rules::toggleWorkDay(e_.s_, day)) return;
  e_.holds_.workHoursChanged();
  e_.commit();
}

void Settings::setBuddyOn(const std::string& id, bool on) {
  // settleHeld runs before the schedule changes, even when the id turns out unknown; setDailyTime
  // and toggleDailyDay skip this step.
  e_.holds_.settleHeld();
  if (rules::setBuddyOn(e_.s_, id, on, e_.now())) e_.commit();
}

void Settings::toggleBuddy(const std::string& id) {
  auto it = e_.s_.b.find(id);
  // An unknown id is ignored.
  if (it != e_.s_.b.end()) setBuddyOn(id, !it->second.on);
}

void Settings::setEvery(const std::string& id, double minutes) {
  e_.holds_.settleHeld();
  if (rules::setEvery(e_.s_, id, minutes, e_.now())) e_.commit();
}

void Settings::setDailyTime(const std::string& id, const std::string& value) {
  if (rules::setDailyTime(e_.s_, id, value, e_.now())) e_.commit();
}

void Settings::toggleDailyDay(const std::string& id, int day) {
  if (rules::toggleDailyDay(e_.s_, id, day, e_.now())) e_.commit();
}

void Settings::setTarget(double value) {
  if (rules::setTarget(e_.s_, value)) e_.commit();
}

void Settings::setHats(bool on) {
  if (rules::setHats(e_.s_, on)) e_.commit();
}

void Settings::setFront(bool on) {
  if (!rules::setFront(e_.s_, on)) return;
  // Saves without a commit, then pushes the new value to the window.
  e_.saveState();
  e_.deps_.shell.setOnTop(on);
}

void Settings::setSound(bool on) {
  if (!rules::setSound(e_.s_, on)) return;
  e_.commit();
  // The chime plays only when sound is turned on, after the commit.
  if (on) e_.deps_.screens.playChime();
}

void Settings::setFocusMode(FocusMode mode) {
  if (!rules::setFocusMode(e_.s_, mode)) return;
  // Changing the mode clears the focus note.
  e_.holds_.setFocusNote({});
  e_.commit();
}

void Settings::setFocusMinutes(double minutes, bool fromInput) {
  if (rules::setFocusMinutes(e_.s_, minutes, fromInput)) e_.commit();
}

void Settings::setFocusRange(bool from, const std::string& value) {
  // Only saves the state; no commit follows.
  if (rules::setFocusRange(e_.s_, from, value)) e_.saveState();
}

void Settings::saveAuto(const AutoSettings& a) {
  // Without the hook nothing is stored, but the holds below still take the new settings.
  if (e_.deps_.hooks.saveAuto) e_.deps_.hooks.saveAuto(a);
}

void Settings::setAutoAway(bool on) {
  // Read from the holds, change one field, write back, so the other switches keep their values.
  AutoSettings a = e_.holds_.autoSettings();
  a.away = on;
  saveAuto(a);
  e_.holds_.autoChanged(a);
}

void Settings::setAutoBusy(bool on) {
  AutoSettings a = e_.holds_.autoSettings();
  a.busy = on;
  saveAuto(a);
  e_.holds_.autoChanged(a);
}

void Settings::setBreakMins(double minutes) {
  AutoSettings a = e_.holds_.autoSettings();
  // Clamped once, so the saved record and the holds see the same number; render stands in for a
  // commit, since AppState is not touched.
  a.breakMins = clampBreakMins(minutes);
  saveAuto(a);
  e_.holds_.breakMinsChanged(a.breakMins);
  e_.render();
}

std::string Settings::saveMemo(MemoDraft& draft) {
  std::string error = sm::saveMemo(e_.s_, draft, e_.now());
  // On a refusal the form shows the text and the screen redraws without a commit.
  if (!error.empty()) {
    e_.deps_.screens.memoError(error);
    e_.render();
    return error;
  }
  // memosChanged runs before each memo commit, here and in the three methods below.
  e_.memosChanged();
  e_.commit();
  return {};
}

void Settings::setMemoOn(const std::string& id, bool on) {
  if (!rules::setMemoOn(e_.s_, id, on)) return;
  e_.memosChanged();
  e_.commit();
}

void Settings::memoWeekly(const std::string& id) {
  if (!rules::memoWeekly(e_.s_, id, e_.now())) return;
  e_.memosChanged();
  e_.commit();
}

void Settings::deleteMemo(const std::string& id) {
  if (!rules::deleteMemo(e_.s_, id)) return;
  e_.memosChanged();
  e_.commit();
}

}  // namespace sm
