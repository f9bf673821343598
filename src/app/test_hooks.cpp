/*
 * Reads the test hooks' switch and a second launch's --test-pop-up argument, checking the named
 * buddy against the catalogue only when the hooks are on.
 */
#include "app/test_hooks.h"

#include <cstring>

#include "engine/catalogue.h"

namespace sm::app {

bool testHooksOn(const char* variable) {
  return variable != nullptr && std::strcmp(variable, "1") == 0;
}

TestPopUp testPopUpFrom(const std::vector<std::string>& args, bool hooksOn) {
  TestPopUp r;
  const std::string flag = kTestPopUpFlag;
  // Starts at 1 to skip the program path; only the first --test-pop-up argument counts, because
  // the loop returns on it.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind(flag, 0) != 0) continue;
    r.asked = true;
    const std::string id = args[i].substr(flag.size());
    if (!hooksOn)
      r.warning = std::string("--test-pop-up ignored: the program was not started with ") +
                  kTestHooksVariable + "=1";
    else if (findBuddy(id) == nullptr)
      r.warning = "--test-pop-up: no buddy \"" + id.substr(0, 40) +
                  "\" (stretch, water, eyes, posture or clock)";
    else
      r.buddy = id;
    return r;
  }
  return r;
}

}  // namespace sm::app
