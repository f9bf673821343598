#pragma once
// One line per event on standard error. Debug lines show only when
// SHELF_MATES_LOG=debug, which the end-to-end tests set to follow start-up.

#include <string_view>

namespace sm::shell {

void logWarning(std::string_view text);
// What the person may want to know but is no fault (no sound server).
void logInfo(std::string_view text);
void logDebug(std::string_view text);

}  // namespace sm::shell
