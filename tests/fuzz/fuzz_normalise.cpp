// Fuzz target: any saved record, as JSON, handed to the engine, which then
// ticks, plans and lists the memos. Nothing may throw or crash; the
// normalised record must survive a save and reload unchanged and serialise as
// valid UTF-8.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "engine/local_time.h"
#include "sim/blank_screens.h"
#include "sim/fake_time.h"
#include "sim/scenario.h"

namespace {

// Two moments in Berlin: a Monday morning inside working hours, and the
// night the clocks go forward (01:59:58, the tick after next is 03:00).
sm::Millis moment(int which) {
  return which == 0 ? sm::atLocal({2025, 3, 3}, 10, 0) + 30000
                    : sm::atLocal({2025, 3, 30}, 1, 59) + 58000;
}

void fail(const char* what, const sm::Json& a, const sm::Json& b) {
  std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what,
               a.dump(-1, ' ', false, sm::Json::error_handler_t::replace).c_str(),
               b.dump(-1, ' ', false, sm::Json::error_handler_t::replace).c_str());
  std::abort();
}

void checkOne(const sm::Json& saved, sm::Millis now, const sm::LocaleText& text) {
  sm::AppState s = sm::normaliseState(saved, now);
  sm::Json once = sm::toJson(s);
  once.dump();  // strict: invalid UTF-8 throws
  sm::Json twice = sm::toJson(sm::normaliseState(once, now));
  if (once != twice) fail("normalising a normalised record changed it", once, twice);

  sm::sim::FakeClock clock(now);
  sm::sim::FakeLoop loop(clock);
  sm::sim::BlankScreens screens;
  sm::sim::BlankShell shell;
  sm::Engine engine(
      saved,
      sm::EngineDeps{clock, loop, text, screens, shell,
                     sm::EngineHooks{[](const sm::AppState& st) { sm::toJson(st).dump(); }}, 1});
  loop.advance(3000);  // three ticks and whatever they start
  sm::toJson(engine.plan()).dump();
  engine.trayModel();
  // The settings screen's memo list, with every memo's description.
  for (const auto& entry : sm::memoList(engine.S(), text, clock.now()))
    sm::Json{entry.text, entry.line}.dump();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sm::sim::useTimeZone("Europe/Berlin");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const sm::LocaleText text("en_US");
  sm::Json saved = sm::Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (saved.is_discarded()) return 0;
  checkOne(saved, moment(0), text);
  checkOne(saved, moment(1), text);
  return 0;
}
