#pragma once
// The engine's clock: the system's wall time.

#include <chrono>

#include "base/clock.h"

namespace sm::app {

class SystemClock : public Clock {
 public:
  Millis now() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

}  // namespace sm::app
