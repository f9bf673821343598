/*
 * Checks the two launch-mode predicates. startsInBackground is true only when some argument equals
 * "--background" exactly, the program path included. automationRequested needs "--automation"
 * after the program path plus a non-empty driver address.
 */
#include "app/launch_args.h"

#include <gtest/gtest.h>

namespace sm::app {
namespace {

TEST(LaunchArgs, BackgroundOnlyForTheWholeExactArgumentAnywhere) {
  using Args = std::vector<std::string>;
  const struct {
    Args args;
    bool background;
  } cases[] = {
      {{"shelf-mates"}, false},
      {{"shelf-mates", "--background"}, true},
      {{"shelf-mates", "--automation", "--background"}, true},
      {{"shelf-mates", "--background=yes"}, false},
      {{"shelf-mates", "--Background"}, false},
      {{"shelf-mates", "-background"}, false},
      {{"shelf-mates", " --background"}, false},
      {{"--background"}, true},  // the program path is compared too
  };
  for (const auto& c : cases) {
    std::string joined;
    // Brackets each argument so a failure message shows leading spaces, as in " --background".
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(startsInBackground(c.args), c.background) << joined;
  }
}

TEST(LaunchArgs, AutomationNeedsTheFlagAndALaunchingDriver) {
  const std::vector<std::string> flagged = {"shelf-mates", "--automation"};
  EXPECT_TRUE(automationRequested(flagged, "127.0.0.1:4444"));
  EXPECT_FALSE(automationRequested(flagged, nullptr));
  EXPECT_FALSE(automationRequested(flagged, ""));
  EXPECT_FALSE(automationRequested({"shelf-mates"}, "127.0.0.1:4444"));
  // Unlike "--background", an "--automation" in the program-path slot does not count.
  EXPECT_FALSE(automationRequested({"--automation"}, "127.0.0.1:4444"));
}

}  // namespace
}  // namespace sm::app
