#pragma once
// The engine's EventLoop and the main-thread Dispatcher on the GLib main loop.

#include <map>

#include "base/clock.h"
#include "base/dispatch.h"

typedef unsigned int guint;

namespace sm::shell {

class GlibEventLoop : public EventLoop, public Dispatcher {
 public:
  ~GlibEventLoop() override;
  TimerId every(Millis period, std::function<void()> fn) override;
  TimerId after(Millis delay, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  void post(std::function<void()> fn) override;

 private:
  struct Timer;
  TimerId add(Millis ms, bool repeat, std::function<void()> fn);
  static int fire(void* data);

  std::map<TimerId, guint> sources_;
  TimerId nextId_ = 1;
};

}  // namespace sm::shell
