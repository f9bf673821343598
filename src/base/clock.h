#pragma once
// Time and timers as the engine sees them. The host maps these onto its own
// main loop; tests and the scenario runner use a fake clock and loop.

#include <cstdint>
#include <functional>

namespace sm {

// Whole milliseconds since the Unix epoch; 0 means "none".
using Millis = std::int64_t;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Millis now() const = 0;
};

class EventLoop {
 public:
  using TimerId = std::uint64_t;
  virtual ~EventLoop() = default;
  // Runs fn every period ms until cancelled.
  virtual TimerId every(Millis period, std::function<void()> fn) = 0;
  // Runs fn once after delay ms.
  virtual TimerId after(Millis delay, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;
};

}  // namespace sm
