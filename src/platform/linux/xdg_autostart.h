#pragma once
// Login start on Linux desktops: an XDG autostart entry,
// <config>/autostart/<app-id>.desktop.

#include <filesystem>
#include <string>

#include "platform/autostart.h"

namespace sm::platform {

// The entry's text; Exec quoted and escaped as the Desktop Entry format asks.
std::string desktopEntryText(const LaunchCommand& command);

class XdgAutostart : public Autostart {
 public:
  XdgAutostart(std::filesystem::path configHome, LaunchCommand command);
  const std::filesystem::path& entryPath() const { return path_; }

  // Enabled when the entry exists and is not switched off in it (desktops
  // switch entries off with Hidden=true or X-GNOME-Autostart-enabled=false).
  bool isEnabled() override;
  void enable() override;
  void disable() override;

 private:
  std::filesystem::path path_;
  LaunchCommand command_;
};

}  // namespace sm::platform
