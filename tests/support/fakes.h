#pragma once
// Test doubles for the engine: a settable clock, a loop that fires timers in
// time order as the clock advances, and a guard that sets TZ for one test.

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/clock.h"
#include "engine/local_time.h"
#include "scoped_tz.h"
#include "sim/fake_time.h"

namespace sm::test {

// The clock and loop are the scenario runner's own, shared so that both
// drive the engine the same way.
using sim::FakeClock;
using sim::FakeLoop;

// Local wall time in the current TZ → ms.
Millis local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);

// UTC wall time → ms, whatever the TZ.
Millis utc(int y, int mo, int d, int h = 0, int mi = 0);

// What the C library makes of t in the current TZ, as HH:MM.
std::string libcClock(Millis t);

}  // namespace sm::test
