// Login start on Linux: the XDG autostart entry, its text and its life on
// disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/atomic_file.h"
#include "platform/linux/xdg_autostart.h"
#include "temp_dir.h"

namespace sm::platform {
namespace {

using test::TempDir;

LaunchCommand command(std::filesystem::path program) {
  return {"app.shelfmates.ShelfMates",
          "Shelf Mates",
          "Friendly reminders",
          std::move(program),
          {"--background"}};
}

std::string execLine(const std::string& entry) {
  const auto at = entry.find("\nExec=");
  return entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
}

TEST(DesktopEntry, ExecQuotesAndEscapesTheProgramPath) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/shelf-mates", "/usr/bin/shelf-mates --background"},
      {"/opt/Shelf Mates/shelf-mates", "\"/opt/Shelf Mates/shelf-mates\" --background"},
      // Quoting escapes ", `, $ and \ with a backslash; the string escapes
      // then double every backslash.
      {"/home/a\"b/x", "\"/home/a\\\\\"b/x\" --background"},
      {"/home/$USER/x", "\"/home/\\\\$USER/x\" --background"},
      {"/home/a\\b/x", "\"/home/a\\\\\\\\b/x\" --background"},
      {"/home/100%/x", "/home/100%%/x --background"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(execLine(desktopEntryText(command(c.path))), c.exec) << c.path;
}

TEST(DesktopEntry, NamesTheProgramAndStartsItInTheBackground) {
  const std::string entry = desktopEntryText(command("/usr/bin/shelf-mates"));
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(entry.find("\nName=Shelf Mates\n"), std::string::npos);
  EXPECT_NE(entry.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
}

TEST(XdgAutostart, EnableWritesTheEntryDisableRemovesIt) {
  TempDir config;
  XdgAutostart autostart(config.path(), command("/usr/bin/shelf-mates"));
  EXPECT_EQ(autostart.entryPath(), config.path() / "autostart/app.shelfmates.ShelfMates.desktop");
  EXPECT_FALSE(autostart.isEnabled());
  autostart.enable();
  EXPECT_TRUE(autostart.isEnabled());
  EXPECT_EQ(readWholeFile(autostart.entryPath()),
            desktopEntryText(command("/usr/bin/shelf-mates")));
  autostart.disable();
  EXPECT_FALSE(autostart.isEnabled());
  EXPECT_FALSE(std::filesystem::exists(autostart.entryPath()));
  autostart.disable();  // already off
}

TEST(XdgAutostart, AnEntryTheDesktopSwitchedOffCountsAsOff) {
  for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    TempDir config;
    XdgAutostart autostart(config.path(), command("/usr/bin/shelf-mates"));
    writeFileAtomically(autostart.entryPath(),
                        "[Desktop Entry]\nExec=x\n" + std::string(line) + "\n");
    EXPECT_FALSE(autostart.isEnabled()) << line;
    autostart.enable();
    EXPECT_TRUE(autostart.isEnabled()) << line;
  }
}

TEST(XdgAutostart, AnUnwritableFolderFails) {
  TempDir config;
  std::ofstream(config.path() / "autostart") << "a file where the folder should be";
  XdgAutostart autostart(config.path(), command("/usr/bin/shelf-mates"));
  EXPECT_THROW(autostart.enable(), std::runtime_error);
}

}  // namespace
}  // namespace sm::platform
