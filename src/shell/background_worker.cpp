/*
 * Runs queued jobs one at a time on a single thread started by the constructor, then posts each
 * job's continuation to the main Dispatcher. run and loop share the deque under the mutex; the
 * destructor drops waiting jobs, wakes the thread and joins it.
 */
#include "shell/background_worker.h"

#include <exception>
#include <string>

#include "shell/log.h"

namespace sm::shell {

BackgroundWorker::BackgroundWorker(Dispatcher& main) : main_(main) {
  thread_ = std::thread([this] { loop(); });
}

BackgroundWorker::~BackgroundWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void BackgroundWorker::run(std::function<void()> job, std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back(std::move(job), std::move(then));
  }
  wake_.notify_one();
}

void BackgroundWorker::loop() {
  for (;;) {
    std::pair<std::function<void()>, std::function<void()>> next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Stopping wins over queued jobs, so no new job starts during destruction.
      if (stopping_) return;
      next = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      next.first();
    } catch (const std::exception& e) {
      // Jobs report their own failures; this only keeps the worker alive.
      logWarning(std::string("background job failed: ") + e.what());
    }
    // Posted even when the job threw.
    if (next.second) main_.post(std::move(next.second));
  }
}

}  // namespace sm::shell
