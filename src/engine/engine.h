#pragma once
// The reminder engine: one object per signed-in session that owns the user's
// state, runs the one-second tick and the pop-up queue, and answers every
// operation a control, the tray or the tour can ask for.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "engine/catalogue.h"
#include "engine/locale_text.h"
#include "engine/memo_due.h"
#include "engine/memos.h"
#include "engine/plan.h"
#include "engine/ports.h"
#include "engine/state.h"
#include "engine/tallies.h"

namespace sm {

struct EngineDeps {
  const Clock& clock;
  EventLoop& loop;
  const LocaleText& text;
  Screens& screens;
  ShellBridge& shell;
  EngineHooks hooks;
  unsigned seed = std::random_device{}();
  AutoSettings autoSettings{};  // this device's away and busy switches
  EngineObserver* observer = nullptr;
};

class Engine {
 public:
  // Normalises `saved`, renders once (which saves), starts the tick and the
  // tray refresh. Never throws on any saved record.
  Engine(const Json& saved, EngineDeps deps);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // --- the interface other subsystems use
  // The live state. While reminders are held, an interval buddy's `next`
  // stands as it was when its countdown stopped: dueAt and record() count it.
  const AppState& S() const { return s_; }
  // When a catalogue buddy is next due; 0 for an unknown id.
  Millis dueAt(const std::string& id) const;
  // The state as saved: held countdowns counted up to the last tick.
  AppState record() const;
  std::vector<PlanItem> plan() const;
  // When the next reminder is expected to pop up; 0 when none is this week.
  Millis nextPopUpAt() const;
  bool isShowing() const { return current_.has_value(); }
  void show(const std::string& id, bool preview);
  // A catalogue buddy's countdown ends now: the tick that follows at once
  // shows it if it may show (switched on, on duty, nothing holding it).
  void dueNow(const std::string& id);

  // --- the scheduler
  void tick();
  void pauseHour();
  void resume();
  void startFocus();
  void stopFocus(bool preview);

  // --- where the person is: the desktop's reports and this device's switches
  // away: no input since `since` (backdated to the last input), or back.
  void setAway(bool away, Millis since);
  void setLocked(bool locked);
  void setBusy(BusyReason reason);
  void setAutoAway(bool on);
  void setAutoBusy(bool on);
  void setBreakMins(double minutes);
  const AutoSettings& autoSettings() const { return auto_; }
  // The reason holding reminders back now, or None (none reported, switched
  // off, or the person's own focus time is on).
  BusyReason busyHold() const;

  // --- pop-up answers
  void done();
  void snooze();
  void skip();
  void escape();
  void focusLink();
  void startCountdown();                 // the Start button of a pop-up with a timer
  void tryBuddy(const std::string& id);  // "Try it" for a buddy or "memo"
  void tryMemo(const std::string& memoId);

  // --- settings
  void setWorkOn(bool on);
  void setWorkTime(bool start, const std::string& value);
  void toggleWorkDay(int day);
  void setBuddyOn(const std::string& id, bool on);
  void toggleBuddy(const std::string& id);
  void setEvery(const std::string& id, double minutes);
  void setDailyTime(const std::string& id, const std::string& value);
  void toggleDailyDay(const std::string& id, int day);
  void setTarget(double value);
  void setHats(bool on);
  void setFront(bool on);
  void setSound(bool on);
  void setFocusMode(const std::string& mode);
  // fromInput: typed into the minutes field (rounded to 5s) rather than a
  // preset button (taken unchanged).
  void setFocusMinutes(double minutes, bool fromInput);
  void setFocusRange(bool from, const std::string& value);

  // --- memos
  const MemoDraft& memoDraft() const { return draft_; }
  MemoDraft& editDraft() { return draft_; }  // field edits that do not redraw
  void setDraftMode(const std::string& mode);
  void toggleDraftDay(int day);
  void removeDraftTime(std::size_t index);
  void addDraftTime();
  void cancelDraft();
  void editMemo(const std::string& id);
  void saveMemoDraft();
  void setMemoOn(const std::string& id, bool on);
  void memoWeekly(const std::string& id);
  void memoDelete(const std::string& id);
  const std::optional<std::string>& pendingDelete() const { return pendingDelete_; }
  const std::string& memoErrorText() const { return memoError_; }
  // Changes whenever the memos do (loaded, saved, switched, made weekly,
  // deleted) and never repeats, across engines too: screens compare it
  // instead of the memos themselves.
  std::uint64_t memosGeneration() const { return memosGeneration_; }

  // --- tray
  void refreshTray();
  // Runs the action of a tray item ("toggle:<id>", "startFocus", …); "show"
  // belongs to the shell.
  void trayAction(const std::string& action);

