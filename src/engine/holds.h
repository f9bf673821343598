#pragma once
// The engine's holds: pause, focus time and where the person is (away,
// locked, busy), the tick's steps that follow them, and the interval
// countdowns that stand still while reminders are held.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "engine/catalogue.h"
#include "engine/memo_due.h"
#include "engine/presence.h"
#include "engine/state.h"

namespace sm {

class Engine;

class Holds {
 public:
  Holds(Engine& engine, AutoSettings autoSettings);
  Holds(const Holds&) = delete;
  Holds& operator=(const Holds&) = delete;

  // --- pause and focus time
  void pauseHour();
  void resume();
  void startFocus();
  void stopFocus(bool preview);
  // Why focus time could not start; empty when nothing was refused.
  const std::string& focusNote() const { return focusNote_; }

  // A catalogue buddy's countdown ends now: the tick that follows at once
  // shows it if it may show (switched on, on duty, nothing holding it).
  void dueNow(const std::string& id);

  // --- where the person is: the desktop's reports and this device's switches
  // away: no input since `since` (backdated to the last input), or back.
  void setAway(bool away, Millis since);
  void setLocked(bool locked);
  void setBusy(BusyReason reason);
  const AutoSettings& autoSettings() const { return auto_; }
  // The reason holding reminders back now, or None (none reported, switched
  // off, or the person's own focus time is on).
  BusyReason busyHold() const;

  // How long the interval countdowns have stood still since their `next`
  // was last settled: each is due at `next` plus this.
  Millis heldFor() const { return frozenAt_ ? lastTick_ - *frozenAt_ : 0; }
  Millis dueAt(const BuddyDef& def, const BuddyState& st) const;

 private:
  friend class Engine;
  friend class PopupQueue;
  friend class Settings;

  // the tick's steps, in the order Engine::tick runs them
  void startWorkingHours(bool inside);
  void endFocusWhenDue();
  void collectWhileHeld(Millis gap);
  void holdCountdowns(bool inside, Millis gap);
  void catchUpFarBehind();
  void endPauseWhenDue();
  bool remindersQuiet() const;
  void noteAwayMemos();
  void showWhatWaited();

  // Brings each held countdown's `next` up to the last tick.
  void settleHeld();
  bool held() const { return frozenAt_.has_value(); }
  void resetIntervalBuddies();
  // Notes each memo occurrence and the daily buddy that fell due while held.
  void collectMissed(const std::function<void(const std::string& text, Millis at)>& note);
  void setFocusNote(const std::string& text);
  // Working hours changed: the next tick decides afresh whether they started.
  void workHoursChanged() { lastInside_.reset(); }
  void autoChanged(const AutoSettings& a);
  void breakMinsChanged(int minutes) { auto_.breakMins = minutes; }

  // where the person is
  bool absent() const;
  bool awayHolds() const;
  // Held for any reason now (paused, focusing, busy, away or just back):
  // nothing new pops up and nothing is announced again.
  bool heldNow() const;
  bool keptForReturn(Millis due) const;
  Millis memoFloor(Millis t) const;
  void presenceChanged();
  void leftDesk();
  void cameBack();
  void restAfterBreak();
  void updateBusyHold();
  void busyEnded();
  // The held lines as the catch-up lists them.
  std::vector<std::string> lineTexts(const std::vector<HeldLine>& lines) const;

  Engine& e_;

  std::optional<bool> lastInside_;
  Millis lastTick_ = 0;
  // While reminders are held (paused, focusing, busy, off duty) the interval
  // countdowns stand still: each has `next - frozenAt_` left at the last tick.
  // Their `next` is settled (counted up to the last tick) before it is
  // changed or saved and when the hold ends, so a held tick changes nothing.
  std::optional<Millis> frozenAt_;
  std::string focusNote_;

  AutoSettings auto_;
  PresenceReport presence_;
  Millis absentSince_ = 0;     // start of the current absence, 0 while here
  Millis backUntil_ = 0;       // end of the quiet minute after coming back
  Millis catchUpFrom_ = 0;     // start of the absence whose leftovers are still to show
  bool absenceSlept_ = false;  // the computer slept meanwhile: the usual catch-up applies
  Millis busyReportEnd_ = 0;   // when the last reported busy reason ended
  BusyReason busyHeld_ = BusyReason::None;
  BusyReason busyBegan_ = BusyReason::None;  // the reason the current busy hold began with
  std::vector<HeldLine> busyMissed_;
  std::vector<HeldLine> heldForReturn_;  // a busy hold's list that ended while away
  BusyReason heldForReturnReason_ = BusyReason::None;
  MemoDueTimes::Cursor memoAway_;       // memo occurrences noted while away
  std::vector<std::string> awayMemos_;  // their pop-ups, shown on return
  std::vector<std::string> holdShown_;
  MemoDueTimes::Cursor memoMissed_;  // memo occurrences collected while held
};

}  // namespace sm
