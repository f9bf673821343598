// The machine-wide flags are shared by the main thread and the shell's
// worker: both at once must neither crash nor lose a write.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/session_ports.h"
#include "temp_dir.h"

namespace sm::app {
namespace {

TEST(MachineFlagsTest, TwoThreadsWritingAndReadingKeepEveryValue) {
  sm::test::TempDir dir;
  MachineFlags flags(dir.path());
  constexpr int kRounds = 1000;
  auto hammer = [&flags](const std::string& key) {
    for (int i = 0; i < kRounds; ++i) {
      std::string value = key + std::to_string(i);
      ASSERT_TRUE(flags.put(key, value));
      ASSERT_EQ(flags.get(key), value);
      flags.get("other");
    }
  };
  std::thread worker(hammer, "worker");
  hammer("main");
  worker.join();
  EXPECT_EQ(flags.get("main"), "main" + std::to_string(kRounds - 1));
  EXPECT_EQ(flags.get("worker"), "worker" + std::to_string(kRounds - 1));
}

}  // namespace
}  // namespace sm::app
