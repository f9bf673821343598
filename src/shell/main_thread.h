#pragma once
// Handing work to the main loop, and running blocking work away from it.

#include <functional>

namespace sm::shell {

// Runs functions on the main loop, in the order posted. Safe from any thread.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual void post(std::function<void()> fn) = 0;
};

// Runs blocking jobs (disk, the message bus) one after another away from the
// main loop, then each job's continuation on the main loop.
class Background {
 public:
  virtual ~Background() = default;
  virtual void run(std::function<void()> job, std::function<void()> then = {}) = 0;
};

}  // namespace sm::shell
