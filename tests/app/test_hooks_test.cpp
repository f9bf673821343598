/*
 * Checks two helpers. testHooksOn turns hooks on only for the exact value "1", with null meaning
 * an unset variable. testPopUpFrom reads a single --test-pop-up=NAME argument from the arguments
 * after the program path. It reports whether a pop-up was asked for, which buddy was named
 * (matched case-sensitively), and a warning when hooks are off or no buddy has that name.
 */
#include "app/test_hooks.h"

#include <gtest/gtest.h>

namespace sm::app {
namespace {

TEST(TestHooks, OnOnlyForExactlyOne) {
  EXPECT_TRUE(testHooksOn("1"));
  // Leading spaces, repeated digits and other words that usually mean true all leave the hooks
  // off.
  for (const char* off : {(const char*)nullptr, "", "0", "true", "yes", " 1", "11"})
    EXPECT_FALSE(testHooksOn(off)) << (off ? off : "(unset)");
}

TEST(TestHooks, ASecondLaunchAsksForABuddyOnlyFromARunningProgramWithHooks) {
  using Args = std::vector<std::string>;
  // Each row gives the argument list (the first entry is always the program path and is skipped),
  // whether hooks are on, and the outcome. The space-separated form "--test-pop-up water" is not
  // recognised at all.
  const struct {
    Args args;
    bool hooks;
    bool asked;
    std::string buddy;
    std::string warning;  // a part of it
  } cases[] = {
      {{"shelf-mates"}, true, false, "", ""},
      {{"shelf-mates", "--background"}, true, false, "", ""},
      {{"shelf-mates", "--test-pop-up=water"}, true, true, "water", ""},
      {{"shelf-mates", "--background", "--test-pop-up=clock"}, true, true, "clock", ""},
      {{"shelf-mates", "--test-pop-up=water"}, false, true, "", "SHELF_MATES_TEST_HOOKS=1"},
      {{"shelf-mates", "--test-pop-up=memo"}, true, true, "", "no buddy \"memo\""},
      {{"shelf-mates", "--test-pop-up=Water"}, true, true, "", "no buddy"},
      {{"shelf-mates", "--test-pop-up="}, true, true, "", "no buddy \"\""},
      {{"shelf-mates", "--test-pop-up", "water"}, true, false, "", ""},
      {{"--test-pop-up=water"}, true, false, "", ""},  // the program path is not an argument
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    const TestPopUp r = testPopUpFrom(c.args, c.hooks);
    EXPECT_EQ(r.asked, c.asked) << joined;
    EXPECT_EQ(r.buddy, c.buddy) << joined;
    // An empty expected warning is found at position 0 in any text, so the next check separately
    // requires the warning to be empty exactly when none is expected.
    EXPECT_NE(r.warning.find(c.warning), std::string::npos) << joined << ": " << r.warning;
    EXPECT_EQ(r.warning.empty(), c.warning.empty()) << joined;
  }
}

}  // namespace
}  // namespace sm::app
