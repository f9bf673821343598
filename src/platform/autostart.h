#pragma once
// Login start: whether the program opens when the person logs in.
// Implementations touch the disk: call them off the main loop. Failures throw
// std::runtime_error.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sm::platform {

// The machine flag set once login start was first switched on here: later
// starts leave the person's choice alone.
inline constexpr const char* kAutostartSetKey = "shelf-mates-autostart-set";

// What login start runs.
struct LaunchCommand {
  std::string appId;  // reverse-domain identifier, names the entry
  std::string name;
  std::string comment;
  std::filesystem::path program;
  std::vector<std::string> args;
  std::string icon;  // a name in the icon theme
};

class Autostart {
 public:
  virtual ~Autostart() = default;
  // False where the program must never start at login (a development build
  // run from its build tree): then nothing is ever written.
  virtual bool available() const { return true; }
  // Where the login-start entry is kept, to tell the person; empty if nowhere.
  virtual std::filesystem::path location() const { return {}; }
  // On only when the entry starts this very program: one that starts
  // another copy, or a program that is gone, counts as off (and is stale).
  virtual bool isEnabled() = 0;
  // An entry is there but starts another copy or a program that is gone:
  // enabling writes it afresh for this one.
  virtual bool stale() { return false; }
  virtual void enable() = 0;
  virtual void disable() = 0;
  // An entry that is on but was written by an older version (no TryExec,
  // no Icon) is written afresh; one the person edited otherwise is kept.
  virtual void refresh() {}
};

// Login start for a program run from its build tree: always off, and
// switching it on fails, so the user's real login items never point into a
// build.
class NoAutostart : public Autostart {
 public:
  bool available() const override { return false; }
  bool isEnabled() override { return false; }
  void enable() override { throw std::runtime_error("login start is off for a development build"); }
  void disable() override {}
};

}  // namespace sm::platform
