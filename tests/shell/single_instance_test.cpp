// One running instance: handover of a second launch's arguments, recovery
// after a crash, and launches racing each other.

#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "temp_dir.h"

namespace sm::shell {
namespace {

// Collects handovers from the listener thread.
struct Inbox {
  // The mutex guards got, and the condition variable wakes waitFor each time a handover arrives.
  std::mutex m;
  std::condition_variable cv;
  std::vector<Handover> got;

  std::function<void(Handover)> handler() {
    return [this](Handover h) {
      std::lock_guard lock(m);
      got.push_back(std::move(h));
      cv.notify_all();
    };
  }
  // Blocks with no timeout until at least n handovers have arrived and returns a copy, so a
  // handover that never comes hangs the test.
  std::vector<Handover> waitFor(std::size_t n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return got.size() >= n; });
    return got;
  }
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  std::filesystem::path dir = tmp.path() / "app.shelfmates.ShelfMates";
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsItsArgumentsAndFolderToTheFirst) {
  auto first = SingleInstance::acquire(dir, {{"shelf-mates", "--background"}, "/home/a", ""});
  ASSERT_TRUE(first);
  Inbox inbox;
  first->onHandover(inbox.handler());

  const Handover second{
      {"/usr/bin/shelf-mates", "--background", "ünïcode arg", ""}, "/tmp/x y", "launcher-token_1"};
  // acquire returns null when another instance already holds the folder, after passing its
  // handover to that instance.
  EXPECT_EQ(SingleInstance::acquire(dir, second), nullptr);
  // The whole handover must arrive unchanged, including a non-ASCII argument, an empty argument
  // and a folder with a space.
  EXPECT_EQ(inbox.waitFor(1).at(0), second);
}

TEST_F(SingleInstanceTest, HandoversBeforeTheHandlerIsSetAreKept) {
  auto first = SingleInstance::acquire(dir, {{"a"}, "/", ""});
  ASSERT_TRUE(first);
  // This handover arrives before onHandover is set, so it must be kept and delivered once a
  // handler is attached.
  EXPECT_EQ(SingleInstance::acquire(dir, {{"b"}, "/", ""}), nullptr);
  Inbox inbox;
  first->onHandover(inbox.handler());
  EXPECT_EQ(inbox.waitFor(1).at(0).args, std::vector<std::string>{"b"});
}

TEST_F(SingleInstanceTest, TheNextInstanceStartsCleanlyAfterTheFirstEnds) {
  // reset destroys the first instance at once, so the next acquire finds the folder released.
  SingleInstance::acquire(dir, {{"a"}, "/", ""}).reset();
  auto next = SingleInstance::acquire(dir, {{"b"}, "/", ""});
  EXPECT_TRUE(next);
}

// A command for the running program (--pause) reaches it, and without one
// running nothing starts: the next launch still becomes the instance.
TEST_F(SingleInstanceTest, ACommandForTheRunningOneNeverBecomesTheInstance) {
  // With nothing running, tellRunning reports false and does not take the instance, as the acquire
  // after it shows.
  EXPECT_FALSE(SingleInstance::tellRunning(dir, {{"shelf-mates", "--pause"}, "/", ""}));
  auto first = SingleInstance::acquire(dir, {{"shelf-mates"}, "/", ""});
  ASSERT_TRUE(first);
  Inbox inbox;
  first->onHandover(inbox.handler());
  EXPECT_TRUE(SingleInstance::tellRunning(dir, {{"shelf-mates", "--pause"}, "/", ""}));
  EXPECT_EQ(inbox.waitFor(1).at(0).args, (std::vector<std::string>{"shelf-mates", "--pause"}));
  first.reset();
  EXPECT_FALSE(SingleInstance::tellRunning(dir, {{"shelf-mates", "--resume"}, "/", ""}));
}

TEST_F(SingleInstanceTest, AStaleSocketAndLockFromACrashAreReused) {
  // A crashed instance leaves its lock file and a socket file nobody listens on.
  ::mkdir(dir.c_str(), 0700);
  std::ofstream(dir / "instance.lock") << "";
  {
    // Binding creates the socket file, and closing without listen leaves a path on which
    // connections are refused, as after a crash.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir / "instance.sock").c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  auto first = SingleInstance::acquire(dir, {{"a"}, "/", ""});
  ASSERT_TRUE(first);
  Inbox inbox;
  first->onHandover(inbox.handler());
  EXPECT_EQ(SingleInstance::acquire(dir, {{"b"}, "/", ""}), nullptr);
  EXPECT_EQ(inbox.waitFor(1).size(), 1u);
}

TEST_F(SingleInstanceTest, AnInstanceKilledWithoutCleaningUpDoesNotBlockTheNext) {
  // The child acquires and leaves through _exit, so no destructor removes the socket or lock file;
  // exit status 0 tells the parent the acquire succeeded.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = SingleInstance::acquire(dir, {{"crashing"}, "/", ""});
    ::_exit(held ? 0 : 1);  // no destructor runs: socket and lock files stay
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(std::filesystem::exists(dir / "instance.sock"));
  EXPECT_TRUE(SingleInstance::acquire(dir, {{"next"}, "/", ""}));
}

TEST_F(SingleInstanceTest, OfManyLaunchesAtOnceExactlyOneRunsAndTheRestHandOver) {
  constexpr int kLaunches = 12;
  std::vector<std::unique_ptr<SingleInstance>> results(kLaunches);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kLaunches; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      results[i] = SingleInstance::acquire(dir, {{"launch " + std::to_string(i)}, "/", ""});
    });
  }
  // The one that runs takes handovers as soon as it exists.
  Inbox inbox;
  go = true;
  std::unique_ptr<SingleInstance>* primary = nullptr;
  // Polls for the one non-null result so the handler is attached while other launches may still be
  // handing over.
  while (primary == nullptr) {
    for (auto& r : results)
      if (r) primary = &r;
    std::this_thread::yield();
  }
  (*primary)->onHandover(inbox.handler());
  for (auto& t : threads) t.join();
  // Exactly one of the twelve launches may hold the instance, and the other eleven must each hand
  // over.
  EXPECT_EQ(std::count_if(results.begin(), results.end(), [](auto& r) { return r != nullptr; }), 1);
  EXPECT_EQ(inbox.waitFor(kLaunches - 1).size(), static_cast<std::size_t>(kLaunches - 1));
}

TEST_F(SingleInstanceTest, AFolderOthersCanReachIsRefused) {
  ::mkdir(dir.c_str(), 0755);
  ::chmod(dir.c_str(), 0755);
  // A folder that other users can read and enter must make acquire throw instead of serving.
  EXPECT_THROW(SingleInstance::acquire(dir, {{"a"}, "/", ""}), std::runtime_error);
}

}  // namespace
}  // namespace sm::shell
