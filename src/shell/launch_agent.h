#pragma once
// Login start on macOS: a per-user launch agent,
// ~/Library/LaunchAgents/<app-id>.plist. Portable so that it is tested on
// every platform; only the macOS host uses it.

#include <filesystem>

#include "shell/autostart.h"
#include "shell/xdg_autostart.h"

namespace sm::shell {

std::string launchAgentPlist(const LaunchCommand& command);

class LaunchAgent : public Autostart {
 public:
  LaunchAgent(const std::filesystem::path& home, LaunchCommand command);
  const std::filesystem::path& plistPath() const { return path_; }
  bool isEnabled() override;
  void enable() override;
  void disable() override;

 private:
  std::filesystem::path path_;
  LaunchCommand command_;
};

}  // namespace sm::shell
