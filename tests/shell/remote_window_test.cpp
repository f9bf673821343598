// The window process must be the program's own build: it says its version
// first, and one that is gone, says another or says none is not used.

#include "shell/gtk/remote_window.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/glib_event_loop.h"

namespace sm::shell {
namespace {

template <class Done>
void spin(Done done) {
  for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
}

// A stand-in window process: writes `frames` on its link, then keeps the
// link open until the program closes it.
std::vector<std::string> windowProcess(const std::vector<std::string>& frames) {
  std::string script;
  for (const auto& f : frames) script += "f='" + f + "'; printf '%d\\n%s' \"${#f}\" \"$f\" >&3; ";
  script += "exec cat <&3 >/dev/null";
  return {"/bin/sh", "-c", script};
}

struct Seen {
  int outdated = 0;
  std::vector<std::string> pageMessages;
};

TEST(RemoteWindow, OnlyAWindowProcessOfTheSameVersionIsUsed) {
  const struct {
    const char* name;
    std::vector<std::string> command;
    bool outdated;
  } cases[] = {
      {"same version", windowProcess({R"({"e":"hello","version":"1.2.3"})", R"(p{"t":"ready"})"}),
       false},
      {"another version",
       windowProcess({R"({"e":"hello","version":"1.2.4"})", R"(p{"t":"ready"})"}), true},
      {"too old to say", windowProcess({R"({"e":"loading"})", R"(p{"t":"ready"})"}), true},
      {"gone", {"/nonexistent/shelf-mates-window"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GlibEventLoop loop;
    Seen run;
    RemoteWindow window(
        RemoteWindowConfig{
            .command = c.command,
            .environment = {"PATH=/usr/bin:/bin"},
            .onPageMessage = [&](const std::string& m) { run.pageMessages.push_back(m); },
            .version = "1.2.3",
            .onOutdated = [&] { ++run.outdated; }},
        loop);
    window.show();
    spin([&] { return run.outdated > 0 || !run.pageMessages.empty(); });
    if (!c.outdated) {
      EXPECT_EQ(run.pageMessages, std::vector<std::string>{R"({"t":"ready"})"});
      EXPECT_EQ(run.outdated, 0);
      EXPECT_TRUE(window.running());
      continue;
    }
    EXPECT_EQ(run.outdated, 1);
    EXPECT_TRUE(run.pageMessages.empty());  // its page never reaches the program
    spin([&] { return !window.running(); });
    EXPECT_FALSE(window.running());
    EXPECT_TRUE(window.outdated());
    // Not started again, whatever asks for the window.
    EXPECT_FALSE(window.show());
    EXPECT_FALSE(window.running());
  }
}

}  // namespace
}  // namespace sm::shell
