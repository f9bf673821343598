#pragma once
// The host's settings that the program and its window process share: the
// application's identity, the window "main" and how its page is served.

#include <filesystem>
#include <string>
#include <vector>

#include "shell/host.h"

namespace sm::app {

shell::HostConfig baseHostConfig(bool automation);

// The window process's program: next to this one (`executable`) in a build,
// under libexec once installed.
std::filesystem::path windowProgram(const std::filesystem::path& executable);
// True when this program runs from its build tree (the window process next
// to it), not from an installed copy.
bool runsFromBuildTree(const std::filesystem::path& executable);

// How long the window may stay hidden before its page is released:
// SHELF_MATES_RELEASE_PAGE_AFTER in seconds, else three minutes.
Millis releasePageAfter(const char* setting);

}  // namespace sm::app
