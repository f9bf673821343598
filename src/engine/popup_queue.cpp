/*
 * Runs the pop-up on screen and the queue of ids waiting behind it. The tick's steps and the
 * answers all lead into show(), which either puts an id on screen or queues it while another
 * pop-up is up or reminders are held. closePopup records the answer at most once, clears the id's
 * due moment and announcement record, and brings the queue's front after a short delay. Ids are
 * catalogue ids, fixed card names, or "memo:<id>@<time>", and resolvePopup turns each into the
 * BuddyDef that is displayed and announced. A milestone celebration blocks every answer until its
 * own timer closes the pop-up.
 */
#include "engine/popup_queue.h"

#include <algorithm>
#include <utility>

#include "base/i18n.h"
#include "engine/engine.h"
#include "engine/local_time.h"
#include "engine/schedule.h"

namespace sm {
namespace {

using namespace std::chrono_literals;

// The pause between one pop-up closing and the next one coming from the queue.
constexpr Millis kNextPopupDelay = toMillis(400ms);
// How long the milestone card stays up before the pop-up closes as Done.
constexpr Millis kMilestoneLength = toMillis(3200ms);
constexpr Millis kCountdownStep = toMillis(1s);
constexpr int kConfettiStars = 48;

// rfind starting at position 0 can match only at the start, so this is a prefix test.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> countedColours() {
  std::vector<std::string> out;
  for (const char* id : kCountedBuddies) out.push_back(findBuddy(id)->hex);
  return out;
}

}  // namespace

const char* closeKindName(CloseKind k) {
  switch (k) {
    case CloseKind::Done:
      return "done";
    case CloseKind::Skip:
      return "skip";
    case CloseKind::Snooze:
      return "snooze";
    case CloseKind::Neutral:
      return "neutral";
  }
  // Reached only for a value outside the listed kinds.
  return "neutral";
}

PopupQueue::PopupQueue(Engine& engine, unsigned seed) : e_(engine), rng_(seed) {}

PopupQueue::~PopupQueue() { stopCountdown(); }

// ---------------------------------------------------------------- the tick's steps

void PopupQueue::closeUnanswered() {
  // Previews and the milestone never go stale, and only ids with a recorded due moment can expire
  // here.
  if (!current_ || milestoneShowing_ || currentPreview_) return;
  auto it = dueSince_.find(*current_);
  if (it != dueSince_.end() && e_.now() - it->second >= kStaleAfter) closePopup(CloseKind::Neutral);
}

void PopupQueue::showDueBuddies(bool inside) {
  const Millis t = e_.now();
  for (const auto& def : catalogue()) {
    const auto& st = e_.s_.b[def.id];
    // Daily buddies come up whether or not working hours apply; interval buddies come up only
    // inside working hours.
    if (!st.on || (!def.isDaily() && !inside) || e_.holds_.dueAt(def, st) > t) continue;
    if (current_ == def.id || inQueue(def.id)) continue;
    // Only the first due moment is kept, so staleness is measured from when the buddy first came
    // due, even while it waits in the queue.
    if (!def.isDaily() && !dueSince_.count(def.id)) dueSince_[def.id] = t;
    show(def.id, false);
  }
}

void PopupQueue::checkMemos() {
  AppState& s = e_.s_;
  Millis t = e_.now();
  MemoDueTimes& due = e_.memoDue();
  // Keys of other days go once per build: every key written since has the
  // build's day.
  if (firedPrunedIn_ != due.build()) {
    firedPrunedIn_ = due.build();
    // A key whose date part is not the build's day is erased. Because this runs once per build,
    // keys written since then always carry that day.
    const std::string marker = "|" + isoDate(due.today()) + "|";
    bool pruned = false;
    for (auto it = s.memoFired.begin(); it != s.memoFired.end();) {
      if (it->first.find(marker) == std::string::npos) {
        it = s.memoFired.erase(it);
        pruned = true;
      } else {
        ++it;
      }
    }
    if (pruned) e_.saveState();
  }

  // show() can reach code that reads the memos, never changes them.
  for (const auto& d : due.advance(memoChecked_, e_.holds_.memoFloor(t), t)) {
    const Memo& m = s.memos[d.memo];
    const std::string& time = m.times[d.time];
    std::string key = memoFiredKey(m.id, due.today(), time);
    if (!s.memoFired.count(key)) {
      s.memoFired[key] = 1;
      e_.saveState();
      show("memo:" + m.id + "@" + time, false);
    }
  }

  std::vector<std::string> back;
  for (auto it = s.memoSnooze.begin(); it != s.memoSnooze.end();) {
    // A snooze ends when the clock reaches its moment. Ids are collected first and shown after the
    // map walk, so show() runs outside the iteration.
    if (t >= it->second) {
      back.push_back(it->first);
      it = s.memoSnooze.erase(it);
      e_.saveState();
    } else {
      ++it;
    }
  }
  for (const auto& id : back)
    if (current_ != id && !inQueue(id)) show(id, false);
}

