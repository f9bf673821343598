#pragma once
// Runs one scenario: sets the time zone, creates the engine from the saved
// record on a fake clock, then plays the steps and reports every event.

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "screens/page_controller.h"
#include "screens/tee_screens.h"
#include "screens/view/virtual_page.h"
#include "sim/fake_time.h"
#include "sim/recorder.h"

namespace sm::sim {

// The scenario itself is at fault (bad field, unknown OP); the run stops.
struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct RunLimits {
  // Longest span in all that the clock may be advanced with timers firing
  // (every second is a tick), and the longest span in all it may sleep.
  Millis maxAdvance = 366LL * 86400000;
  Millis maxSleep = 3650LL * 86400000;
};

class Runner {
 public:
  // Reads tz, locale, start, seed and state; sets TZ for the process and
  // creates the engine, whose first events go to `sink` at once.
  Runner(const Json& scenario, EventSink sink, RunLimits limits = {});
  ~Runner();

  // Plays the scenario's steps, then reports the final state, the plan and
  // the page.
  void run();
  void step(const Json& step);
  void finish();

  Engine& engine() { return *engine_; }
  FakeLoop& loop() { return loop_; }
  Recorder& recorder() { return recorder_; }

 private:
  void advanceTo(Millis until);
  void doOp(const Json& step);

  Json steps_;
  RunLimits limits_;
  FakeClock clock_;
  FakeLoop loop_{clock_};
  Recorder recorder_;
  // The screens draw into a virtual page, which the last event lists.
  view::VirtualPage page_;
  screens::PageController screens_{[this](const std::string& batch) { page_.apply(batch); }};
  screens::TeeScreens observed_{recorder_, screens_};
  std::unique_ptr<LocaleText> text_;
  Millis advanced_ = 0;
  Millis slept_ = 0;
  std::unique_ptr<Engine> engine_;  // last: destroyed before the loop it uses
};

// Sets TZ (and tzset) when `tz` names a zone of the system's zone database.
// Throws ScenarioError otherwise.
void useTimeZone(const std::string& tz);

}  // namespace sm::sim
