// The Linux desktop's presence signals, gathered from whichever of X11, the
// Wayland compositor, D-Bus services, the Pulse server and the camera nodes
// this session has.

#include "platform/presence_signals.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lifetime.h"
#include "platform/linux/camera_watch.h"
#include "platform/linux/dbus_watch.h"
#include "platform/linux/microphone_watch.h"
#include "platform/linux/wayland_idle.h"
#include "platform/linux/x11_watch.h"

namespace sm::platform {
namespace {

using namespace linux_host;

constexpr std::int64_t kNoIdleSourceMs = 60000;
// A late or failed idle read is tried again after 1 s, then ever later
// (doubling, at most a minute); after this many in a row the idle time counts
// as unknown, and being idle no longer holds anything.
constexpr std::int64_t kRetryFirstMs = 1000;
constexpr int kFailuresBeforeUnknown = 3;

std::int64_t wallNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t envMs(const char* name, std::int64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long long n = std::strtoll(v, &end, 10);
  return end && *end == '\0' && n > 0 ? n : fallback;
}

// A Wayland compositor tells no client which window is full screen, and
// X11 calls there see only XWayland's windows and input.
bool waylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (type && std::strcmp(type, "wayland") == 0) || (wayland && *wayland);
}

class LinuxPresenceSignals final : public PresenceSignals {
 public:
  explicit LinuxPresenceSignals(PresenceOptions o) : options_(o), wayland_(waylandSession()) {}

  ~LinuxPresenceSignals() override {
    if (poll_) g_source_remove(poll_);
    alive_.end();
  }

  void start(std::function<void(const Presence&)> changed) override {
    changed_ = std::move(changed);
    if (!wayland_) x11_ = X11Watch::open();
    if (wayland_)
      waylandIdle_ = WaylandIdle::start(options_.idleThresholdMs, [this](bool idle) {
        idleFor(idle ? options_.idleThresholdMs : 0);
      });
    if (x11_) x11_->watchFullScreen([this](bool on) { set(&Presence::fullScreen, on); });
    dbus_ = DbusWatch::start({[this](bool on) { set(&Presence::locked, on); },
                              [this](bool on) { set(&Presence::doNotDisturb, on); }});
    microphone_ = MicrophoneWatch::start([this](bool on) {
      mic_ = on;
      set(&Presence::inCall, mic_ || camera_);
    });
    cameraWatch_ = CameraWatch::start([this](bool on) {
      camera_ = on;
      set(&Presence::inCall, mic_ || camera_);
    });
    if (!waylandIdle_) pollIdle();
  }

  const Presence& current() const override { return now_; }
  bool canSeeFullScreen() const override { return !wayland_; }

 private:
  void pollIdle() {
    poll_ = 0;
    auto alive = alive_.token();
    dbus_->askIdle([this, alive](DbusWatch::IdleReading r) {
      if (!alive) return;
      if (r.kind == DbusWatch::IdleReading::NoService && x11_)
        if (auto ms = x11_->idleMs()) r = {DbusWatch::IdleReading::Known, *ms};
      switch (r.kind) {
        case DbusWatch::IdleReading::Known:
          failures_ = 0;
          idleFor(r.ms);
          // While the person works nothing can change before the threshold
          // is reached; while away, the return is looked for at every poll.
          return pollAgainIn(now_.idle
                                 ? options_.pollMs
                                 : std::max(options_.idleThresholdMs - r.ms, options_.pollMs));
        case DbusWatch::IdleReading::Unreadable:
          if (++failures_ >= kFailuresBeforeUnknown) idleFor(0);
          return pollAgainIn(
              std::min(kRetryFirstMs << std::min(failures_ - 1, 6), kNoIdleSourceMs));
        case DbusWatch::IdleReading::NoService:
          idleFor(0);  // nobody knows: never away
          return pollAgainIn(kNoIdleSourceMs);
      }
    });
  }

  void pollAgainIn(std::int64_t ms) {
    poll_ = g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer self) -> gboolean {
          static_cast<LinuxPresenceSignals*>(self)->pollIdle();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void idleFor(std::int64_t ms) {
    Presence next = now_;
    next.idle = ms >= options_.idleThresholdMs;
    // The moment of the last input stays put while idle; polls only refine it.
    next.idleSince = next.idle ? (now_.idle ? now_.idleSince : wallNow() - ms) : 0;
    publish(next);
  }

  void set(bool Presence::*field, bool on) {
    Presence next = now_;
    next.*field = on;
    publish(next);
  }

  void publish(const Presence& next) {
    if (next == now_) return;
    now_ = next;
    if (changed_) changed_(now_);
  }

  PresenceOptions options_;
  bool wayland_;
  Presence now_;
  std::function<void(const Presence&)> changed_;
  std::unique_ptr<X11Watch> x11_;
  std::unique_ptr<DbusWatch> dbus_;
  std::unique_ptr<MicrophoneWatch> microphone_;
  std::unique_ptr<CameraWatch> cameraWatch_;
  std::unique_ptr<WaylandIdle> waylandIdle_;
  int failures_ = 0;  // idle reads in a row that came late or failed
  bool mic_ = false, camera_ = false;
  guint poll_ = 0;
  Lifetime alive_;
};

}  // namespace

std::unique_ptr<PresenceSignals> createPresenceSignals(PresenceOptions options) {
  options.idleThresholdMs = envMs("SHELF_MATES_IDLE_THRESHOLD_MS", options.idleThresholdMs);
  options.pollMs = envMs("SHELF_MATES_PRESENCE_POLL_MS", options.pollMs);
  return std::make_unique<LinuxPresenceSignals>(options);
}

}  // namespace sm::platform
