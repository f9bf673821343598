// The chime against a real sound server the test starts (a null sink), and
// with none at all.

#include "shell/gtk/pulse_chime.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace sm::shell {
namespace {

using namespace std::chrono_literals;

// Returns everything the shell command writes to standard output; if popen fails the result is
// empty, which callers treat as absent or failed.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Polls condition every 20 ms until limit passes, then checks once more so a condition met right
// at the deadline still counts.
template <typename F>
bool within(std::chrono::milliseconds limit, F condition) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(20ms))
    if (condition()) return true;
  return condition();
}

// A PulseAudio server with one null sink on a private socket.
class SoundServer {
 public:
  SoundServer() : dir_(g_dir_make_tmp("chime-XXXXXX", nullptr)) {
    socket_ = std::string(dir_) + "/pulse";
    const std::string native =
        "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
    // -n skips the default startup script, so the server loads only the native protocol on the
    // private socket with anonymous access and one null sink; idle exit is turned off.
    const char* argv[] = {"pulseaudio",
                          "-n",
                          "--daemonize=no",
                          "--exit-idle-time=-1",
                          "--use-pid-file=no",
                          "--disallow-exit",
                          "-L",
                          native.c_str(),
                          "-L",
                          "module-null-sink sink_name=speakers",
                          nullptr};
    // If spawning fails pid_ stays 0, which up() reports as false and the destructor skips.
    g_spawn_async(
        nullptr, const_cast<char**>(argv), nullptr,
        GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, &pid_, nullptr);
    // Overwrites PULSE_SERVER so pactl and PulseChime in this process reach the private server.
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
  }
  ~SoundServer() {
    // Terminates the server and reaps it before the socket and directory are removed.
    if (pid_ > 0) kill(pid_, SIGTERM), waitpid(pid_, nullptr, 0);
    g_remove(socket_.c_str());
    g_rmdir(dir_);
    g_free(dir_);
  }
  bool up() {
    return pid_ > 0 && within(5s, [] {
             return run("pactl info 2>/dev/null").find("Server") != std::string::npos;
           });
  }

 private:
  char* dir_;
  std::string socket_;
  GPid pid_ = 0;
};

TEST(PulseChimeTest, ReachesTheSoundServerAsThisProgram) {
  if (run("command -v pulseaudio").empty()) GTEST_SKIP() << "pulseaudio is not installed";
  SoundServer server;
  ASSERT_TRUE(server.up());
  PulseChime chime("Chime Test");
  chime.play();
  // The chime's stream must appear under the application name given to its constructor.
  EXPECT_TRUE(within(3s, [] {
    return run("pactl list sink-inputs").find("application.name = \"Chime Test\"") !=
           std::string::npos;
  }));
}

TEST(PulseChimeTest, WithoutASoundServerStaysSilentWithOneLogLine) {
  // Points at a socket that cannot exist, so no connection succeeds.
  setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
  testing::internal::CaptureStderr();
  {
    PulseChime chime("Chime Test");
    chime.play();
    std::this_thread::sleep_for(300ms);
    chime.play();
    std::this_thread::sleep_for(300ms);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const auto first = err.find("no sound server");
  EXPECT_NE(first, std::string::npos) << err;
  // Two plays must log the message exactly once; a second occurrence after the first fails the
  // test.
  EXPECT_EQ(err.find("no sound server", first + 1), std::string::npos) << err;
}

}  // namespace
}  // namespace sm::shell
