#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/i18n.h"
#include "engine/local_time.h"
#include "engine/schedule.h"

namespace sm {
namespace {

using namespace std::chrono_literals;

constexpr Millis kTickPeriod = toMillis(1s);
constexpr Millis kTickSlack = toMillis(40ms);  // drift allowed before the ticks are set again
constexpr Millis kTrayPeriod = toMillis(30s);
constexpr Millis kNextPopupDelay = toMillis(400ms);
constexpr Millis kMilestoneLength = toMillis(3200ms);
constexpr Millis kCountdownStep = toMillis(1s);
constexpr int kConfettiStars = 48;
constexpr Millis kMemoLate = toMillis(15min);   // a memo missed by this much stays quiet
constexpr Millis kFarBehind = toMillis(15min);  // a countdown this far overdue starts afresh
// Nothing pops up in the first minute back at the desk.
constexpr Millis kBackQuiet = toMillis(1min);
constexpr Millis kAfterFocus = toMillis(5min);  // interval buddies wait this long after focus time
constexpr Millis kPauseLength = toMillis(1h);

// Time away from the desk was a break for everyone but Gulp: nobody drank.
bool restedByBreak(const BuddyDef& def) { return !def.isDaily() && def.id != "water"; }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> countedColours() {
  std::vector<std::string> out;
  for (const char* id : kCountedBuddies) out.push_back(findBuddy(id)->hex);
  return out;
}

bool validWeekday(int d) { return d >= 0 && d <= 6; }

std::uint64_t freshGeneration() {
  static std::uint64_t n = 0;
  return ++n;
}

void toggleDay(std::vector<int>& days, int day) {
  auto it = std::find(days.begin(), days.end(), day);
  if (it != days.end())
    days.erase(it);
  else
    days.push_back(day);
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
  return "neutral";
}

Engine::Engine(const Json& saved, EngineDeps deps)
    : deps_(std::move(deps)), rng_(deps_.seed), auto_(deps_.autoSettings) {
  Millis t = now();
  s_ = normaliseState(saved, t);
  memosChanged();
  draft_ = freshMemoDraft(t);
  lastTick_ = t;
  render();  // the first render records today and saves the normalised state
  startTicks();
  deps_.shell.init();
  refreshTray();
  trayTimer_ = deps_.loop.every(kTrayPeriod, [this] { refreshTray(); });
}

Engine::~Engine() {
  // Countdowns held since the last save are saved with the time they have left.
  if (frozenAt_ && *frozenAt_ != lastTick_) saveState();
  deps_.loop.cancel(tickTimer_);
  deps_.loop.cancel(trayTimer_);
  if (countdownTimer_) deps_.loop.cancel(countdownTimer_);
  for (auto id : pendingTimers_) deps_.loop.cancel(id);
}

// The tick runs on each whole second of the clock, so a reminder due at a
// second is seen within milliseconds, not up to a second later. Timers drift
// from the clock (and the clock may be set): a tick that finds itself off the
// second starts the rhythm again.
void Engine::startTicks() {
  if (tickTimer_ != 0) deps_.loop.cancel(tickTimer_);
  const auto phase = [this] { return (now() % kTickPeriod + kTickPeriod) % kTickPeriod; };
  tickTimer_ = deps_.loop.after(kTickPeriod - phase(), [this, phase] {
    tickTimer_ = deps_.loop.every(kTickPeriod, [this, phase] {
      if (phase() > kTickSlack) startTicks();
      tick();
    });
    tick();
  });
}

EngineObserver& Engine::observer() const {
  static EngineObserver none;
  return deps_.observer ? *deps_.observer : none;
}

void Engine::later(Millis delay, std::function<void()> fn) {
  auto id = std::make_shared<EventLoop::TimerId>(0);
  *id = deps_.loop.after(delay, [this, id, fn = std::move(fn)] {
    pendingTimers_.erase(*id);
    fn();
  });
  pendingTimers_.insert(*id);
}

// ---------------------------------------------------------------- saving

void Engine::saveState() {
  settleHeld();
  if (deps_.hooks.save) deps_.hooks.save(s_);
}

void Engine::render() {
  if (updateTodayBox(s_, now(), todayKey_, todayBox_)) saveState();
  deps_.screens.render();
}

void Engine::commit() {
  saveState();
  render();
  refreshTray();
}

std::vector<PlanItem> Engine::plan() const {
  return frozenAt_ ? buildPlan(record(), now(), deps_.text) : buildPlan(s_, now(), deps_.text);
}

Millis Engine::nextPopUpAt() const {
  return frozenAt_ ? firstPlannedAt(record(), now(), deps_.text)
                   : firstPlannedAt(s_, now(), deps_.text);
}

// ---------------------------------------------------------------- the tick

void Engine::tick() {
  // What the tick changes reaches the page together at its end; a pop-up's
  // window sends its stage ahead, before the window shows.
  struct Batch {
    Screens& screens;
    explicit Batch(Screens& s) : screens(s) { screens.beginBatch(); }
    ~Batch() { screens.endBatch(); }
  } batch(deps_.screens);
  const Millis gap = now() - lastTick_;
  const bool inside = insideHours(s_.work, now());
  startWorkingHours(inside);
  endFocusWhenDue();
  collectWhileHeld(gap);
  holdCountdowns(inside, gap);
  catchUpFarBehind();
  endPauseWhenDue();
  closeUnanswered();
  if (!remindersQuiet()) {
    showDueBuddies(inside);
    checkMemos();
    celebratePerfectWeek();
    showWhatWaited();
  }
  reannounceUnseen();
  render();
}

// Entering working hours starts every interval countdown afresh.
void Engine::startWorkingHours(bool inside) {
  if (inside && lastInside_ == false) resetIntervalBuddies();
  lastInside_ = inside;
}

void Engine::endFocusWhenDue() {
  if (s_.focus.on && s_.focus.end != 0 && now() >= s_.focus.end) stopFocus(false);
}

// What falls due during focus time goes to its missed list; a busy hold keeps
// its own.
void Engine::collectWhileHeld(Millis gap) {
  if (catchUpFrom_ && gap >= kLongGap) absenceSlept_ = true;
  updateBusyHold();
  if (isFocusing(s_.focus, now()))
    collectMissed(s_.focus.missed);
  else if (busyHeld_ != BusyReason::None)
    collectMissed(busyMissed_);
}

// Interval countdowns stand still from the last tick on while reminders are
// held or off duty, and run again when that ends; a long gap (sleep) passes
// for them all the same. Setting the clock back keeps each one's time left.
void Engine::holdCountdowns(bool inside, Millis gap) {
  const bool held = isHolding(s_, now()) || busyHeld_ != BusyReason::None || !inside;
  if (frozenAt_ && !held) {
    settleHeld();
    frozenAt_.reset();
    saveState();
  }
  if (held && !frozenAt_) frozenAt_ = lastTick_;
  if (frozenAt_ && gap >= kLongGap) *frozenAt_ += gap;
  lastTick_ = now();
  if (!frozenAt_ && gap < 0) {
    for (const auto& def : catalogue())
      if (!def.isDaily()) s_.b[def.id].next += gap;
    saveState();
  }
}

// Schedules far behind (the computer slept, the clock moved) start afresh
// rather than popping up late, unless their pop-up still waits.
void Engine::catchUpFarBehind() {
  for (const auto& def : catalogue()) {
    const BuddyState& st = s_.b[def.id];
    const Millis due = dueAt(def, st);
    if (due < now() - kFarBehind && current_ != def.id && !inQueue(def.id) && !keptForReturn(due)) {
      settleHeld();
      s_.b[def.id].next = computeNext(st, now());
      saveState();
    }
  }
}

void Engine::endPauseWhenDue() {
  if (s_.pausedUntil != 0 && s_.pausedUntil <= now()) resume();
}

void Engine::closeUnanswered() {
  if (!current_ || milestoneShowing_ || currentPreview_) return;
  auto it = dueSince_.find(*current_);
  if (it != dueSince_.end() && now() - it->second >= kStaleAfter) closePopup(CloseKind::Neutral);
}

bool Engine::remindersQuiet() const {
  return isHolding(s_, now()) || busyHeld_ != BusyReason::None || awayHolds();
}

void Engine::showDueBuddies(bool inside) {
  for (const auto& def : catalogue()) {
    const auto& st = s_.b[def.id];
    if (!st.on || (!def.isDaily() && !inside) || dueAt(def, st) > now()) continue;
    if (current_ == def.id || inQueue(def.id)) continue;
    if (!def.isDaily() && !dueSince_.count(def.id)) dueSince_[def.id] = now();
    show(def.id, false);
  }
}

void Engine::celebratePerfectWeek() {
  if (current_ || !checkPerfectWeek(s_, now())) return;
  saveState();
  show("week", false);
}

// What fell due while away has now been handed to the queue, and so is what
// a call that ended meanwhile held back.
void Engine::showWhatWaited() {
  catchUpFrom_ = 0;
  if (!heldForReturn_.empty()) showCatchUp(std::exchange(heldForReturn_, {}));
}

// A pop-up nobody has seen (the window hidden) is announced again.
void Engine::reannounceUnseen() {
  if (current_ && !currentPreview_ && deps_.shell.pageHidden() &&
      now() - lastNotifyAt_ > kStaleAfter)
    notifyPopup(resolvePopup(*current_), true);
}

// ---------------------------------------------------------------- held countdowns

Millis Engine::dueAt(const BuddyDef& def, const BuddyState& st) const {
  if (!frozenAt_ || def.isDaily()) return st.next;
  return st.next + (lastTick_ - *frozenAt_);
}

Millis Engine::dueAt(const std::string& id) const {
  const BuddyDef* def = findBuddy(id);
  auto it = s_.b.find(id);
  return def && it != s_.b.end() ? dueAt(*def, it->second) : 0;
}

// Brings each held countdown's `next` up to the last tick, so that it can be
// read, changed or saved as it stands; the time left stays what it was.
void Engine::settleHeld() {
  if (!frozenAt_ || *frozenAt_ == lastTick_) return;
  for (const auto& def : catalogue())
    if (!def.isDaily()) s_.b[def.id].next = dueAt(def, s_.b[def.id]);
  frozenAt_ = lastTick_;
}

AppState Engine::record() const {
  AppState out = s_;
  for (const auto& def : catalogue()) out.b[def.id].next = dueAt(def, s_.b.at(def.id));
  return out;
}

void Engine::dueNow(const std::string& id) {
  if (findBuddy(id) == nullptr) return;
  settleHeld();
  s_.b[id].next = now();
  saveState();
  tick();
}

void Engine::resetIntervalBuddies() {
  settleHeld();
  for (const auto& def : catalogue()) {
    if (def.isDaily()) continue;
    auto& st = s_.b[def.id];
    st.next = now() + Millis(st.every) * kMinute;
  }
  std::deque<std::string> kept;
  for (const auto& id : queue_) {
    const BuddyDef* def = findBuddy(id);
    if (def && !def->isDaily()) {
      dueSince_.erase(id);
      notifiedIds_.erase(id);
      observer().dropped(id);
    } else {
      kept.push_back(id);
    }
  }
  queue_.swap(kept);
  saveState();
}

void Engine::pauseHour() {
  s_.pausedUntil = now() + kPauseLength;
  commit();
}

void Engine::resume() {
  s_.pausedUntil = 0;
  settleHeld();
  for (const auto& def : catalogue()) {
    auto& st = s_.b[def.id];
    if (st.next < now()) st.next = computeNext(st, now());
  }
  commit();
}

void Engine::setFocusNote(const std::string& text) {
  focusNote_ = text;
  if (!text.empty()) observer().focusRefused(text);
}

void Engine::startFocus() {
  auto& f = s_.focus;
  Millis t = now();
  if (f.mode == "range") {
    if (f.from.empty() || f.to.empty() || clockMinutes(f.to) <= clockMinutes(f.from)) {
      // Empty fields look empty: the note asks for what is missing.
      setFocusNote(f.from.empty() || f.to.empty()
                       ? tr("Pick a start and a finish time first.")
                       : tr("Pick a finish time that is after the start time."));
      render();
      return;
    }
    Millis start = std::max(t, todayAt(f.from, t));
    Millis end = todayAt(f.to, t);
    if (end <= t) {
      setFocusNote(tr("That finish time has already passed today."));
      render();
      return;
    }
    f.start = start;
    f.end = end;
  } else if (f.mode == "timer") {
    f.start = t;
    f.end = t + static_cast<Millis>(std::llround(f.mins * kMinute));
  } else {
    f.start = t;
    f.end = 0;
  }
  f.on = true;
  f.missed.clear();
  focusNote_.clear();
  commit();
}

void Engine::stopFocus(bool preview) {
  Millis t = now();
  bool begun = s_.focus.on && t >= s_.focus.start;
  s_.focus.on = false;
  s_.focus.end = 0;
  commit();
  if (!begun) return;
  settleHeld();
  for (const auto& def : catalogue()) {
    auto& st = s_.b[def.id];
    if (!def.isDaily() && st.on) st.next = std::max(st.next, t + kAfterFocus);
  }
  welcomeMissed_ = s_.focus.missed;
  s_.focus.missed.clear();
  saveState();
  show("welcome", preview);
}

void Engine::memosChanged() { memosGeneration_ = freshGeneration(); }

void Engine::collectMissed(std::vector<std::string>& missed) {
  Millis t = now();
  memoDue_.update(s_.memos, memosGeneration_, t);
  for (const auto& due : memoDue_.advance(memoMissed_, MemoDueTimes::kNoFloor, t)) {
    const Memo& m = s_.memos[due.memo];
    std::string key = memoFiredKey(m.id, memoDue_.today(), m.times[due.time]);
    if (!s_.memoFired.count(key)) {
      s_.memoFired[key] = 1;
      missed.push_back("Memo: " + m.text);
      saveState();
    }
  }
  const BuddyDef* daily = findBuddy(kDailyBuddy);
  auto& clock = s_.b[kDailyBuddy];
  if (clock.on && clock.next <= t) {
    missed.push_back(daily->name + ": " + daily->title);
    clock.next = computeNext(clock, t);
    saveState();
  }
  keepNewestMissed(missed);
}

void Engine::checkMemos() {
  Millis t = now();
  memoDue_.update(s_.memos, memosGeneration_, t);
  // Keys of other days go once per build: every key written since has the
  // build's day.
  if (firedPrunedIn_ != memoDue_.build()) {
    firedPrunedIn_ = memoDue_.build();
    const std::string marker = "|" + isoDate(memoDue_.today()) + "|";
    bool pruned = false;
    for (auto it = s_.memoFired.begin(); it != s_.memoFired.end();) {
      if (it->first.find(marker) == std::string::npos) {
        it = s_.memoFired.erase(it);
        pruned = true;
      } else {
        ++it;
      }
    }
    if (pruned) saveState();
  }

  // show() can reach code that reads the memos, never changes them.
  for (const auto& due : memoDue_.advance(memoChecked_, memoFloor(t), t)) {
    const Memo& m = s_.memos[due.memo];
    const std::string& time = m.times[due.time];
    std::string key = memoFiredKey(m.id, memoDue_.today(), time);
    if (!s_.memoFired.count(key)) {
      s_.memoFired[key] = 1;
      saveState();
      show("memo:" + m.id + "@" + time, false);
    }
  }

  std::vector<std::string> back;
  for (auto it = s_.memoSnooze.begin(); it != s_.memoSnooze.end();) {
    if (t >= it->second) {
      back.push_back(it->first);
      it = s_.memoSnooze.erase(it);
      saveState();
    } else {
      ++it;
    }
  }
  for (const auto& id : back)
    if (current_ != id && !inQueue(id)) show(id, false);
}

// ---------------------------------------------------------------- where the person is

void Engine::setAway(bool away, Millis since) {
  if (presence_.away == away) return;
  presence_.away = away;
  presence_.awaySince = away ? std::min(since, now()) : 0;
  presenceChanged();
}

void Engine::setLocked(bool locked) {
  if (presence_.locked == locked) return;
  presence_.locked = locked;
  presence_.lockedSince = locked ? now() : 0;
  presenceChanged();
}

void Engine::setBusy(BusyReason reason) {
  if (presence_.busy == reason) return;
  presence_.busy = reason;
  presenceChanged();
}

void Engine::setAutoAway(bool on) {
  auto_.away = on;
  if (deps_.hooks.saveAuto) deps_.hooks.saveAuto(auto_);
  presenceChanged();
}

void Engine::setAutoBusy(bool on) {
  auto_.busy = on;
  if (deps_.hooks.saveAuto) deps_.hooks.saveAuto(auto_);
  presenceChanged();
}

void Engine::setBreakMins(double minutes) {
  auto_.breakMins = clampBreakMins(minutes);
  if (deps_.hooks.saveAuto) deps_.hooks.saveAuto(auto_);
  render();
}

BusyReason Engine::busyHold() const {
  if (!auto_.busy || isFocusing(s_.focus, now())) return BusyReason::None;
  return presence_.busy;
}

bool Engine::absent() const { return auto_.away && (presence_.away || presence_.locked); }

bool Engine::awayHolds() const { return absentSince_ != 0 || now() < backUntil_; }

// A schedule that fell due during the absence waits for the person rather than
// being moved on unseen, unless the computer slept meanwhile (the usual
// catch-up then stands) or it is from an earlier day.
bool Engine::keptForReturn(Millis due) const {
  return catchUpFrom_ != 0 && !absenceSlept_ && due >= catchUpFrom_ &&
         localDate(due) == localDate(now());
}

// Memo occurrences that passed while away are shown on return, however late.
Millis Engine::memoFloor(Millis t) const {
  Millis floor = t - kMemoLate;
  if (catchUpFrom_ != 0 && !absenceSlept_) floor = std::min(floor, catchUpFrom_ - 1);
  return floor;
}

void Engine::presenceChanged() {
  auto reasons = holdReasons(presence_, auto_);
  if (reasons != holdShown_) {
    holdShown_ = reasons;
    observer().holdChanged(reasons);
  }
  bool wasAbsent = absentSince_ != 0;
  if (absent() && !wasAbsent) leftDesk();
  if (!absent() && wasAbsent) cameBack();
  updateBusyHold();
  render();
  refreshTray();
}

void Engine::leftDesk() {
  Millis since = now();
  if (presence_.away) since = std::min(since, presence_.awaySince);
  if (presence_.locked) since = std::min(since, presence_.lockedSince);
  absentSince_ = since;
  // Leaving again within the quiet minute extends the pending absence.
  if (catchUpFrom_ == 0) {
    catchUpFrom_ = since;
    absenceSlept_ = false;
  }
}

void Engine::cameBack() {
  Millis t = now();
  if (t - absentSince_ >= Millis(auto_.breakMins) * kMinute) restAfterBreak();
  absentSince_ = 0;
  backUntil_ = t + kBackQuiet;
}

void Engine::restAfterBreak() {
  Millis t = now();
  settleHeld();
  for (const auto& def : catalogue()) {
    if (!restedByBreak(def)) continue;
    auto& st = s_.b[def.id];
    st.next = t + Millis(st.every) * kMinute;
    if (inQueue(def.id)) {
      removeFromQueue(def.id);
      dueSince_.erase(def.id);
      notifiedIds_.erase(def.id);
      observer().dropped(def.id);
    }
  }
  saveState();
}

// Follows the busy reason from report to report and tick to tick: focus time
// starting or ending changes whether it holds.
void Engine::updateBusyHold() {
  BusyReason r = busyHold();
  if (r == busyHeld_) return;
  bool ended = r == BusyReason::None;
  busyHeld_ = r;
  if (ended) busyEnded();
  render();
  refreshTray();
}

void Engine::busyEnded() {
  Millis t = now();
  settleHeld();
  for (const auto& def : catalogue()) {
    auto& st = s_.b[def.id];
    if (!def.isDaily() && st.on) st.next = std::max(st.next, t + kBackQuiet);
  }
  std::vector<std::string> missed;
  missed.swap(busyMissed_);
  saveState();
  if (missed.empty()) return;
  if (isFocusing(s_.focus, t)) {  // focus time took over: its list goes on
    auto& list = s_.focus.missed;
    list.insert(list.end(), missed.begin(), missed.end());
    keepNewestMissed(list);
    saveState();
    return;
  }
  if (awayHolds()) {  // shown with the rest when the person is back
    heldForReturn_.insert(heldForReturn_.end(), missed.begin(), missed.end());
    return;
  }
  showCatchUp(std::move(missed));
}

void Engine::showCatchUp(std::vector<std::string> missed) {
  welcomeMissed_ = std::move(missed);
  show("welcome", false);
}

// ---------------------------------------------------------------- pop-ups

bool Engine::inQueue(const std::string& id) const {
  return std::find(queue_.begin(), queue_.end(), id) != queue_.end();
}

void Engine::removeFromQueue(const std::string& id) {
  queue_.erase(std::remove(queue_.begin(), queue_.end(), id), queue_.end());
}

BuddyDef Engine::resolvePopup(const std::string& id) const {
  if (const BuddyDef* def = findBuddy(id)) return *def;
  if (id == "memo") return memoBuddy();
  if (id == "welcome") {
    BuddyDef def = welcomeRecord();
    def.missedList = welcomeMissed_;
    return def;
  }
  if (id == "week") return weekRecord();
  BuddyDef def = memoBuddy();
  def.id = id;
  std::string prefix = id.substr(0, id.find('@'));
  def.texts = {"Memo"};
  for (const auto& m : s_.memos)
    if ("memo:" + m.id == prefix) {
      def.texts = {m.text};
      break;
    }
  return def;
}

std::string Engine::fillTime(const BuddyDef& def, const std::string& text) const {
  std::string out = text;
  auto pos = out.find("{time}");
  if (pos == std::string::npos) return out;
  std::string time;
  if (def.isDaily()) {
    auto it = s_.b.find(def.id);
    std::string at = it != s_.b.end() ? it->second.at : def.daily;
    time = deps_.text.shortTime(todayAt(at, now()));
  }
  return out.replace(pos, 6, time);
}

PopupView Engine::popupView(const BuddyDef& def, const std::string& id, bool preview) {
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
    std::uniform_int_distribution<std::size_t> pick(0, def.texts.size() - 1);
    body = def.texts[pick(rng_)];
  }
  v.text = fillTime(def, body) + clockSummary(s_, def.id, now());
  if (def.group)
    for (const auto& line : def.missedList)
      v.list.push_back(fmt(tr("While you focused: {missed}"), {{"missed", line}}));
  else
    v.list = def.list;
  if (!def.party) v.snooze = def.snoozeLabel.empty() ? tr("Snooze 5 min") : def.snoozeLabel;
  if (isCountedBuddy(id)) v.skip = tr("Skip");
  v.done = def.doneLabel.empty() ? tr("Done!") : def.doneLabel;
  if (def.timer > 0) v.timer = def.timer;
  v.focusLink = !def.group;
  return v;
}

void Engine::show(const std::string& id, bool preview) {
  Millis t = now();
  if (current_) {
    if (id != *current_ && !inQueue(id)) {
      queue_.push_back(id);
      observer().queued(id);
      if (!preview) notifyPopup(resolvePopup(id), false);
    }
    return;
  }
  auto due = dueSince_.find(id);
  if (!preview && due != dueSince_.end() && t - due->second >= kStaleAfter) {
    dropStale(id);
    if (!queue_.empty()) {
      std::string next = queue_.front();
      queue_.pop_front();
      show(next, false);
    } else {
      commit();
      deps_.shell.restore();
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
  deps_.screens.showPopup(popupView(def, id, preview));
  if (s_.sound) deps_.screens.playChime();
  if (def.party) deps_.screens.burstConfetti(countedColours(), kConfettiStars);
  if (!preview) {
    notifyPopup(def, false);
    deps_.shell.popUp();
  }
}

void Engine::notifyPopup(const BuddyDef& def, bool forced) {
  lastNotifyAt_ = now();
  if (notifiedIds_.count(def.id) && !forced) return;
  notifiedIds_.insert(def.id);
  std::string body = def.texts.empty() ? "" : fillTime(def, def.texts.front());
  body += clockSummary(s_, def.id, now());
  std::string title;
  if (!def.notifyTitle.empty())
    title = def.notifyTitle;
  else if (def.group)
    title = tr("Focus time is over");
  else
    title = fmt(tr("{buddy} says: {title}"), {{"buddy", def.name}, {"title", def.title}});
  deps_.shell.notify(title, body);
}

void Engine::dropStale(const std::string& id) {
  settleHeld();
  auto it = s_.b.find(id);
  if (it != s_.b.end()) it->second.next = computeNext(it->second, now());
  dueSince_.erase(id);
  notifiedIds_.erase(id);
  observer().dropped(id);
}

void Engine::closePopup(CloseKind kind) {
  if (!current_) return;
  const std::string c = *current_;
  const bool preview = currentPreview_;
  Millis t = now();
  if (c == "welcome" && kind == CloseKind::Snooze) {
    if (s_.focus.mode == "range") s_.focus.mode = "timer";
    startFocus();
  }
  settleHeld();
  auto buddy = s_.b.find(c);
  if (buddy != s_.b.end()) {
    auto& st = buddy->second;
    if (!preview)
      st.next = kind == CloseKind::Snooze ? t + kSnooze : computeNext(st, t);
    else if (kind == CloseKind::Snooze)
      st.next = t + kSnooze;
    if (!preview && kind == CloseKind::Done) countDone(s_, c, t);
    if (!preview && kind == CloseKind::Skip) countSkip(s_, c, t);
  } else if (kind == CloseKind::Snooze && startsWith(c, "memo:") && !preview) {
    s_.memoSnooze[c] = t + kSnooze;
  }
  dueSince_.erase(c);
  notifiedIds_.erase(c);
  stopCountdown();
  current_.reset();
  currentPreview_ = false;
  deps_.screens.hideStage();
  observer().closed(c, kind);
  commit();
  if (!queue_.empty()) {
    std::string next = queue_.front();
    queue_.pop_front();
    later(kNextPopupDelay, [this, next] { show(next, false); });
  } else {
    deps_.shell.restore();
  }
}

void Engine::done() {
  if (milestoneShowing_) return;
  if (!current_ || currentPreview_ || !isMilestone(s_, *current_, now())) {
    closePopup(CloseKind::Done);
    return;
  }
  long long n = s_.streak.cur + 1;
  long long r = n / s_.target;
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
  deps_.screens.showMilestone(tr("Target reached!"), text);
  deps_.screens.burstConfetti(countedColours(), kConfettiStars);
  if (s_.sound) deps_.screens.playChime();
  deps_.shell.popUp();
  later(kMilestoneLength, [this] {
    milestoneShowing_ = false;
    closePopup(CloseKind::Done);
  });
}

void Engine::snooze() {
  if (!milestoneShowing_) closePopup(CloseKind::Snooze);
}

void Engine::skip() {
  if (!milestoneShowing_) closePopup(CloseKind::Skip);
}

void Engine::escape() {
  if (current_ && !milestoneShowing_) closePopup(CloseKind::Snooze);
}

void Engine::focusLink() {
  if (milestoneShowing_ || !current_) return;
  s_.focus.mode = "manual";
  startFocus();
  while (!queue_.empty()) {
    std::string id = queue_.front();
    queue_.pop_front();
    dueSince_.erase(id);
    notifiedIds_.erase(id);
    if (startsWith(id, "memo:")) s_.focus.missed.push_back("Memo: " + resolvePopup(id).texts[0]);
    observer().dropped(id);
  }
  closePopup(CloseKind::Neutral);
}

void Engine::stopCountdown() {
  if (countdownTimer_) deps_.loop.cancel(countdownTimer_);
  countdownTimer_ = 0;
}

void Engine::startCountdown() {
  if (!current_ || milestoneShowing_) return;
  BuddyDef def = resolvePopup(*current_);
  if (def.timer <= 0) return;
  stopCountdown();
  countdownLeft_ = def.timer;
  deps_.screens.countdown(std::to_string(countdownLeft_) + "s", false);
  countdownTimer_ = deps_.loop.every(kCountdownStep, [this] {
    --countdownLeft_;
    if (countdownLeft_ > 0) {
      deps_.screens.countdown(std::to_string(countdownLeft_) + "s", false);
      return;
    }
    deps_.screens.countdown(tr("Lovely!"), false);
    stopCountdown();
    if (s_.sound) deps_.screens.playChime();
  });
}

void Engine::tryBuddy(const std::string& id) {
  if (!findBuddy(id) && id != "memo") return;
  show(id, true);
}

void Engine::tryMemo(const std::string& memoId) { show("memo:" + memoId + "@preview", true); }

// ---------------------------------------------------------------- settings

void Engine::setWorkOn(bool on) {
  s_.work.on = on;
  lastInside_.reset();
  commit();
}

void Engine::setWorkTime(bool start, const std::string& value) {
  if (!isClockTime(value)) return;
  (start ? s_.work.start : s_.work.end) = value;
  lastInside_.reset();
  commit();
}

void Engine::toggleWorkDay(int day) {
  if (!validWeekday(day)) return;
  toggleDay(s_.work.days, day);
  lastInside_.reset();
  commit();
}

void Engine::setBuddyOn(const std::string& id, bool on) {
  auto it = s_.b.find(id);
  if (it == s_.b.end()) return;
  settleHeld();
  it->second.on = on;
  it->second.next = computeNext(it->second, now());
  commit();
}

void Engine::toggleBuddy(const std::string& id) {
  auto it = s_.b.find(id);
  if (it != s_.b.end()) setBuddyOn(id, !it->second.on);
}

void Engine::setEvery(const std::string& id, double minutes) {
  auto it = s_.b.find(id);
  if (it == s_.b.end()) return;
  settleHeld();
  it->second.every = clampEvery(minutes);
  it->second.next = computeNext(it->second, now());
  commit();
}

void Engine::setDailyTime(const std::string& id, const std::string& value) {
  auto it = s_.b.find(id);
  if (it == s_.b.end() || it->second.at.empty() || !isClockTime(value)) return;
  it->second.at = value;
  it->second.next = computeNext(it->second, now());
  commit();
}

void Engine::toggleDailyDay(const std::string& id, int day) {
  auto it = s_.b.find(id);
  if (it == s_.b.end() || it->second.at.empty() || !validWeekday(day)) return;
  toggleDay(it->second.days, day);
  it->second.next = computeNext(it->second, now());
  commit();
}

void Engine::setTarget(double value) {
  s_.target = clampTarget(value);
  commit();
}

void Engine::setHats(bool on) {
  s_.hats = on;
  commit();
}

void Engine::setFront(bool on) {
  s_.front = on;
  saveState();
  deps_.shell.setOnTop(on);
}

void Engine::setSound(bool on) {
  s_.sound = on;
  commit();
  if (on) deps_.screens.playChime();
}

void Engine::setFocusMode(const std::string& mode) {
  if (s_.focus.on) return;
  if (!isFocusMode(mode)) return;
  s_.focus.mode = mode;
  focusNote_.clear();
  commit();
}

void Engine::setFocusMinutes(double minutes, bool fromInput) {
  if (s_.focus.on || !std::isfinite(minutes)) return;
  double v = minutes;
  if (fromInput) {
    v = clampFocusMinutes(std::floor(minutes / 5 + 0.5) * 5);
  } else if (v < kFocusMinutesMin || v > kFocusMinutesMax) {
    return;  // only the preset buttons send this, and they stay in range
  }
  s_.focus.mins = v;
  commit();
}

void Engine::setFocusRange(bool from, const std::string& value) {
  if (s_.focus.on || !isClockTime(value)) return;
  (from ? s_.focus.from : s_.focus.to) = value;
  saveState();
}

// ---------------------------------------------------------------- memos

void Engine::setDraftMode(const std::string& mode) {
  if (mode != "once" && mode != "weekly") return;
  draft_.mode = mode;
  if (mode == "weekly" && draft_.days.empty()) draft_.days.push_back(weekdayAt(now()));
  render();
}

void Engine::toggleDraftDay(int day) {
  if (!validWeekday(day)) return;
  toggleDay(draft_.days, day);
  render();
}

void Engine::removeDraftTime(std::size_t index) {
  if (index >= draft_.times.size() || draft_.times.size() < 2) return;
  draft_.times.erase(draft_.times.begin() + static_cast<long>(index));
  render();
}

void Engine::addDraftTime() {
  draft_.times.push_back(draft_.times.empty() ? "09:00" : draft_.times.back());
  render();
}

void Engine::cancelDraft() {
  draft_ = freshMemoDraft(now());
  memoError_.clear();
  render();
}

void Engine::editMemo(const std::string& id) {
  for (const auto& m : s_.memos)
    if (m.id == id) {
      draft_ = draftOf(m);
      memoError_.clear();
      render();
      return;
    }
}

void Engine::saveMemoDraft() {
  std::string error = saveMemo(s_, draft_, now());
  memoError_ = error;
  if (!error.empty()) {
    deps_.screens.memoError(error);
    render();
    return;
  }
  memosChanged();
  commit();
}

void Engine::setMemoOn(const std::string& id, bool on) {
  for (auto& m : s_.memos)
    if (m.id == id) {
      m.on = on;
      memosChanged();
      commit();
      return;
    }
}

void Engine::memoWeekly(const std::string& id) {
  for (auto& m : s_.memos)
    if (m.id == id) {
      m.mode = "weekly";
      int wd = isIsoDateShape(m.date) ? weekdayOf(parseIsoDate(m.date)) : weekdayAt(now());
      m.days = {wd};
      memosChanged();
      commit();
      return;
    }
}

void Engine::memoDelete(const std::string& id) {
  auto it =
      std::find_if(s_.memos.begin(), s_.memos.end(), [&](const Memo& m) { return m.id == id; });
  if (it == s_.memos.end()) return;
  if (pendingDelete_ == id) {
    s_.memos.erase(it);
    pendingDelete_.reset();
    memosChanged();
    commit();
    return;
  }
  pendingDelete_ = id;
  render();
}

// ---------------------------------------------------------------- tray

const BuddyDef* Engine::nextDueBuddy() const {
  const BuddyDef* best = nullptr;
  Millis bestNext = 0;
  for (const auto& def : catalogue()) {
    auto it = s_.b.find(def.id);
    if (it == s_.b.end() || !it->second.on) continue;
    const Millis due = dueAt(def, it->second);
    if (!best || due < bestNext) {
      best = &def;
      bestNext = due;
    }
  }
  return best;
}

TrayModel Engine::trayModel() const {
  Millis t = now();
  bool holding = isHolding(s_, t);
  bool focusing = isFocusing(s_.focus, t);
  const BuddyDef* n = nextDueBuddy();
  Millis nNext = n ? dueAt(*n, s_.b.at(n->id)) : 0;
  TrayModel m;
  if (focusing)
    m.title = tr("Focusing");
  else if (holding || busyHeld_ != BusyReason::None)
    m.title = tr("Napping");
  else if (insideHours(s_.work, t))
    m.title = n ? n->name + " " + minutesLeftText(nNext - t) : tr("All off");
  else
    m.title = tr("Off duty");

  if (s_.pausedUntil > t)
    m.toolTip = fmt(tr("Paused until {time}"), {{"time", deps_.text.shortTime(s_.pausedUntil)}});
  else if (focusing)  // held by focus time alone: name its end instead
    m.toolTip = s_.focus.end ? fmt(tr("Focusing until {time}"),
                                   {{"time", deps_.text.shortTime(s_.focus.end)}})
                             : tr("Focusing until you switch it off");
  else if (busyHeld_ != BusyReason::None)
    m.toolTip = busyHoldText(busyHeld_);
  else if (n)
    m.toolTip = fmt(tr("Next: {what} at {time}"),
                    {{"what", n->what}, {"time", deps_.text.shortTime(nNext)}});
  else
    m.toolTip = tr("All reminders are off");

  m.items.push_back({tr("Show Shelf Mates"), std::nullopt, "show"});
  m.items.push_back({"separator", std::nullopt, ""});
  for (const auto& def : catalogue())
    m.items.push_back({def.name + ": " + def.what, s_.b.at(def.id).on, "toggle:" + def.id});
  m.items.push_back({"separator", std::nullopt, ""});
  if (s_.focus.on)
    m.items.push_back({tr("End focus time"), std::nullopt, "stopFocus"});
  else
    m.items.push_back({tr("Start focus time"), std::nullopt, "startFocus"});
  if (s_.pausedUntil > t)
    m.items.push_back({tr("Resume reminders"), std::nullopt, "resume"});
  else
    m.items.push_back({tr("Pause for 1 hour"), std::nullopt, "pauseHour"});
  return m;
}

void Engine::refreshTray() { deps_.shell.setTray(trayModel()); }

void Engine::trayAction(const std::string& action) {
  if (startsWith(action, "toggle:"))
    toggleBuddy(action.substr(7));
  else if (action == "startFocus")
    startFocus();
  else if (action == "stopFocus")
    stopFocus(false);
  else if (action == "resume")
    resume();
  else if (action == "pauseHour")
    pauseHour();
}

}  // namespace sm
