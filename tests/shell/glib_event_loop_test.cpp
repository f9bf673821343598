// The engine's timers on the GLib main loop.

#include "shell/gtk/glib_event_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace sm::shell {
namespace {

// Runs the default main context until `done` or a generous bound of
// iterations; the bound only stops a broken loop from hanging the suite.
template <class Done>
void spin(Done done) {
  for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
}

TEST(GlibEventLoop, TimersFireInOrderAndATimerMayCancelItself) {
  GlibEventLoop loop;
  std::vector<std::string> fired;
  int ticks = 0;
  EventLoop::TimerId every = 0;
  every = loop.every(1, [&] {
    fired.push_back("tick");
    if (++ticks == 3) loop.cancel(every);
  });
  loop.after(30, [&] { fired.push_back("later"); });
  const auto cancelled = loop.after(5, [&] { fired.push_back("cancelled"); });
  loop.cancel(cancelled);
  spin([&] { return fired.size() >= 4; });
  EXPECT_EQ(fired, (std::vector<std::string>{"tick", "tick", "tick", "later"}));
}

TEST(GlibEventLoop, PostRunsOnTheLoopInOrderFromAnyThread) {
  GlibEventLoop loop;
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) loop.post([&order, i] { order.push_back(i); });
  });
  worker.join();
  EXPECT_TRUE(order.empty());  // nothing runs until the loop does
  spin([&] { return order.size() == 5; });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace sm::shell