void PopupQueue::celebratePerfectWeek() {
  // Runs only when nothing is on screen, and the state is saved when checkPerfectWeek reports
  // true.
  if (current_ || !checkPerfectWeek(e_.s_, e_.now())) return;
  e_.saveState();
  show("week", false);
}

// A pop-up nobody has seen (the window hidden) is announced again.
// Pop-ups that waited in the queue while reminders were held come now, one
// at a time as usual.
void PopupQueue::showQueued() {
  // nextPending_ means closePopup has already taken the front and scheduled it, so taking another
  // one here would show two.
  if (current_ || nextPending_ || queue_.empty()) return;
  std::string next = queue_.front();
  queue_.pop_front();
  show(next, false);
}

void PopupQueue::reannounceUnseen() {
  // A forced announcement, made at most once per answer window, measured from the last attempt.
  if (current_ && !currentPreview_ && e_.deps_.shell.pageHidden() &&
      e_.now() - lastNotifyAt_ > kStaleAfter)
    notifyPopup(resolvePopup(*current_), true);
}

// ---------------------------------------------------------------- the queue

bool PopupQueue::inQueue(const std::string& id) const {
  return std::find(queue_.begin(), queue_.end(), id) != queue_.end();
}

void PopupQueue::removeFromQueue(const std::string& id) {
  // Removes every copy of id.
  queue_.erase(std::remove(queue_.begin(), queue_.end(), id), queue_.end());
}

void PopupQueue::drop(const std::string& id) {
  removeFromQueue(id);
  dueSince_.erase(id);
  notifiedIds_.erase(id);
  e_.observer().dropped(id);
}

// Daily buddies and ids outside the catalogue keep their order in the queue; queued interval
// buddies are dropped along with their due moments.
void PopupQueue::dropQueuedIntervalBuddies() {
  std::deque<std::string> kept;
  for (const auto& id : queue_) {
    const BuddyDef* def = findBuddy(id);
    if (def && !def->isDaily()) {
      dueSince_.erase(id);
      notifiedIds_.erase(id);
      e_.observer().dropped(id);
    } else {
      kept.push_back(id);
    }
  }
  queue_.swap(kept);
}

void PopupQueue::showCatchUp(std::vector<std::string> missed, bool preview) {
  welcomeMissed_ = std::move(missed);
  show("welcome", preview);
}

void PopupQueue::showBusyCatchUp(std::vector<std::string> lines, BusyReason reason) {
  // A catch-up still waiting (held meanwhile) takes the new lines too.
  if (current_ != "catchup" && !inQueue("catchup")) catchUpLines_.clear();
  catchUpLines_.insert(catchUpLines_.end(), lines.begin(), lines.end());
  catchUpReason_ = reason;
  show("catchup", false);
}

// A pop-up on screen when a call (or full screen, or do not disturb) begins
// leaves the screen: shared screens show no reminders. A buddy's countdown
// stays where it was, so it comes again after the hold; a memo or Tick is
// listed in the catch-up; a catch-up card waits in the queue. Previews, the
// person's own doing, stay.
void PopupQueue::stepAside(const std::function<void(const std::string&, Millis)>& note) {
  if (!current_ || currentPreview_ || milestoneShowing_) return;
  const std::string c = *current_;
  const Millis t = e_.now();
  const BuddyDef def = resolvePopup(c);
  // The daily buddy is noted with the due moment it missed and is then moved to its next time.
  if (def.isDaily()) {
    auto& st = e_.s_.b[c];
    note(def.name + ": " + def.title, st.next);
    st.next = computeNext(st, t);
  } else if (startsWith(c, "memo:")) {
    const std::string time = c.substr(c.find('@') + 1);
    // The part after '@' gives today's moment if it is a clock time; otherwise now is used.
    note("Memo: " + def.texts.front(), isClockTime(time) ? todayAt(time, t) : t);
  } else if (!findBuddy(c)) {
    // Cards outside the catalogue go back to the front of the queue, so they come first after the
    // hold.
    queue_.push_front(c);
  }
  dueSince_.erase(c);
  notifiedIds_.erase(c);
  stopCountdown();
  current_.reset();
  e_.deps_.screens.hideStage();
  e_.observer().closed(c, CloseKind::Neutral);
  e_.commit();
  e_.deps_.shell.restore();
}

