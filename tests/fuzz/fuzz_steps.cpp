// Fuzz target: a whole scenario (time zone, locale, start, saved record and
// steps) played by the scenario runner. A malformed scenario is refused with
// ScenarioError; anything else thrown, and any crash, is a fault. Every event
// must serialise as valid UTF-8.

#include <cstdint>

#include "sim/scenario.h"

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
    runner.run();
  } catch (const sm::sim::ScenarioError&) {
  }
  return 0;
}
