#pragma once
// The main-thread dispatch as a queue the test's own thread drains.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "base/clock.h"
#include "base/dispatch.h"

namespace sm::test {

class QueueDispatcher : public Dispatcher {
 public:
  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  // Runs what is queued; with a wait, first waits up to `waitMs` for work.
  std::size_t runPending(Millis waitMs = 0) {
    std::deque<std::function<void()>> batch;
    {
      std::unique_lock lock(mu_);
      if (waitMs > 0)
        cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !queue_.empty(); });
      batch.swap(queue_);
    }
    for (auto& fn : batch) fn();
    return batch.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace sm::test
