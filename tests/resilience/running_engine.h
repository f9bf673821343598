#pragma once
// The engine as the program runs it, with the two clocks a desktop has: the
// timers keep their rhythm on the monotonic clock, while the wall clock the
// engine reads can be set forward or back under it (the user changes the
// time, NTP corrects it). The screens draw into a virtual page; every pop-up
// event is kept with its wall and monotonic times.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "screens/page_controller.h"
#include "screens/tee_screens.h"
#include "screens/view/virtual_page.h"
#include "sim/fake_time.h"
#include "sim/recorder.h"
#include "sim/scenario.h"
#include "sim/wall_time.h"

namespace sm::resilience {

class WallClock : public Clock {
 public:
  explicit WallClock(const sim::FakeClock& mono) : mono_(mono) {}
  Millis now() const override { return mono_.now() + offset_; }
  void set(Millis wall) { offset_ = wall - mono_.now(); }
  void shift(Millis by) { offset_ += by; }

 private:
  const sim::FakeClock& mono_;
  Millis offset_ = 0;
};

struct PopupEvent {
  std::string ev;  // show, queue, drop, close
  std::string id;
  std::string kind;  // of a close
  bool preview = false;
  Millis wall = 0, mono = 0;
};

class RunningEngine {
 public:
  // `start`: local wall time in `tz`, "YYYY-MM-DDTHH:MM:SS".
  RunningEngine(const std::string& tz, const std::string& start, const Json& state) {
    sim::useTimeZone(tz);
    text_.timeZoneChanged();
    wall_.set(*sim::parseLocalWallTime(start));
    EngineDeps deps{wall_, loop_, text_, tee_, recorder_, EngineHooks{[](const AppState&) {}}, 7};
    deps.observer = &recorder_;
    engine_ = std::make_unique<Engine>(state, std::move(deps));
    screens_.attach(*engine_);
  }
  ~RunningEngine() { screens_.detach(); }

  Engine& engine() { return *engine_; }
  Millis now() const { return wall_.now(); }
  Millis mono() const { return mono_.now(); }
  // One second of running time: the tick and whatever else falls due.
  void second() { loop_.advance(1000); }
  // The wall clock is set forward (positive) or back; the timers do not notice.
  void setClockBy(Millis by) { wall_.shift(by); }

  const std::vector<PopupEvent>& events() const { return events_; }
  std::string localTime() const { return sim::formatLocalWallTime(now()); }

 private:
  void record(const sim::Event& e) {
    const std::string ev = e["ev"];
    if (ev != "show" && ev != "queue" && ev != "drop" && ev != "close") return;
    PopupEvent p{ev,    e.value("id", ""), e.value("kind", ""), e.value("preview", false), now(),
                 mono()};
    events_.push_back(p);
  }

  sim::FakeClock mono_{1000000};
  WallClock wall_{mono_};
  sim::FakeLoop loop_{mono_};
  LocaleText text_{"en_GB"};
  std::vector<PopupEvent> events_;
  sim::Recorder recorder_{wall_, [this](const sim::Event& e) { record(e); }};
  view::VirtualPage page_{
      [](const std::string& why) { ADD_FAILURE() << "the page refuses: " << why; }};
  screens::PageController screens_{[this](const std::string& batch) { page_.apply(batch); }};
  screens::TeeScreens tee_{recorder_, screens_};
  std::unique_ptr<Engine> engine_;  // last: goes before the loop and screens it uses
};

}  // namespace sm::resilience
