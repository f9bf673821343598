#pragma once
// The account code's Dispatcher on the host's main loop. The host posts with
// GLib idle sources, which any thread may add, so the transport's and the
// vault's worker threads can hand their answers over here.

#include "account/dispatcher.h"
#include "shell/main_thread.h"

namespace sm::app {

class MainLoopDispatcher : public account::Dispatcher {
 public:
  explicit MainLoopDispatcher(shell::Dispatcher& loop) : loop_(loop) {}
  void post(std::function<void()> fn) override { loop_.post(std::move(fn)); }

 private:
  shell::Dispatcher& loop_;
};

}  // namespace sm::app
