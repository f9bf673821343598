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
  return {"app.shelfmates.ShelfMates", "Shelf Mates",    "Friendly reminders",
          std::move(program),          {"--background"}, "app.shelfmates.ShelfMates"};
}

// An executable file standing in for an installed copy of the program.
std::filesystem::path program(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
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
  for (const auto& c : cases) {
    const std::string entry = desktopEntryText(command(c.path));
    EXPECT_EQ(execLine(entry), c.exec) << c.path;
    EXPECT_EQ(entryProgram(entry), c.path);  // and read back
  }
}

TEST(DesktopEntry, NamesTheProgramAndStartsItInTheBackground) {
  const std::string entry = desktopEntryText(command("/usr/bin/shelf-mates"));
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(entry.find("\nName=Shelf Mates\n"), std::string::npos);
  EXPECT_NE(entry.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
  // Skipped by the desktop once the program is gone; drawn with the app's icon.
  EXPECT_NE(entry.find("\nTryExec=/usr/bin/shelf-mates\n"), std::string::npos);
  EXPECT_NE(entry.find("\nIcon=app.shelfmates.ShelfMates\n"), std::string::npos);
}

TEST(XdgAutostart, EnableWritesTheEntryDisableRemovesIt) {
  TempDir config;
  const auto self = program(config.path() / "bin/shelf-mates");
  XdgAutostart autostart(config.path(), command(self));
  EXPECT_EQ(autostart.entryPath(), config.path() / "autostart/app.shelfmates.ShelfMates.desktop");
  EXPECT_FALSE(autostart.isEnabled());
  autostart.enable();
  EXPECT_TRUE(autostart.isEnabled());
  EXPECT_EQ(readWholeFile(autostart.entryPath()), desktopEntryText(command(self)));
  autostart.disable();
  EXPECT_FALSE(autostart.isEnabled());
  EXPECT_FALSE(std::filesystem::exists(autostart.entryPath()));
  autostart.disable();  // already off
}

TEST(XdgAutostart, AnEntryTheDesktopSwitchedOffCountsAsOff) {
  for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    TempDir config;
    XdgAutostart autostart(config.path(), command(program(config.path() / "bin/shelf-mates")));
    writeFileAtomically(autostart.entryPath(),
                        "[Desktop Entry]\nExec=x\n" + std::string(line) + "\n");
    EXPECT_FALSE(autostart.isEnabled()) << line;
    autostart.enable();
    EXPECT_TRUE(autostart.isEnabled()) << line;
  }
}

// Installed from the .deb, removed, installed again under ~/.local: the old
// entry still starts /usr/bin/shelf-mates. An entry for another copy, or for
// a program that is gone, is off and stale, and enabling makes it this one's.
TEST(XdgAutostart, AnEntryForAnotherCopyOrAGoneProgramCountsAsOff) {
  TempDir dir;
  const auto self = program(dir.path() / "home/.local/bin/shelf-mates");
  const auto other = program(dir.path() / "opt/bin/shelf-mates");
  const struct {
    std::filesystem::path entryFor;
    bool on, stale;
  } cases[] = {
      {self, true, false},
      {other, false, true},
      {dir.path() / "usr/bin/shelf-mates", false, true},  // removed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entryFor.string());
    TempDir config;
    XdgAutostart autostart(config.path(), command(self));
    writeFileAtomically(autostart.entryPath(), desktopEntryText(command(c.entryFor)));
    EXPECT_EQ(autostart.isEnabled(), c.on);
    EXPECT_EQ(autostart.stale(), c.stale);
    autostart.enable();
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_FALSE(autostart.stale());
    EXPECT_EQ(entryProgram(*readWholeFile(autostart.entryPath())), self.string());
  }
}

// An entry from before TryExec and Icon is written afresh; one the person
// changed in other ways (a delay) is left as it is.
TEST(XdgAutostart, AnOlderEntryIsRefreshedAnEditedOneKept) {
  TempDir config;
  const auto self = program(config.path() / "bin/shelf-mates");
  XdgAutostart autostart(config.path(), command(self));
  const std::string older =
      "[Desktop Entry]\nType=Application\nName=Shelf Mates\nExec=" + self.string() +
      " --background\nX-GNOME-Autostart-enabled=true\n";
  writeFileAtomically(autostart.entryPath(), older);
  autostart.refresh();
  EXPECT_EQ(readWholeFile(autostart.entryPath()), desktopEntryText(command(self)));
  const std::string edited = desktopEntryText(command(self)) + "X-GNOME-Autostart-Delay=30\n";
  writeFileAtomically(autostart.entryPath(), edited);
  autostart.refresh();
  EXPECT_EQ(readWholeFile(autostart.entryPath()), edited);
}

TEST(XdgAutostart, AnUnwritableFolderFails) {
  TempDir config;
  std::ofstream(config.path() / "autostart") << "a file where the folder should be";
  XdgAutostart autostart(config.path(), command("/usr/bin/shelf-mates"));
  EXPECT_THROW(autostart.enable(), std::runtime_error);
}

}  // namespace
}  // namespace sm::platform
