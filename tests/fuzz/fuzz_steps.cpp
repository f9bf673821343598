// Fuzz target: a whole scenario (time zone, locale, start, saved record and
// steps) played by the scenario runner. A malformed scenario is refused with
// ScenarioError; anything else thrown, and any crash, is a fault. After every
// step the pop-up queue must hold no duplicate and not the current pop-up,
// and every event must serialise as valid UTF-8.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "sim/scenario.h"

namespace {

void checkQueue(const sm::Engine& engine) {
  std::set<std::string> seen;
  for (const auto& id : engine.popups().popupQueue()) {
    bool isCurrent = engine.popups().currentPopup() && *engine.popups().currentPopup() == id;
    if (!seen.insert(id).second || isCurrent) {
      std::fprintf(stderr, "pop-up queue holds %s twice or while it is current\n", id.c_str());
      std::abort();
    }
  }
  if (engine.popups().milestoneShowing() && !engine.popups().currentPopup()) {
    std::fprintf(stderr, "\"Target reached!\" showing without a current pop-up\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sm::Json scenario = sm::Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (scenario.is_discarded()) return 0;
  // Short runs keep the fuzzer fast; a day of ticks takes about a second.
  sm::sim::RunLimits limits;
  limits.maxAdvance = 2 * 3600000LL;
  limits.maxSleep = 30LL * 86400000;
  try {
    sm::sim::Runner runner(
        scenario, [](const sm::sim::Event& e) { e.dump(); }, limits);
    checkQueue(runner.engine());
    for (const sm::Json& step : scenario.value("steps", sm::Json::array())) {
      runner.step(step);
      checkQueue(runner.engine());
    }
    runner.finish();
  } catch (const sm::sim::ScenarioError&) {
  }
  return 0;
}