BuddyDef PopupQueue::resolvePopup(const std::string& id) const {
  // Catalogue ids come first, then the fixed card names; anything else is treated as a memo
  // pop-up.
  if (const BuddyDef* def = findBuddy(id)) return *def;
  if (id == "memo") return memoBuddy();
  if (id == "welcome") {
    BuddyDef def = welcomeRecord();
    def.missedList = welcomeMissed_;
    return def;
  }
  if (id == "catchup") {
    const CatchUpTexts& texts = catchUpTexts(catchUpReason_);
    BuddyDef def = welcomeRecord();
    def.id = id;
    def.title = tr(texts.title);
    def.texts = {tr(texts.text)};
    def.notifyTitle = tr(texts.notifyTitle);
    def.listPrefix = tr(texts.listPrefix);
    def.snoozes = false;
    def.snoozeLabel.clear();
    def.doneLabel = tr("Got it!");
    def.missedList = catchUpLines_;
    return def;
  }
  if (id == "week") return weekRecord();
  BuddyDef def = memoBuddy();
  def.id = id;
  std::string prefix = id.substr(0, id.find('@'));
  def.texts = {"Memo"};
  // The memo is found by matching the part before '@' with "memo:" plus its id. A memo that can no
  // longer be found shows the text "Memo".
  for (const auto& m : e_.s_.memos)
    if ("memo:" + m.id == prefix) {
      def.texts = {m.text};
      break;
    }
  return def;
}

std::string PopupQueue::fillTime(const BuddyDef& def, const std::string& text) const {
  std::string out = text;
  auto pos = out.find("{time}");
  // Only the first "{time}" is replaced; for buddies that are not daily it becomes empty.
  if (pos == std::string::npos) return out;
  std::string time;
  if (def.isDaily()) {
    auto it = e_.s_.b.find(def.id);
    // The buddy's stored time is used, falling back to the catalogue's daily time when it has no
    // state.
    std::string at = it != e_.s_.b.end() ? it->second.at : def.daily;
    time = e_.text().shortTime(todayAt(at, e_.now()));
  }
  return out.replace(pos, 6, time);
}

PopupView PopupQueue::popupView(const BuddyDef& def, const std::string& id, bool preview) {
  PopupView v;
  v.id = id;
  v.preview = preview;
  v.hex = def.hex;
  if (def.group)
    v.character = def.party ? "party" : "group";
  else if (startsWith(id, "memo"))
    v.character = "memo";
  else
    v.character = def.id;
  v.title = def.title;
  std::string body;
  if (!def.texts.empty()) {
    // rng_ is seeded by the constructor, so a given seed picks the same sequence of texts. The
    // empty check matters because size() - 1 would wrap around.
    std::uniform_int_distribution<std::size_t> pick(0, def.texts.size() - 1);
    body = def.texts[pick(rng_)];
  }
  v.text = fillTime(def, body) + clockSummary(e_.s_, def.id, e_.now());
  if (def.group)
    for (const auto& line : def.missedList) v.list.push_back(def.listPrefix + line);
  else
    v.list = def.list;
  if (!def.party && def.snoozes)
    v.snooze = def.snoozeLabel.empty() ? tr("Snooze 5 min") : def.snoozeLabel;
  if (isCountedBuddy(id)) v.skip = tr("Skip");
  v.done = def.doneLabel.empty() ? tr("Done!") : def.doneLabel;
  if (def.timer > 0) v.timer = def.timer;
  v.focusLink = !def.group;
  return v;
}

