#pragma once
// Handing work to the main thread. The host posts onto its main loop; tests
// use a queue they drain themselves.

#include <functional>

namespace sm {

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // Safe from any thread; `fn` runs later on the main thread, in posting order.
  virtual void post(std::function<void()> fn) = 0;
};

}  // namespace sm
