#pragma once
// What the command line asks for.

#include <string>
#include <vector>

namespace sm::app {

inline constexpr const char* kBackgroundFlag = "--background";
inline constexpr const char* kAutomationFlag = "--automation";

// Every argument, the program path included, compared whole and exactly.
bool startsInBackground(const std::vector<std::string>& args);

// WebDriver automation: only with "--automation" and only when a WebDriver
// launched the program (it hands the program the address of its inspector
// connection in WEBKIT_INSPECTOR_SERVER).
bool automationRequested(const std::vector<std::string>& args, const char* inspectorServer);

}  // namespace sm::app
