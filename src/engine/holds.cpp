#include "engine/holds.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/i18n.h"
#include "engine/engine.h"
#include "engine/local_time.h"
#include "engine/schedule.h"

namespace sm {
namespace {

using namespace std::chrono_literals;

constexpr Millis kFarBehind = toMillis(15min);  // a countdown this far overdue starts afresh
constexpr Millis kMemoLate = toMillis(15min);   // a memo missed by this much stays quiet
// Nothing pops up in the first minute back at the desk.
constexpr Millis kBackQuiet = toMillis(1min);
constexpr Millis kAfterFocus = toMillis(5min);  // interval buddies wait this long after focus time
constexpr Millis kPauseLength = toMillis(1h);
// What fell due this long before the return is from another part of the day:
// it no longer waits for the person.
constexpr Millis kWaitsForReturn = toMillis(12h);

// Time away from the desk was a break for everyone but Gulp: nobody drank.
bool restedByBreak(const BuddyDef& def) { return !def.isDaily() && def.id != "water"; }

}  // namespace

Holds::Holds(Engine& engine, AutoSettings autoSettings) : e_(engine), auto_(autoSettings) {}

// ---------------------------------------------------------------- the tick's steps

// Entering working hours starts every interval countdown afresh.
void Holds::startWorkingHours(bool inside) {
  if (inside && lastInside_ == false) resetIntervalBuddies();
  lastInside_ = inside;
}

void Holds::endFocusWhenDue() {
  const FocusState& f = e_.s_.focus;
  if (f.on && f.end != 0 && e_.now() >= f.end) stopFocus(false);
}

// What falls due while reminders are held for focus time or a busy reason
// goes to that hold's missed list.
void Holds::collectWhileHeld(Millis gap) {
  if (catchUpFrom_ && gap >= kLongGap) absenceSlept_ = true;
  updateBusyHold();
  if (busyHeld_ != BusyReason::None)
    collectMissed([this](const std::string& text, Millis at) { noteHeld(busyMissed_, text, at); });
  else if (isFocusing(e_.s_.focus, e_.now()))
    collectMissed([this](const std::string& text, Millis) {
      e_.s_.focus.missed.push_back(text);
      keepNewestMissed(e_.s_.focus.missed);
    });
}

// Interval countdowns stand still from the last tick on while reminders are
// held or off duty, and run again when that ends; a long gap (sleep) passes
// for them all the same. Setting the clock back keeps each one's time left.
void Holds::holdCountdowns(bool inside, Millis gap) {
  AppState& s = e_.s_;
  const bool held = isHolding(s, e_.now()) || busyHeld_ != BusyReason::None || !inside;
  if (frozenAt_ && !held) {
    settleHeld();
    frozenAt_.reset();
    e_.saveState();
  }
  if (held && !frozenAt_) frozenAt_ = lastTick_;
  if (frozenAt_ && gap >= kLongGap) *frozenAt_ += gap;
  lastTick_ = e_.now();
  if (!frozenAt_ && gap < 0) {
    for (const auto& def : catalogue())
      if (!def.isDaily()) s.b[def.id].next += gap;
    e_.saveState();
  }
}

// Schedules far behind (the computer slept, the clock moved) start afresh
// rather than popping up late, unless their pop-up still waits.
void Holds::catchUpFarBehind() {
  AppState& s = e_.s_;
  const PopupQueue& popups = e_.popups_;
  const Millis t = e_.now();
  for (const auto& def : catalogue()) {
    const BuddyState& st = s.b[def.id];
    const Millis due = dueAt(def, st);
    if (due < t - kFarBehind && popups.current_ != def.id && !popups.inQueue(def.id) &&
        !keptForReturn(due)) {
      settleHeld();
      s.b[def.id].next = computeNext(st, t);
      e_.saveState();
    }
  }
}

void Holds::endPauseWhenDue() {
  const Millis until = e_.s_.pausedUntil;
  if (until != 0 && until <= e_.now()) resume();
}

bool Holds::remindersQuiet() const {
  return isHolding(e_.s_, e_.now()) || busyHeld_ != BusyReason::None || awayHolds();
}

// What fell due while away has now been handed to the queue, and so is what
// a call that ended meanwhile held back.
void Holds::showWhatWaited() {
  catchUpFrom_ = 0;
  PopupQueue& popups = e_.popups_;
  for (const auto& id : std::exchange(awayMemos_, {}))
    if (popups.current_ != id && !popups.inQueue(id)) popups.show(id, false);
  if (!heldForReturn_.empty())
    popups.showBusyCatchUp(lineTexts(std::exchange(heldForReturn_, {})), heldForReturnReason_);
}

// Memo occurrences that fall due while the person is away wait for them, the
// day's end notwithstanding, unless the computer slept meanwhile.
void Holds::noteAwayMemos() {
  if (absentSince_ == 0 || absenceSlept_) return;
  AppState& s = e_.s_;
  MemoDueTimes& due = e_.memoDue();
  for (const auto& d : due.advance(memoAway_, catchUpFrom_ - 1, e_.now())) {
    const Memo& m = s.memos[d.memo];
    const std::string& time = m.times[d.time];
    std::string key = memoFiredKey(m.id, due.today(), time);
    if (s.memoFired.count(key)) continue;
    s.memoFired[key] = 1;
    e_.saveState();
    awayMemos_.push_back("memo:" + m.id + "@" + time);
  }
}

// ---------------------------------------------------------------- held countdowns

Millis Holds::dueAt(const BuddyDef& def, const BuddyState& st) const {
  return heldDueAt(def, st, heldFor());
}

// Brings each held countdown's `next` up to the last tick, so that it can be
// read, changed or saved as it stands; the time left stays what it was.
void Holds::settleHeld() {
  if (!frozenAt_ || *frozenAt_ == lastTick_) return;
  for (const auto& def : catalogue())
    if (!def.isDaily()) e_.s_.b[def.id].next = dueAt(def, e_.s_.b[def.id]);
  frozenAt_ = lastTick_;
}

void Holds::dueNow(const std::string& id) {
  if (findBuddy(id) == nullptr) return;
  settleHeld();
  e_.s_.b[id].next = e_.now();
  e_.saveState();
  e_.tick();
}

void Holds::resetIntervalBuddies() {
  settleHeld();
  for (const auto& def : catalogue()) {
    if (def.isDaily()) continue;
    auto& st = e_.s_.b[def.id];
    st.next = e_.now() + Millis(st.every) * kMinute;
  }
  e_.popups_.dropQueuedIntervalBuddies();
  e_.saveState();
}

// ---------------------------------------------------------------- pause and focus time

void Holds::pauseHour() {
  e_.s_.pausedUntil = e_.now() + kPauseLength;
  e_.commit();
}

void Holds::resume() {
  AppState& s = e_.s_;
  s.pausedUntil = 0;
  settleHeld();
  for (const auto& def : catalogue()) {
    auto& st = s.b[def.id];
    if (st.next < e_.now()) st.next = computeNext(st, e_.now());
  }
  e_.commit();
}

void Holds::setFocusNote(const std::string& text) {
  focusNote_ = text;
  if (!text.empty()) e_.observer().focusRefused(text);
}

void Holds::startFocus() {
  auto& f = e_.s_.focus;
  Millis t = e_.now();
  switch (f.mode) {
    case FocusMode::Range: {
      if (f.from.empty() || f.to.empty() || clockMinutes(f.to) <= clockMinutes(f.from)) {
        // Empty fields look empty: the note asks for what is missing.
        setFocusNote(f.from.empty() || f.to.empty()
                         ? tr("Pick a start and a finish time first.")
                         : tr("Pick a finish time that is after the start time."));
        e_.render();
        return;
      }
      Millis start = std::max(t, todayAt(f.from, t));
      Millis end = todayAt(f.to, t);
      if (end <= t) {
        setFocusNote(tr("That finish time has already passed today."));
        e_.render();
        return;
      }
      f.start = start;
      f.end = end;
      break;
    }
    case FocusMode::Timer:
      f.start = t;
      f.end = t + static_cast<Millis>(std::llround(f.mins * kMinute));
      break;
    case FocusMode::Manual:
      f.start = t;
      f.end = 0;
      break;
  }
  f.on = true;
  f.missed.clear();
  focusNote_.clear();
  e_.commit();
}

void Holds::stopFocus(bool preview) {
  AppState& s = e_.s_;
  Millis t = e_.now();
  bool begun = s.focus.on && t >= s.focus.start;
  s.focus.on = false;
  s.focus.end = 0;
  e_.commit();
  if (!begun) return;
  settleHeld();
  for (const auto& def : catalogue()) {
    auto& st = s.b[def.id];
    if (!def.isDaily() && st.on) st.next = std::max(st.next, t + kAfterFocus);
  }
  std::vector<std::string> missed = std::exchange(s.focus.missed, {});
  e_.saveState();
  e_.popups_.showCatchUp(std::move(missed), preview);
}

void Holds::collectMissed(const std::function<void(const std::string&, Millis)>& note) {
  AppState& s = e_.s_;
  Millis t = e_.now();
  MemoDueTimes& due = e_.memoDue();
  for (const auto& d : due.advance(memoMissed_, MemoDueTimes::kNoFloor, t)) {
    const Memo& m = s.memos[d.memo];
    std::string key = memoFiredKey(m.id, due.today(), m.times[d.time]);
    if (!s.memoFired.count(key)) {
      s.memoFired[key] = 1;
      note("Memo: " + m.text, d.at);
      e_.saveState();
    }
  }
  const BuddyDef* daily = findBuddy(kDailyBuddy);
  auto& clock = s.b[kDailyBuddy];
  if (clock.on && clock.next <= t) {
    note(daily->name + ": " + daily->title, clock.next);
    clock.next = computeNext(clock, t);
    e_.saveState();
  }
}

// ---------------------------------------------------------------- where the person is

void Holds::setAway(bool away, Millis since) {
  if (presence_.away == away) return;
  presence_.away = away;
  presence_.awaySince = away ? std::min(since, e_.now()) : 0;
  presenceChanged();
}

void Holds::setLocked(bool locked) {
  if (presence_.locked == locked) return;
  presence_.locked = locked;
  presence_.lockedSince = locked ? e_.now() : 0;
  presenceChanged();
}

void Holds::setBusy(BusyReason reason) {
  if (presence_.busy == reason) return;
  if (reason == BusyReason::None) busyReportEnd_ = e_.now();
  presence_.busy = reason;
  presenceChanged();
}

void Holds::autoChanged(const AutoSettings& a) {
  auto_ = a;
  presenceChanged();
}

BusyReason Holds::busyHold() const {
  return busyHoldFor(presence_, auto_, isFocusing(e_.s_.focus, e_.now()));
}

// No input during a call, full screen or do not disturb is no time away; the
// lock always is.
bool Holds::absent() const {
  return auto_.away && ((presence_.away && presence_.busy == BusyReason::None) || presence_.locked);
}

bool Holds::awayHolds() const { return absentSince_ != 0 || e_.now() < backUntil_; }

bool Holds::heldNow() const {
  return isHolding(e_.s_, e_.now()) || busyHold() != BusyReason::None || awayHolds();
}

// A schedule that fell due during the absence waits for the person rather than
// being moved on unseen, unless the computer slept meanwhile (the usual
// catch-up then stands) or it is from another part of the day.
bool Holds::keptForReturn(Millis due) const {
  return catchUpFrom_ != 0 && !absenceSlept_ && due >= catchUpFrom_ &&
         e_.now() - due < kWaitsForReturn;
}

// Memo occurrences that passed while away are shown on return, however late.
Millis Holds::memoFloor(Millis t) const {
  Millis floor = t - kMemoLate;
  if (catchUpFrom_ != 0 && !absenceSlept_) floor = std::min(floor, catchUpFrom_ - 1);
  return floor;
}

void Holds::presenceChanged() {
  auto reasons = holdReasons(presence_, auto_);
  if (reasons != holdShown_) {
    holdShown_ = reasons;
    e_.observer().holdChanged(reasons);
  }
  bool wasAbsent = absentSince_ != 0;
  if (absent() && !wasAbsent) leftDesk();
  if (!absent() && wasAbsent) cameBack();
  updateBusyHold();
  e_.render();
  e_.refreshTray();
}

void Holds::leftDesk() {
  Millis since = e_.now();
  // Idle through a call counts from the call's end.
  if (presence_.away && presence_.busy == BusyReason::None)
    since = std::min(since, std::max(presence_.awaySince, busyReportEnd_));
  if (presence_.locked) since = std::min(since, presence_.lockedSince);
  absentSince_ = since;
  // Leaving again within the quiet minute extends the pending absence.
  if (catchUpFrom_ == 0) {
    catchUpFrom_ = since;
    absenceSlept_ = false;
  }
}

void Holds::cameBack() {
  Millis t = e_.now();
  if (t - absentSince_ >= Millis(auto_.breakMins) * kMinute) restAfterBreak();
  absentSince_ = 0;
  backUntil_ = t + kBackQuiet;
}

void Holds::restAfterBreak() {
  Millis t = e_.now();
  settleHeld();
  for (const auto& def : catalogue()) {
    if (!restedByBreak(def)) continue;
    auto& st = e_.s_.b[def.id];
    st.next = t + Millis(st.every) * kMinute;
    if (e_.popups_.inQueue(def.id)) e_.popups_.drop(def.id);
  }
  e_.saveState();
}

// Follows the busy reason from report to report and tick to tick: focus time
// starting or ending changes whether it holds.
void Holds::updateBusyHold() {
  BusyReason r = busyHold();
  if (r == busyHeld_) return;
  bool began = busyHeld_ == BusyReason::None;
  bool ended = r == BusyReason::None;
  busyHeld_ = r;
  if (began) {
    busyBegan_ = r;
    e_.popups_.stepAside(
        [this](const std::string& text, Millis at) { noteHeld(busyMissed_, text, at); });
  }
  if (ended) busyEnded();
  e_.render();
  e_.refreshTray();
}

void Holds::busyEnded() {
  AppState& s = e_.s_;
  Millis t = e_.now();
  settleHeld();
  for (const auto& def : catalogue()) {
    auto& st = s.b[def.id];
    if (!def.isDaily() && st.on) st.next = std::max(st.next, t + kBackQuiet);
  }
  std::vector<HeldLine> missed;
  missed.swap(busyMissed_);
  e_.saveState();
  if (missed.empty()) return;
  if (isFocusing(s.focus, t)) {  // focus time took over: its list goes on
    auto& list = s.focus.missed;
    for (auto& line : lineTexts(missed)) list.push_back(std::move(line));
    keepNewestMissed(list);
    e_.saveState();
    return;
  }
  if (awayHolds()) {  // shown with the rest when the person is back
    for (const auto& line : missed)
      for (int i = 0; i < line.count; ++i)
        noteHeld(heldForReturn_, line.text, i == 0 ? line.first : line.last);
    heldForReturnReason_ = busyBegan_;
    return;
  }
  e_.popups_.showBusyCatchUp(lineTexts(missed), busyBegan_);
}

std::vector<std::string> Holds::lineTexts(const std::vector<HeldLine>& lines) const {
  std::vector<std::string> out;
  for (const auto& line : lines)
    out.push_back(heldLineText(line, [this](Millis at) { return e_.deps_.text.shortTime(at); }));
  return out;
}

}  // namespace sm