void PopupQueue::show(const std::string& id, bool preview) {
  Millis t = e_.now();
  // While held nothing new pops up or is announced: it waits its turn.
  const bool waits = !preview && e_.holds_.heldNow();
  if (current_ || waits) {
    // An id already on screen or already queued is not added again.
    if ((!current_ || id != *current_) && !inQueue(id)) {
      queue_.push_back(id);
      e_.observer().queued(id);
      // Announced when queued behind another pop-up, but not while held.
      if (!preview && !waits) notifyPopup(resolvePopup(id), false);
    }
    return;
  }
  auto due = dueSince_.find(id);
  // A real pop-up already past its answer window is dropped instead of shown. The queue's front is
  // then tried the same way, so several stale ids can be dropped in one go.
  if (!preview && due != dueSince_.end() && t - due->second >= kStaleAfter) {
    dropStale(id);
    if (!queue_.empty()) {
      std::string next = queue_.front();
      queue_.pop_front();
      show(next, false);
    } else {
      e_.commit();
      e_.deps_.shell.restore();
    }
    return;
  }
  // Shown now (a "Try it" in the gap between two pop-ups): it must not come
  // again from the queue.
  removeFromQueue(id);
  BuddyDef def = resolvePopup(id);
  current_ = id;
  currentPreview_ = preview;
  stopCountdown();
  Screens& screens = e_.deps_.screens;
  screens.showPopup(popupView(def, id, preview));
  if (e_.s_.sound) screens.playChime();
  if (def.party) screens.burstConfetti(countedColours(), kConfettiStars);
  if (!preview) {
    notifyPopup(def, false);
    e_.deps_.shell.popUp();
  }
}

void PopupQueue::notifyPopup(const BuddyDef& def, bool forced) {
  // Set even when the announcement is skipped, so reannounceUnseen measures from the latest
  // attempt.
  lastNotifyAt_ = e_.now();
  // Each id is announced once until its record is cleared, unless forced.
  if (notifiedIds_.count(def.id) && !forced) return;
  notifiedIds_.insert(def.id);
  std::string body = def.texts.empty() ? "" : fillTime(def, def.texts.front());
  body += clockSummary(e_.s_, def.id, e_.now());
  std::string title;
  if (!def.notifyTitle.empty())
    title = def.notifyTitle;
  else if (def.group)
    title = tr("Focus time is over");
  else
    title = fmt(tr("{buddy} says: {title}"), {{"buddy", def.name}, {"title", def.title}});
  e_.deps_.shell.notify(title, body);
}

void PopupQueue::dropStale(const std::string& id) {
  e_.holds_.settleHeld();
  auto it = e_.s_.b.find(id);
  // Next is worked out afresh from now, so the buddy's countdown starts again.
  if (it != e_.s_.b.end()) it->second.next = computeNext(it->second, e_.now());
  dueSince_.erase(id);
  notifiedIds_.erase(id);
  e_.observer().dropped(id);
}

// ---------------------------------------------------------------- answers

void PopupQueue::recordAnswer(CloseKind kind) {
  AppState& s = e_.s_;
  const std::string& c = *current_;
  const bool preview = currentPreview_;
  const Millis t = e_.now();
  // The held time is settled before next is worked out from t.
  e_.holds_.settleHeld();
  auto buddy = s.b.find(c);
  if (buddy != s.b.end()) {
    auto& st = buddy->second;
    // A preview changes next only on Snooze, and it never counts a Done or a Skip.
    if (!preview)
      st.next = kind == CloseKind::Snooze ? t + kSnooze : computeNext(st, t);
    else if (kind == CloseKind::Snooze)
      st.next = t + kSnooze;
    if (!preview && kind == CloseKind::Done) countDone(s, c, t);
    if (!preview && kind == CloseKind::Skip) countSkip(s, c, t);
  } else if (kind == CloseKind::Snooze && startsWith(c, "memo:") && !preview) {
    // Only real memo pop-ups are snoozed, keyed by the full id, which checkMemos brings back when
    // the moment passes.
    s.memoSnooze[c] = t + kSnooze;
  }
}

void PopupQueue::closePopup(CloseKind kind) {
  if (!current_) return;
  AppState& s = e_.s_;
  const std::string c = *current_;
  const bool preview = currentPreview_;
  Millis t = e_.now();
  if (c == "welcome" && kind == CloseKind::Snooze) {
    // Snoozing the welcome card starts focus, with a range switched to a timer.
    if (s.focus.mode == FocusMode::Range) s.focus.mode = FocusMode::Timer;
    e_.holds_.startFocus();
  }
  // std::exchange also clears the flag, so the answer the milestone already recorded is not
  // counted twice.
  if (!std::exchange(answerRecorded_, false)) recordAnswer(kind);
  dueSince_.erase(c);
  notifiedIds_.erase(c);
  stopCountdown();
  current_.reset();
  currentPreview_ = false;
  e_.deps_.screens.hideStage();
  e_.observer().closed(c, kind);
  e_.commit();
  if (!queue_.empty() && !e_.holds_.heldNow()) {
    std::string next = queue_.front();
    queue_.pop_front();
    // Set before the delay so showQueued does not take another id in between.
    nextPending_ = true;
    e_.later(kNextPopupDelay, [this, next] {
      nextPending_ = false;
      show(next, false);
    });
  } else {
    e_.deps_.shell.restore();  // what waits comes when the hold ends
  }
}

