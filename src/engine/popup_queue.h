#pragma once
// The engine's pop-up queue: what shows now, what waits behind it, the
// answers (done, snooze, skip), pop-ups nobody answered (stale), the timer
// of a pop-up with a countdown, and the notifications that announce them.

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
#include "engine/memo_due.h"
#include "engine/ports.h"
#include "engine/presence.h"

namespace sm {

class Engine;

class PopupQueue {
 public:
  PopupQueue(Engine& engine, unsigned seed);
  ~PopupQueue();
  PopupQueue(const PopupQueue&) = delete;
  PopupQueue& operator=(const PopupQueue&) = delete;

  // Shows `id` now, or queues it behind the pop-up showing.
  void show(const std::string& id, bool preview);

  // --- answers
  void done();
  void snooze();
  void skip();
  void escape();
  void focusLink();
  void startCountdown();                 // the Start button of a pop-up with a timer
  void tryBuddy(const std::string& id);  // "Try it" for a buddy or "memo"
  void tryMemo(const std::string& memoId);

  // --- what shows
  bool isShowing() const { return current_.has_value(); }
  const std::optional<std::string>& currentPopup() const { return current_; }
  bool currentIsPreview() const { return currentPreview_; }
  const std::deque<std::string>& popupQueue() const { return queue_; }
  bool milestoneShowing() const { return milestoneShowing_; }
  // Resolves a pop-up id to what it shows (a copy for memo pop-ups).
  BuddyDef resolvePopup(const std::string& id) const;

 private:
  friend class Engine;
  friend class Holds;

  // the tick's steps
  void closeUnanswered();
  void showDueBuddies(bool inside);
  void checkMemos();
  void celebratePerfectWeek();
  void showQueued();
  void reannounceUnseen();

  bool inQueue(const std::string& id) const;
  void removeFromQueue(const std::string& id);
  // Takes a queued pop-up out without showing it.
  void drop(const std::string& id);
  void dropQueuedIntervalBuddies();
  // The catch-up pop-up after focus time, listing what waited.
  void showCatchUp(std::vector<std::string> missed, bool preview = false);
  // The catch-up pop-up after a busy hold: why reminders were held, and what
  // came up meanwhile.
  void showBusyCatchUp(std::vector<std::string> lines, BusyReason reason);
  // A busy hold begins: the pop-up on screen leaves it. `note` gets what is
  // to be listed in the busy catch-up (a memo, Tick) with when it fell due.
  void stepAside(const std::function<void(const std::string& text, Millis at)>& note);
  void closePopup(CloseKind kind);
  // What an answer changes in the state: the buddy's next time, its tally.
  void recordAnswer(CloseKind kind);
  void dropStale(const std::string& id);
  void notifyPopup(const BuddyDef& def, bool forced);
  void stopCountdown();
  PopupView popupView(const BuddyDef& def, const std::string& id, bool preview);
  std::string fillTime(const BuddyDef& def, const std::string& text) const;

  Engine& e_;
  std::mt19937 rng_;
  std::optional<std::string> current_;
  bool currentPreview_ = false;
  std::deque<std::string> queue_;
  std::map<std::string, Millis> dueSince_;
  std::set<std::string> notifiedIds_;
  Millis lastNotifyAt_ = 0;
  bool milestoneShowing_ = false;
  bool answerRecorded_ = false;  // the pop-up on stage was answered already
  EventLoop::TimerId countdownTimer_ = 0;
  int countdownLeft_ = 0;
  std::vector<std::string> welcomeMissed_;
  std::vector<std::string> catchUpLines_;  // the busy catch-up's list
  BusyReason catchUpReason_ = BusyReason::None;
  bool nextPending_ = false;          // the step to the next queued pop-up is under way
  MemoDueTimes::Cursor memoChecked_;  // by the tick's memo check
  std::uint64_t firedPrunedIn_ = 0;   // the occurrences' build memoFired was pruned for
};

}  // namespace sm
