#pragma once
// Blocking work (disk, the message bus, the keyring) kept off the main loop.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/dispatch.h"

namespace sm {

// Runs blocking jobs one after another away from the main loop, then each
// job's continuation on the main loop.
class Background {
 public:
  virtual ~Background() = default;
  virtual void run(std::function<void()> job, std::function<void()> then = {}) = 0;
};

// Background on one thread of its own. A job that throws is logged and the
// worker carries on; its continuation still runs.
class Worker : public Background {
 public:
  // What becomes of jobs still waiting when the worker is destroyed.
  enum class AtExit { DropWaiting, FinishWaiting };
  explicit Worker(Dispatcher& main, AtExit atExit = AtExit::DropWaiting);
  // Finishes the running job (and, with FinishWaiting, the waiting ones).
  ~Worker() override;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void run(std::function<void()> job, std::function<void()> then = {}) override;

  // A chore for quiet times, run on the worker: whenever no job has come for
  // `wait()` (asked again before each wait; nothing means wait for a job).
  // Set it before the first job.
  struct Idle {
    std::function<std::optional<std::chrono::milliseconds>()> wait;
    std::function<void()> chore;
  };
  void whenIdle(Idle idle);

 private:
  void loop();

  Dispatcher& main_;
  const AtExit atExit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs_;
  Idle idle_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace sm
