#pragma once
// Hooks that let a test drive the real program without waiting on the clock.
// They exist only in a program started with SHELF_MATES_TEST_HOOKS=1; a
// program started without it ignores them, with a warning.

#include <string>
#include <vector>

namespace sm::app {

inline constexpr const char* kTestHooksVariable = "SHELF_MATES_TEST_HOOKS";
// A second launch with --test-pop-up=<buddy id> makes that buddy due now.
inline constexpr const char* kTestPopUpFlag = "--test-pop-up=";

// The variable's value turns the hooks on only when it is exactly "1".
bool testHooksOn(const char* variable);

struct TestPopUp {
  bool asked = false;   // a --test-pop-up argument came (the program path aside)
  std::string buddy;    // the catalogue buddy to make due; empty when refused
  std::string warning;  // why it is refused, for the log
};

// What a second launch's arguments ask of a running program whose hooks are
// on or off.
TestPopUp testPopUpFrom(const std::vector<std::string>& args, bool hooksOn);

}  // namespace sm::app
