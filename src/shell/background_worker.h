#pragma once
// Background on one worker thread, continuations posted to a Dispatcher.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "shell/main_thread.h"

namespace sm::shell {

class BackgroundWorker : public Background {
 public:
  explicit BackgroundWorker(Dispatcher& main);
  // Finishes the running job, drops the ones still waiting.
  ~BackgroundWorker() override;
  void run(std::function<void()> job, std::function<void()> then = {}) override;

 private:
  void loop();

  Dispatcher& main_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace sm::shell
