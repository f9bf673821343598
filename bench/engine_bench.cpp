// One tick (bare, and with the screens rendering it), one plan() and one
// normalisation on a heavy state: 200 memos with several times each and 60
// days of history.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/local_time.h"
#include "engine/schedule.h"
#include "screens/page_controller.h"
#include "sim/blank_screens.h"
#include "sim/fake_time.h"
#include "sim/scenario.h"

namespace {

using sm::Json;
using sm::Millis;

// Monday 2025-03-03 12:00:30 in the zone set below; no memo is due near it,
// so the tick measured is the steady one that finds nothing to show.
Millis benchNow() {
  static const Millis now = [] {
    sm::sim::useTimeZone("Europe/Berlin");
    return sm::atLocal({2025, 3, 3}, 12, 0) + 30000;
  }();
  return now;
}

Json heavyState(Millis now) {
  Json s = Json::object();
  Json memos = Json::array();
  const char* times[] = {"07:15", "08:40", "13:05", "15:30", "17:45", "20:10"};
  for (int i = 0; i < 200; ++i) {
    Json m = {
        {"id", std::to_string(1700000000000LL + i)},
        {"text", "Memo number " + std::to_string(i) + ": check the oven and water the plants"},
        {"on", i % 10 != 0}};
    if (i % 3 == 0) {
      m["mode"] = "once";
      m["date"] = sm::isoDate(sm::addDays(sm::localDate(now), i % 9));
    } else {
      m["mode"] = "weekly";
      m["days"] = Json::array({i % 7, (i + 2) % 7, (i + 4) % 7});
    }
    Json t = Json::array();
    for (int k = 0; k < 2 + i % 4; ++k) t.push_back(times[(i + k) % 6]);
    m["times"] = t;
    memos.push_back(m);
  }
  s["memos"] = memos;

  Json days = Json::object(), hit = Json::object();
  sm::LocalDate today = sm::localDate(now);
  for (int d = 0; d < 60; ++d) {
    std::string key = sm::dayKey(sm::addDays(today, -d));
    days[key] = {{"stretch", {6, 1}}, {"water", {8, 0}}, {"eyes", {15, 3}}, {"posture", {10, 2}}};
    if (d % 2 == 0) hit[key] = 1;
  }
  s["days"] = days;
  s["hit"] = hit;
  s["tally"] = {{"date", sm::dayKey(today)},
                {"counts", {{"stretch", 3}, {"water", 4}, {"eyes", 6}, {"posture", 5}}},
                {"skips", {{"eyes", 1}}}};
  s["streak"] = {{"cur", 7}, {"best", 31}, {"day", sm::dayKey(today)}};
  s["target"] = 12;
  return s;
}

struct Bench {
  sm::sim::FakeClock clock{benchNow()};
  sm::sim::FakeLoop loop{clock};
  sm::LocaleText text{"en_US"};
  sm::sim::BlankScreens screens;
  sm::sim::BlankShell shell;
  sm::Engine engine{heavyState(benchNow()),
                    sm::EngineDeps{clock, loop, text, screens, shell,
                                   sm::EngineHooks{[](const sm::AppState&) {}}, 1}};
};

void BM_Tick(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    b.clock.set(b.clock.now() + 1);  // a steady tick: the day and minute stay put
    b.engine.tick();
  }
}
BENCHMARK(BM_Tick);

// The engine with its screens; the batches they send go nowhere.
struct RenderedBench {
  sm::sim::FakeClock clock{benchNow()};
  sm::sim::FakeLoop loop{clock};
  sm::LocaleText text{"en_US"};
  sm::screens::PageController controller{[](const std::string&) {}};
  sm::sim::BlankShell shell;
  sm::Engine engine{heavyState(benchNow()),
                    sm::EngineDeps{clock, loop, text, controller, shell,
                                   sm::EngineHooks{[](const sm::AppState&) {}}, 1}};
  explicit RenderedBench(bool memoListOpen) {
    controller.attach(engine);
    if (memoListOpen)
      controller.handle({{"t", "click"}, {"id", ""}, {"data", {{"goto", "memos"}}}});
  }
};

// A steady tick and the render pass it ends with, home screen showing.
void BM_TickRendered(benchmark::State& state) {
  RenderedBench b(false);
  for (auto _ : state) {
    b.clock.set(b.clock.now() + 1);
    b.engine.tick();
  }
}
BENCHMARK(BM_TickRendered);

// The same with settings open at the memo list.
void BM_TickRenderedMemoList(benchmark::State& state) {
  RenderedBench b(true);
  for (auto _ : state) {
    b.clock.set(b.clock.now() + 1);
    b.engine.tick();
  }
}
BENCHMARK(BM_TickRenderedMemoList);

// The first tick of each new minute with the memo list open: the one that
// rewrites the list's "next" lines. The hour after benchNow holds no memo
// time, and the buddies are switched off so that none pops up.
void BM_MinuteRenderedMemoList(benchmark::State& state) {
  RenderedBench b(true);
  for (const auto& def : sm::catalogue()) b.engine.settings().setBuddyOn(def.id, false);
  for (auto _ : state) {
    b.clock.set(b.clock.now() + sm::kMinute);
    b.engine.tick();
  }
}
BENCHMARK(BM_MinuteRenderedMemoList)->Iterations(60);

void BM_Plan(benchmark::State& state) {
  Bench b;
  for (auto _ : state) benchmark::DoNotOptimize(b.engine.plan());
}
BENCHMARK(BM_Plan);

void BM_Normalise(benchmark::State& state) {
  Json saved = heavyState(benchNow());
  for (auto _ : state) benchmark::DoNotOptimize(sm::normaliseState(saved, benchNow()));
}
BENCHMARK(BM_Normalise);

// Work of the same kind that never changes with the engine (strings made,
// counted in a map, sorted): the figures above are read as ratios to it,
// which moves much less than they do when the machine is busy or the CPU
// changes speed.
void BM_Reference(benchmark::State& state) {
  std::vector<std::string> words;
  std::uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1664525u + 1013904223u;
    words.push_back("word-" + std::to_string(x % 100000));
  }
  for (auto _ : state) {
    std::map<std::string, int> seen;
    for (const std::string& w : words) ++seen[w];
    std::vector<std::string> sorted = words;
    std::sort(sorted.begin(), sorted.end());
    benchmark::DoNotOptimize(seen.size() + sorted.front().size());
  }
}
BENCHMARK(BM_Reference);

}  // namespace