void PopupQueue::done() {
  if (milestoneShowing_) return;
  AppState& s = e_.s_;
  if (!current_ || currentPreview_ || !isMilestone(s, *current_, e_.now())) {
    closePopup(CloseKind::Done);
    return;
  }
  long long n = s.streak.cur + 1;
  long long r = n / s.target;
  // For example, with a target of 5 and a streak of 9, n = 10 and r = 2, which gives the "double"
  // line.
  std::string text = fmt(trn("{n} happy buddy in a row. ", "{n} happy buddies in a row. ", n),
                         {{"n", std::to_string(n)}});
  if (r == 1)
    text += tr("You hit your target. Brilliant!");
  else if (r == 2)
    text += tr("That’s double your target!");
  else if (r == 3)
    text += tr("That’s triple your target!");
  else
    text += fmt(tr("That’s {times} times your target!"), {{"times", std::to_string(r)}});
  milestoneShowing_ = true;
  stopCountdown();
  // Counted and saved now, as every answer is: a quit or a kill during the
  // celebration must not lose it (nor bring the pop-up back).
  recordAnswer(CloseKind::Done);
  answerRecorded_ = true;
  e_.commit();
  Screens& screens = e_.deps_.screens;
  screens.showMilestone(tr("Target reached!"), text);
  screens.burstConfetti(countedColours(), kConfettiStars);
  if (s.sound) screens.playChime();
  e_.deps_.shell.popUp();
  // After the celebration the pop-up closes as Done; answerRecorded_ makes closePopup skip a
  // second recording.
  e_.later(kMilestoneLength, [this] {
    milestoneShowing_ = false;
    closePopup(CloseKind::Done);
  });
}

void PopupQueue::snooze() {
  if (!milestoneShowing_) closePopup(CloseKind::Snooze);
}

void PopupQueue::skip() {
  if (!milestoneShowing_) closePopup(CloseKind::Skip);
}

void PopupQueue::escape() {
  // Escape counts as a snooze.
  if (current_ && !milestoneShowing_) closePopup(CloseKind::Snooze);
}

void PopupQueue::focusLink() {
  if (milestoneShowing_ || !current_) return;
  AppState& s = e_.s_;
  s.focus.mode = FocusMode::Manual;
  e_.holds_.startFocus();
  // Everything queued is dropped; only memos are listed in focus's missed lines.
  while (!queue_.empty()) {
    std::string id = queue_.front();
    queue_.pop_front();
    dueSince_.erase(id);
    notifiedIds_.erase(id);
    if (startsWith(id, "memo:")) s.focus.missed.push_back("Memo: " + resolvePopup(id).texts[0]);
    e_.observer().dropped(id);
  }
  closePopup(CloseKind::Neutral);
}

void PopupQueue::stopCountdown() {
  if (countdownTimer_) e_.deps_.loop.cancel(countdownTimer_);
  countdownTimer_ = 0;
}

void PopupQueue::startCountdown() {
  if (!current_ || milestoneShowing_) return;
  BuddyDef def = resolvePopup(*current_);
  if (def.timer <= 0) return;
  // Any running countdown is cancelled first, so only one timer ticks at a time.
  stopCountdown();
  countdownLeft_ = def.timer;
  Screens& screens = e_.deps_.screens;
  screens.countdown(std::to_string(countdownLeft_) + "s", false);
  countdownTimer_ = e_.deps_.loop.every(kCountdownStep, [this] {
    Screens& screens = e_.deps_.screens;
    --countdownLeft_;
    // The count goes down once a second; at zero the timer stops itself after showing the closing
    // word.
    if (countdownLeft_ > 0) {
      screens.countdown(std::to_string(countdownLeft_) + "s", false);
      return;
    }
    screens.countdown(tr("Lovely!"), false);
    stopCountdown();
    if (e_.s_.sound) screens.playChime();
  });
}

void PopupQueue::tryBuddy(const std::string& id) {
  if (!findBuddy(id) && id != "memo") return;
  show(id, true);
}

// The "@preview" suffix does not affect the text, since resolvePopup uses only the part before '@'
// to find the memo.
void PopupQueue::tryMemo(const std::string& memoId) { show("memo:" + memoId + "@preview", true); }

}  // namespace sm
