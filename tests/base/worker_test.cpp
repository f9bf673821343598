#include "base/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "queue_dispatcher.h"

namespace sm {
namespace {

using test::QueueDispatcher;

// Runs posted work until `n` continuations have come back (or a second has
// gone by).
void drain(QueueDispatcher& main, const std::size_t& seen, std::size_t n) {
  for (int i = 0; i < 100 && seen < n; ++i) main.runPending(10);
}

TEST(Worker, JobsRunInOrderOffTheMainThreadAndTheirContinuationsOnIt) {
  QueueDispatcher main;
  Worker worker(main);
  const auto mainThread = std::this_thread::get_id();
  std::mutex mu;
  std::vector<std::string> jobs;   // written on the worker
  std::vector<std::string> thens;  // written on the main thread
  std::size_t seen = 0;
  for (std::string name : {"a", "throws", "b"}) {
    worker.run(
        [&, name] {
          EXPECT_NE(std::this_thread::get_id(), mainThread);
          {
            std::lock_guard lock(mu);
            jobs.push_back(name);
          }
          if (name == "throws") throw std::runtime_error("disk gone");
        },
        [&, name] {
          EXPECT_EQ(std::this_thread::get_id(), mainThread);
          thens.push_back(name);
          ++seen;
        });
  }
  drain(main, seen, 3);
  // A job that throws neither stops the worker nor loses its continuation.
  EXPECT_EQ(thens, (std::vector<std::string>{"a", "throws", "b"}));
  std::lock_guard lock(mu);
  EXPECT_EQ(jobs, thens);
}

TEST(Worker, AtExitDropsOrFinishesTheJobsStillWaiting) {
  struct Case {
    Worker::AtExit atExit;
    int expectRun;
  };
  for (const Case c : {Case{.atExit = Worker::AtExit::DropWaiting, .expectRun = 1},
                       Case{.atExit = Worker::AtExit::FinishWaiting, .expectRun = 3}}) {
    QueueDispatcher main;
    std::atomic<int> ran{0};
    std::promise<void> started, release;
    auto released = release.get_future().share();
    std::thread opener;
    {
      Worker worker(main, c.atExit);
      worker.run([&] {
        started.set_value();
        released.wait();
        ++ran;
      });
      worker.run([&] { ++ran; });
      worker.run([&] { ++ran; });
      started.get_future().wait();
      // Released once the destructor has (very likely) begun waiting.
      opener = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.set_value();
      });
    }
    opener.join();
    EXPECT_EQ(ran.load(), c.expectRun) << static_cast<int>(c.atExit);
  }
}

TEST(Worker, TheIdleChoreRunsInQuietSpellsOnlyWhileAskedFor) {
  QueueDispatcher main;
  Worker worker(main);
  std::atomic<bool> wanted{true};
  std::atomic<int> chores{0};
  worker.whenIdle({[&]() -> std::optional<std::chrono::milliseconds> {
                     if (!wanted) return std::nullopt;
                     return std::chrono::milliseconds(1);
                   },
                   [&] {
                     if (++chores >= 3) wanted = false;
                   }});
  worker.run([] {});  // the worker reads the chore's wait after each job
  for (int i = 0; i < 200 && chores < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(chores.load(), 3);
  // Not wanted any more: the worker waits for jobs alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(chores.load(), 3);
  std::promise<void> done;
  worker.run([&] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
}  // namespace sm
