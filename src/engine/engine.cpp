#include "engine/engine.h"

#include <utility>

#include "base/i18n.h"
#include "engine/schedule.h"

namespace sm {
namespace {

using namespace std::chrono_literals;

constexpr Millis kTickPeriod = toMillis(1s);
constexpr Millis kTickSlack = toMillis(40ms);  // drift allowed before the ticks are set again
constexpr Millis kTrayPeriod = toMillis(30s);

std::uint64_t freshGeneration() {
  static std::uint64_t n = 0;
  return ++n;
}

}  // namespace

Engine::Engine(const Json& saved, EngineDeps deps)
    : deps_(std::move(deps)),
      holds_(*this, deps_.autoSettings),
      popups_(*this, deps_.seed),
      settings_(*this) {
  Millis t = now();
  s_ = normaliseState(saved, t);
  memosChanged();
  holds_.lastTick_ = t;
  render();  // the first render records today and saves the normalised state
  startTicks();
  deps_.shell.init(*this);
  refreshTray();
  trayTimer_ = deps_.loop.every(kTrayPeriod, [this] { refreshTray(); });
}

Engine::~Engine() {
  // Countdowns held since the last save are saved with the time they have left.
  if (holds_.heldFor() != 0) saveState();
  deps_.shell.release();
  deps_.loop.cancel(tickTimer_);
  deps_.loop.cancel(trayTimer_);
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
  holds_.settleHeld();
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

void Engine::memosChanged() { memosGeneration_ = freshGeneration(); }

MemoDueTimes& Engine::memoDue() {
  memoDue_.update(s_.memos, memosGeneration_, now());
  return memoDue_;
}

// ---------------------------------------------------------------- the state

Millis Engine::dueAt(const std::string& id) const {
  const BuddyDef* def = findBuddy(id);
  auto it = s_.b.find(id);
  return def && it != s_.b.end() ? holds_.dueAt(*def, it->second) : 0;
}

AppState Engine::record() const {
  AppState out = s_;
  for (const auto& def : catalogue()) out.b[def.id].next = holds_.dueAt(def, s_.b.at(def.id));
  return out;
}

std::vector<PlanItem> Engine::plan() const {
  return holds_.held() ? buildPlan(record(), now(), deps_.text) : buildPlan(s_, now(), deps_.text);
}

Millis Engine::nextPopUpAt() const {
  return holds_.held() ? firstPlannedAt(record(), now(), deps_.text)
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
  const Millis gap = now() - holds_.lastTick_;
  const bool inside = insideHours(s_.work, now());
  holds_.startWorkingHours(inside);
  holds_.endFocusWhenDue();
  holds_.collectWhileHeld(gap);
  holds_.holdCountdowns(inside, gap);
  holds_.catchUpFarBehind();
  holds_.endPauseWhenDue();
  popups_.closeUnanswered();
  holds_.noteAwayMemos();
  if (!holds_.remindersQuiet()) {
    popups_.showDueBuddies(inside);
    popups_.checkMemos();
    popups_.celebratePerfectWeek();
    holds_.showWhatWaited();
    popups_.showQueued();
    popups_.reannounceUnseen();
  }
  render();
}

// ---------------------------------------------------------------- tray

TrayModel Engine::trayModel() const {
  return sm::trayModel({s_, holds_.heldFor(), holds_.busyHeld_, now(), holds_.absentSince_ != 0},
                       deps_.text);
}

void Engine::refreshTray() { deps_.shell.setTray(trayModel()); }

void Engine::trayAction(const std::string& action) {
  if (action.rfind("toggle:", 0) == 0)
    settings_.toggleBuddy(action.substr(7));
  else if (action == "startFocus")
    holds_.startFocus();
  else if (action == "stopFocus")
    holds_.stopFocus(false);
  else if (action == "resume")
    holds_.resume();
  else if (action == "pauseHour")
    holds_.pauseHour();
}

}  // namespace sm