  // --- read-only views for the render pass
  const std::optional<std::string>& currentPopup() const { return current_; }
  bool currentIsPreview() const { return currentPreview_; }
  const std::deque<std::string>& popupQueue() const { return queue_; }
  bool milestoneShowing() const { return milestoneShowing_; }
  const std::string& focusNote() const { return focusNote_; }
  const TodayBox& todayBox() const { return todayBox_; }
  // The today box's change key; it moves whenever the box was recomputed.
  const std::string& todayKey() const { return todayKey_; }
  Millis now() const { return deps_.clock.now(); }
  const LocaleText& text() const { return deps_.text; }

  // The ring/tray "next due" buddy: switched on, smallest next; null if none.
  const BuddyDef* nextDueBuddy() const;
  TrayModel trayModel() const;
  // Resolves a pop-up id to what it shows (a copy for memo pop-ups).
  BuddyDef resolvePopup(const std::string& id) const;

 private:
  void saveState();
  void commit();
  void render();
  // the tick's steps, in order
  void startWorkingHours(bool inside);
  void endFocusWhenDue();
  void collectWhileHeld(Millis gap);
  void holdCountdowns(bool inside, Millis gap);
  void catchUpFarBehind();
  void endPauseWhenDue();
  void closeUnanswered();
  bool remindersQuiet() const;
  void showDueBuddies(bool inside);
  void celebratePerfectWeek();
  void showWhatWaited();
  void showQueued();
  void reannounceUnseen();
  // held countdowns
  Millis dueAt(const BuddyDef& def, const BuddyState& st) const;
  void settleHeld();
  void resetIntervalBuddies();
  // Notes each memo occurrence and the daily buddy that fell due while held.
  void collectMissed(const std::function<void(const std::string& text, Millis at)>& note);
  void checkMemos();
  void closePopup(CloseKind kind);
  void dropStale(const std::string& id);
  void notifyPopup(const BuddyDef& def, bool forced);
  void showNextFromQueue(bool delayed);
  void stopCountdown();
  PopupView popupView(const BuddyDef& def, const std::string& id, bool preview);
  std::string fillTime(const BuddyDef& def, const std::string& text) const;
  bool inQueue(const std::string& id) const;
  void removeFromQueue(const std::string& id);
  void setFocusNote(const std::string& text);
  void memosChanged();
  // where the person is
  bool absent() const;
  bool awayHolds() const;
  // Held for any reason now (paused, focusing, busy, away or just back):
  // nothing new pops up and nothing is announced again.
  bool heldNow() const;
  void noteAwayMemos();
  bool keptForReturn(Millis due) const;
  Millis memoFloor(Millis t) const;
  void presenceChanged();
  void leftDesk();
  void cameBack();
  void restAfterBreak();
  void updateBusyHold();
  void stepAside();
  void busyEnded();
  void showCatchUp(std::vector<HeldLine> lines, BusyReason reason);

  EngineDeps deps_;
  AppState s_;
  std::mt19937 rng_;

  // scheduler
  std::optional<bool> lastInside_;
  Millis lastTick_ = 0;
  // While reminders are held (paused, focusing, busy, off duty) the interval
  // countdowns stand still: each has `next - frozenAt_` left at the last tick.
  // Their `next` is settled (counted up to the last tick) before it is
  // changed or saved and when the hold ends, so a held tick changes nothing.
  std::optional<Millis> frozenAt_;
  std::string focusNote_;
  bool focusNoteIsError_ = false;

  // where the person is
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

  // pop-up queue
  std::optional<std::string> current_;
  bool currentPreview_ = false;
  std::deque<std::string> queue_;
  std::map<std::string, Millis> dueSince_;
  std::set<std::string> notifiedIds_;
  Millis lastNotifyAt_ = 0;
  bool milestoneShowing_ = false;
  EventLoop::TimerId countdownTimer_ = 0;
  int countdownLeft_ = 0;
  std::vector<std::string> welcomeMissed_;
  std::vector<std::string> catchUpLines_;  // the busy catch-up's list
  BusyReason catchUpReason_ = BusyReason::None;
  bool nextPending_ = false;  // the step to the next queued pop-up is under way

  // today box
  std::string todayKey_;
  TodayBox todayBox_;

  // memos falling due
  std::uint64_t memosGeneration_ = 0;
  MemoDueTimes memoDue_;
  MemoDueTimes::Cursor memoChecked_;  // by the tick's memo check
  MemoDueTimes::Cursor memoMissed_;   // by the focus bookkeeping
  std::uint64_t firedPrunedIn_ = 0;   // the memoDue_ build memoFired was pruned for

  // memo form
  MemoDraft draft_;
  std::optional<std::string> pendingDelete_;
  std::string memoError_;

  EventLoop::TimerId tickTimer_ = 0;
  EventLoop::TimerId trayTimer_ = 0;
  std::set<EventLoop::TimerId> pendingTimers_;
  EngineObserver& observer() const;
  void startTicks();
  void later(Millis delay, std::function<void()> fn);
};

}  // namespace sm
