#pragma once
// The reminder engine: one object per signed-in session that owns the user's
// state and runs the one-second tick. Its work sits in three rooms behind
// this facade:
//   holds()    the tick's holds: pause, focus time, where the person is, and
//              the interval countdowns that stand still meanwhile;
//   popups()   the pop-up queue: showing, answering, stale and snoozed;
//   settings() the setters, each a pure rule on the state (settings.h).
// The tray's model is a pure function of the state (tray_model.h); the memo
// form's working copy belongs to the screens.

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "engine/catalogue.h"
#include "engine/holds.h"
#include "engine/locale_text.h"
#include "engine/memo_due.h"
#include "engine/memos.h"
#include "engine/plan.h"
#include "engine/popup_queue.h"
#include "engine/ports.h"
#include "engine/settings.h"
#include "engine/state.h"
#include "engine/tallies.h"
#include "engine/tray_model.h"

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

class Engine : private EngineLink {
 public:
  // Normalises `saved`, renders once (which saves), starts the tick and the
  // tray refresh, and hands itself to the shell. Never throws on any saved
  // record.
  Engine(const Json& saved, EngineDeps deps);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Holds& holds() { return holds_; }
  const Holds& holds() const { return holds_; }
  PopupQueue& popups() { return popups_; }
  const PopupQueue& popups() const { return popups_; }
  Settings& settings() { return settings_; }

  // The live state. While reminders are held, an interval buddy's `next`
  // stands as it was when its countdown stopped: dueAt and record() count it.
  const AppState& S() const { return s_; }
  // The state as saved: held countdowns counted up to the last tick.
  AppState record() const;
  // When a catalogue buddy is next due; 0 for an unknown id.
  Millis dueAt(const std::string& id) const;
  std::vector<PlanItem> plan() const;
  // When the next reminder is expected to pop up; 0 when none is this week.
  Millis nextPopUpAt() const;

  void tick();
  // Runs a tray item's action ("toggle:<id>", "startFocus", …); "show"
  // belongs to the shell.
  void trayAction(const std::string& action) override;
  TrayModel trayModel() const;

  // For the render pass.
  const TodayBox& todayBox() const { return todayBox_; }
  // The today box's change key; it moves whenever the box was recomputed.
  const std::string& todayKey() const { return todayKey_; }
  // Changes whenever the memos do (loaded, saved, switched, made weekly,
  // deleted) and never repeats, across engines too: screens compare it
  // instead of the memos themselves.
  std::uint64_t memosGeneration() const { return memosGeneration_; }
  Millis now() const { return deps_.clock.now(); }
  const LocaleText& text() const { return deps_.text; }

 private:
  friend class Holds;
  friend class PopupQueue;
  friend class Settings;

  // EngineLink
  bool front() const override { return s_.front; }
  bool popupShowing() const override { return popups_.isShowing(); }

  // Every change ends in one of these.
  void saveState();
  void render();
  void commit();  // save, render, refresh the tray
  void refreshTray();
  void memosChanged();
  // Today's memo occurrences, up to date for now.
  MemoDueTimes& memoDue();
  EngineObserver& observer() const;
  void startTicks();
  void later(Millis delay, std::function<void()> fn);

  EngineDeps deps_;
  AppState s_;
  Holds holds_;
  PopupQueue popups_;
  Settings settings_;

  std::string todayKey_;
  TodayBox todayBox_;
  std::uint64_t memosGeneration_ = 0;
  MemoDueTimes memoDue_;

  EventLoop::TimerId tickTimer_ = 0;
  EventLoop::TimerId trayTimer_ = 0;
  std::set<EventLoop::TimerId> pendingTimers_;
};

}  // namespace sm
