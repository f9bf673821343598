/*
 * Builds the host settings shared with the window process and finds the window program. The window
 * program sitting beside the executable marks a build tree; otherwise its path is
 * kWindowProgramFromBin joined to the executable's folder and normalised. releasePageAfter turns a
 * setting in seconds into milliseconds, with a default.
 */
#include "app/host_config.h"

#include <charconv>
#include <cstring>

#include "app/app_identity.h"
#include "app/page_files.h"
#include "base/log.h"

namespace sm::app {

shell::HostConfig baseHostConfig(bool automation) {
  shell::HostConfig config;
  config.appName = kProductName;
  config.version = kVersion;
  config.appId = kAppId;
  config.window.label = kMainWindow;
  config.window.title = kProductName;
  config.window.size = {kWindowWidth, kWindowHeight};
  config.window.minSize = {kWindowMinWidth, kWindowMinHeight};
  config.page.scheme = kPageScheme;
  config.page.authority = kPageAuthority;
  config.page.startPath = "/index.html";
  config.page.contentSecurityPolicy = kContentSecurityPolicy;
  config.page.developerTools = kDeveloperTools;
  config.page.consoleToStdout = kDeveloperTools;
  config.page.automation = automation;
  return config;
}

// With the error_code overload, a folder that cannot be read gives false instead of throwing, so
// it counts as an installed copy.
bool runsFromBuildTree(const std::filesystem::path& executable) {
  std::error_code error;
  return std::filesystem::exists(executable.parent_path() / kWindowProgram, error);
}

std::filesystem::path windowProgram(const std::filesystem::path& executable) {
  const std::filesystem::path dir = executable.parent_path();
  if (runsFromBuildTree(executable)) return dir / kWindowProgram;
  return (dir / kWindowProgramFromBin).lexically_normal();
}

Millis releasePageAfter(const char* setting) {
  constexpr Millis kDefault = 3 * 60 * 1000;
  if (setting == nullptr || setting[0] == '\0') return kDefault;
  long seconds = 0;
  const char* end = setting + std::strlen(setting);
  const auto [last, error] = std::from_chars(setting, end, seconds);
  // Only a whole number from one second to one day passes, and "90" gives 90000. "90s", "0" and
  // "-5" fall back to the default with a warning, while an empty or missing setting falls back
  // silently above.
  if (error != std::errc() || last != end || seconds < 1 || seconds > 24 * 60 * 60) {
    logWarning("SHELF_MATES_RELEASE_PAGE_AFTER is not a number of seconds (1-86400)");
    return kDefault;
  }
  return seconds * 1000;
}

}  // namespace sm::app
