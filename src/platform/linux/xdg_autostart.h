#pragma once
// Login start on Linux desktops: an XDG autostart entry,
// <config>/autostart/<app-id>.desktop.

#include <filesystem>
#include <string>

#include "platform/autostart.h"

namespace sm::platform {

// The entry's text; Exec quoted and escaped as the Desktop Entry format asks.
std::string desktopEntryText(const LaunchCommand& command);
// The program an entry's Exec line starts (its first argument, unquoted and
// unescaped); empty when the entry has none.
std::string entryProgram(const std::string& entryText);

class XdgAutostart : public Autostart {
 public:
  XdgAutostart(std::filesystem::path configHome, LaunchCommand command);
  const std::filesystem::path& entryPath() const { return path_; }
  std::filesystem::path location() const override { return path_; }

  // Enabled when the entry exists, is not switched off in it (desktops
  // switch entries off with Hidden=true or X-GNOME-Autostart-enabled=false)
  // and starts this program, which is there.
  bool isEnabled() override;
  bool stale() override;
  void refresh() override;
  void enable() override;
  void disable() override;

 private:
  enum class State { Off, On, Stale };
  State state();

  std::filesystem::path path_;
  LaunchCommand command_;
};

}  // namespace sm::platform
