#pragma once
// What the command line asks for.

#include <filesystem>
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

// What a launch asks for: to run (or show the running program), to be told
// something and end, or one thing done by the program already running.
struct LaunchRequest {
  enum class Kind { Run, Help, Version, Refused, Show, PauseHour, Resume, Quit };
  Kind kind = Kind::Run;
  std::string error;  // Refused: what was wrong, for the person
};

// Reads the arguments after the program path. Unknown options, stray words
// and two commands at once are refused.
LaunchRequest readLaunch(const std::vector<std::string>& args);

// The commands that only the running program carries out.
bool forRunningProgram(LaunchRequest::Kind kind);

// The files and folders this program keeps for the person.
struct WhereThingsAre {
  std::filesystem::path settings;    // the backend settings file
  std::filesystem::path data;        // the device's copy and this machine's flags
  std::filesystem::path loginStart;  // the login-start entry
};

std::string helpText(const WhereThingsAre& where);
std::string versionText();

}  // namespace sm::app
