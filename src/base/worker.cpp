/*
 * Runs queued jobs one at a time on a thread of its own, and posts each job's continuation to the
 * main dispatcher. run() and the destructor share the queue and the stopping flag under one mutex,
 * and the condition variable wakes the loop. When an idle wait is set, a wait that times out runs
 * the chore in place of a job. The destructor stops the loop and joins the thread.
 */
#include "base/worker.h"

#include <exception>
#include <string>

#include "base/log.h"

namespace sm {

Worker::Worker(Dispatcher& main, AtExit atExit) : main_(main), atExit_(atExit) {
  thread_ = std::thread([this] { loop(); });
}

Worker::~Worker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // An empty queue makes the loop return after any job it is running. With FinishWaiting the
    // loop keeps taking jobs until the queue is empty.
    if (atExit_ == AtExit::DropWaiting) jobs_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void Worker::run(std::function<void()> job, std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back(std::move(job), std::move(then));
  }
  wake_.notify_one();
}

void Worker::whenIdle(Idle idle) {
  std::lock_guard lock(mutex_);
  idle_ = std::move(idle);
}

void Worker::loop() {
  for (;;) {
    std::pair<std::function<void()>, std::function<void()>> next;
    {
      std::unique_lock lock(mutex_);
      auto ready = [this] { return stopping_ || !jobs_.empty(); };
      std::optional<std::chrono::milliseconds> quiet;
      if (idle_.wait) quiet = idle_.wait();
      if (!quiet) {
        wake_.wait(lock, ready);
      } else if (!wake_.wait_for(lock, *quiet, ready)) {
        // The chore is copied and the lock is released, so run() and whenIdle can go ahead while
        // it runs. The loop then asks wait() again.
        auto chore = idle_.chore;
        lock.unlock();
        if (chore) chore();
        continue;
      }
      // This line is reached only when the queue has a job or stopping is set, so an empty queue
      // here means stop.
      if (jobs_.empty()) return;  // stopping, nothing left to run
      next = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      next.first();
    } catch (const std::exception& e) {
      // Jobs report their own failures; this only keeps the worker alive.
      logWarning(std::string("background job failed: ") + e.what());
    }
    // This also runs after a job that threw.
    if (next.second) main_.post(std::move(next.second));
  }
}

}  // namespace sm
