// The person's folders on Linux: the XDG variables when absolute, else under
// the home folder, which is $HOME when absolute, else the passwd entry's.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/xdg_folders.h"

namespace sm::platform {
namespace {

// The six variables each case starts from. All are saved and unset before a case's own values go
// in, so a value set outside the test, such as XDG_CACHE_HOME, cannot leak into a case that leaves
// it out.
constexpr const char* kVariables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                      "XDG_STATE_HOME", "XDG_CACHE_HOME",  "XDG_RUNTIME_DIR"};

using Variables = std::vector<std::pair<const char*, const char*>>;

// Sets the variables of one case, unsets the others, and puts all back after.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const Variables& values) {
    for (const char* name : kVariables) {
      const char* v = std::getenv(name);
      // An unset variable is saved as nullopt, so the destructor unsets it again rather than
      // setting it to an empty string.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    // An entry with a null value is skipped, so that variable stays unset.
    for (const auto& [name, value] : values)
      if (value) setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The folder expected when HOME is missing or relative: the running user's passwd entry.
std::string passwdHome() { return ::getpwuid(::getuid())->pw_dir; }

TEST(UserFolders, XdgVariablesWhenAbsoluteElseUnderTheHomeFolder) {
  const std::string pw = passwdHome();
  // Each case pairs an environment with the four folders it must give. In "relative HOME", HOME is
  // ignored and the passwd folder is used, but the absolute XDG_CACHE_HOME "/k" is still taken.
  const struct {
    const char* what;
    Variables env;
    std::string config, data, state, cache;
  } cases[] = {
      {"all set",
       {{"HOME", "/home/a"},
        {"XDG_CONFIG_HOME", "/c"},
        {"XDG_DATA_HOME", "/d"},
        {"XDG_STATE_HOME", "/s"},
        {"XDG_CACHE_HOME", "/k"}},
       "/c",
       "/d",
       "/s",
       "/k"},
      {"only HOME",
       {{"HOME", "/home/a"}},
       "/home/a/.config",
       "/home/a/.local/share",
       "/home/a/.local/state",
       "/home/a/.cache"},
      {"relative values count as unset",
       {{"HOME", "/home/a"}, {"XDG_CONFIG_HOME", "conf"}, {"XDG_DATA_HOME", ""}},
       "/home/a/.config",
       "/home/a/.local/share",
       "/home/a/.local/state",
       "/home/a/.cache"},
      {"no HOME", {}, pw + "/.config", pw + "/.local/share", pw + "/.local/state", pw + "/.cache"},
      {"relative HOME",
       {{"HOME", "home"}, {"XDG_CACHE_HOME", "/k"}},
       pw + "/.config",
       pw + "/.local/share",
       pw + "/.local/state",
       "/k"},
  };
  for (const auto& c : cases) {
    // This is built anew on each pass, so one case's variables are put back before the next case
    // sets its own.
    ScopedEnvironment env(c.env);
    const UserFolders f = xdgFolders();
    EXPECT_EQ(f.config, c.config) << c.what;
    EXPECT_EQ(f.data, c.data) << c.what;
    EXPECT_EQ(f.state, c.state) << c.what;
    EXPECT_EQ(f.cache, c.cache) << c.what;
  }
}

TEST(UserFolders, RuntimeFolderFallsBackToAPerUserTemporaryFolder) {
  {
    ScopedEnvironment env(Variables{{"XDG_RUNTIME_DIR", "/run/user/1000"}});
    EXPECT_EQ(xdgRuntimeFolder("app.x"), "/run/user/1000/app.x");
  }
  // "run" is relative, so it counts as unset. With a uid of 1000, the folder is "app.x-1000" under
  // temp_directory_path().
  ScopedEnvironment env(Variables{{"XDG_RUNTIME_DIR", "run"}});
  EXPECT_EQ(xdgRuntimeFolder("app.x"),
            std::filesystem::temp_directory_path() / ("app.x-" + std::to_string(::getuid())));
}

TEST(UserFolders, TheExecutableIsThisTestProgram) {
  // This depends on the test binary being built under the name platform_tests.
  EXPECT_EQ(ownExecutable().filename(), "platform_tests");
}

}  // namespace
}  // namespace sm::platform
