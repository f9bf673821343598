#pragma once
// What the desktop can tell about where the person is: how long since the
// last keyboard or pointer input, whether the screen is locked, and whether
// something says "not now" (a call, a full-screen window, do not disturb).
//
// Each signal is optional. A desktop or service that cannot answer leaves its
// signal absent (reported as false), never as an error or a busy state.
// Reports arrive on the main loop; nothing here blocks it.

#include <cstdint>
#include <functional>
#include <memory>

namespace sm::platform {

struct Presence {
  bool idle = false;           // no input for at least the idle threshold
  std::int64_t idleSince = 0;  // wall-clock ms of the last input, while idle
  bool locked = false;
  bool inCall = false;      // a microphone or camera in use by another program
  bool fullScreen = false;  // the active window covers the screen
  bool doNotDisturb = false;
  friend bool operator==(const Presence&, const Presence&) = default;
};

struct PresenceOptions {
  std::int64_t idleThresholdMs = 120000;
  // How often the input idle time is read while the person is away; while
  // they work, once the threshold could first be reached.
  std::int64_t pollMs = 5000;
};

class PresenceSignals {
 public:
  virtual ~PresenceSignals() = default;
  // Starts watching; `changed` gets every new state after the first one,
  // which it gets too once the sources answered.
  virtual void start(std::function<void(const Presence&)> changed) = 0;
  virtual const Presence& current() const = 0;
  // False where no program can learn that a window is full screen (a
  // Wayland session): the settings say so next to the switch.
  virtual bool canSeeFullScreen() const = 0;
};

// This platform's signals. Reads SHELF_MATES_IDLE_THRESHOLD_MS and
// SHELF_MATES_PRESENCE_POLL_MS over the options (tests run in seconds).
std::unique_ptr<PresenceSignals> createPresenceSignals(PresenceOptions options = {});

}  // namespace sm::platform
