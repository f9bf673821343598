// The camera signal against a real process holding a device node open: a
// folder of our own stands in for /dev, with an ordinary file as the node.
#include "platform/linux/camera_watch.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace sm::platform::linux_host {
namespace {

namespace fs = std::filesystem;

// Runs the main loop until `done` or five seconds have passed.
bool spinUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE), g_usleep(10000);
  return done();
}

// A child process that holds `path` open until it is ended.
pid_t holdOpen(const fs::path& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (open(path.c_str(), O_RDONLY) < 0) _exit(1);
    pause();
    _exit(0);
  }
  return pid;
}

void end(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

class CameraWatchTest : public testing::Test {
 protected:
  void SetUp() override {
    devices_ = fs::temp_directory_path() / ("shelf-camera-" + std::to_string(getpid()));
    fs::create_directories(devices_);
    std::ofstream(devices_ / "video0").put('\0');
  }
  void TearDown() override { fs::remove_all(devices_); }

  fs::path devices_;
};

TEST_F(CameraWatchTest, AnotherProcessOpeningAndClosingTheCameraIsNoticed) {
  std::vector<bool> seen;
  auto watch = CameraWatch::start([&](bool on) { seen.push_back(on); }, devices_.string());
  ASSERT_NE(watch, nullptr);

  const pid_t holder = holdOpen(devices_ / "video0");
  EXPECT_TRUE(spinUntil([&] { return seen == std::vector<bool>{true}; }))
      << "the camera held open was not reported";
  end(holder);
  EXPECT_TRUE(spinUntil([&] {
    return seen == std::vector<bool>{true, false};
  })) << "the camera let go was not reported";
}

TEST_F(CameraWatchTest, ACameraPluggedInAfterStartIsWatched) {
  fs::remove(devices_ / "video0");
  std::vector<bool> seen;
  auto watch = CameraWatch::start([&](bool on) { seen.push_back(on); }, devices_.string());
  ASSERT_NE(watch, nullptr);

  std::ofstream(devices_ / "video2").put('\0');
  const pid_t holder = holdOpen(devices_ / "video2");
  EXPECT_TRUE(spinUntil([&] { return seen == std::vector<bool>{true}; }))
      << "the camera plugged in after start was not watched";
  // Only the new node's own watch sees it closed.
  end(holder);
  EXPECT_TRUE(spinUntil([&] {
    return seen == std::vector<bool>{true, false};
  })) << "the camera plugged in after start was not let go";
}

TEST_F(CameraWatchTest, OnlyOtherProcessesCount) {
  const int mine = open((devices_ / "video0").c_str(), O_RDONLY);
  ASSERT_GE(mine, 0);
  EXPECT_FALSE(cameraHeldByOthers(devices_.string()));
  const pid_t holder = holdOpen(devices_ / "video0");
  EXPECT_TRUE(spinUntil([&] { return cameraHeldByOthers(devices_.string()); }));
  end(holder);
  close(mine);
}

}  // namespace
}  // namespace sm::platform::linux_host
