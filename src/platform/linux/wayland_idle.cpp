/*
 * Watches input idle on a Wayland compositor, which sends idle and resume events instead of being
 * polled. start connects to the display. begin binds the first seat and any idle manager the
 * registry lists, preferring ext-idle-notify-v1 over org_kde_kwin_idle, and asks for one
 * notification with the threshold as its timeout. A GLib fd source then dispatches compositor
 * events on the main loop. The listeners of both protocols funnel into report, which passes only
 * changes to the callback.
 */
#include "platform/linux/wayland_idle.h"

#include <glib-unix.h>
#include <glib.h>
#include <wayland-client.h>

#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

namespace sm::platform::linux_host {
namespace {

class WaylandIdleWatch final : public WaylandIdle {
 public:
  WaylandIdleWatch(wl_display* display, std::function<void(bool)> changed)
      : display_(display), changed_(std::move(changed)) {}

  // Releases each object before the global it came from and disconnects last. A pointer stays null
  // when begin never reached it, so a watch dropped after a failed begin still closes the display.
  ~WaylandIdleWatch() override {
    if (source_) g_source_remove(source_);
    if (extNotification_) ext_idle_notification_v1_destroy(extNotification_);
    if (kdeTimeout_) org_kde_kwin_idle_timeout_release(kdeTimeout_);
    if (extNotifier_) ext_idle_notifier_v1_destroy(extNotifier_);
    if (kdeIdle_) org_kde_kwin_idle_destroy(kdeIdle_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }

  // Binds what the compositor offers; false when it has no idle protocol.
  bool begin(std::int64_t thresholdMs) {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // The roundtrip waits until the compositor has sent its globals, so global has run for each
    // one before the seat and manager pointers are checked.
    if (wl_display_roundtrip(display_) < 0 || !seat_) return false;
    // Both requests take the timeout as an unsigned 32-bit count of milliseconds.
    const auto timeout = static_cast<std::uint32_t>(thresholdMs);
    // When the compositor offers both protocols, ext-idle-notify-v1 is used; protocol() reports
    // the same choice from the same pointer.
    if (extNotifier_) {
      extNotification_ = ext_idle_notifier_v1_get_idle_notification(extNotifier_, timeout, seat_);
      ext_idle_notification_v1_add_listener(extNotification_, &kExtNotification, this);
    } else if (kdeIdle_) {
      kdeTimeout_ = org_kde_kwin_idle_get_idle_timeout(kdeIdle_, seat_, timeout);
      org_kde_kwin_idle_timeout_add_listener(kdeTimeout_, &kKdeTimeout, this);
    } else {
      return false;
    }
    // The requests sit in the client's buffer until flushed, so the compositor would not see the
    // notification request until some later write.
    if (wl_display_flush(display_) < 0) return false;
    // Error and hang-up are watched as well, so a lost compositor also reaches readEvents, where
    // the failed dispatch ends the watch.
    source_ = g_unix_fd_add(
        wl_display_get_fd(display_), static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP),
        [](int, GIOCondition, gpointer self) -> gboolean {
          return static_cast<WaylandIdleWatch*>(self)->readEvents();
        },
        this);
    return true;
  }

  const char* protocol() const override {
    return extNotifier_ ? "ext-idle-notify-v1" : "org_kde_kwin_idle";
  }

 private:
  // Runs when the socket is readable: wl_display_dispatch reads the queued events and runs their
  // listeners, which may call report.
  gboolean readEvents() {
    if (wl_display_dispatch(display_) < 0) {
      // The compositor is gone: idle can no longer be read, so it holds nothing.
      source_ = 0;
      report(false);
      return G_SOURCE_REMOVE;
    }
    // Sends any requests a listener queued while its events were handled.
    wl_display_flush(display_);
    return G_SOURCE_CONTINUE;
  }

  // idle_ starts false, so a resume before any idle event, or a repeated idle event, never reaches
  // the callback.
  void report(bool idle) {
    if (idle == idle_) return;
    idle_ = idle;
    changed_(idle);
  }

  // Binds version 1 of the first seat listed and of either idle manager; every other global is
  // ignored.
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t) {
    auto* self = static_cast<WaylandIdleWatch*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_)
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
      self->extNotifier_ = static_cast<ext_idle_notifier_v1*>(
          wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
      self->kdeIdle_ = static_cast<org_kde_kwin_idle*>(
          wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
  }
  // A global that leaves is ignored; the objects already bound stay until the destructor.
  static void globalRemove(void*, wl_registry*, std::uint32_t) {}
  // The listener tables are static and shared by all instances; each instance passes itself as the
  // data pointer.
  static constexpr wl_registry_listener kRegistry = {&global, &globalRemove};

  // Sent once the seat has had no input for the timeout; resumed follows at the next input.
  static void idled(void* data, ext_idle_notification_v1*) {
    static_cast<WaylandIdleWatch*>(data)->report(true);
  }
  static void resumed(void* data, ext_idle_notification_v1*) {
    static_cast<WaylandIdleWatch*>(data)->report(false);
  }
  static constexpr ext_idle_notification_v1_listener kExtNotification = {&idled, &resumed};

  // The KDE protocol sends the same pair of events for its timeout object.
  static void kdeIdle(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<WaylandIdleWatch*>(data)->report(true);
  }
  static void kdeResumed(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<WaylandIdleWatch*>(data)->report(false);
  }
  static constexpr org_kde_kwin_idle_timeout_listener kKdeTimeout = {&kdeIdle, &kdeResumed};

  wl_display* display_;
  std::function<void(bool)> changed_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* extNotifier_ = nullptr;
  org_kde_kwin_idle* kdeIdle_ = nullptr;
  ext_idle_notification_v1* extNotification_ = nullptr;
  org_kde_kwin_idle_timeout* kdeTimeout_ = nullptr;
  // GLib source id, or zero when none is attached. readEvents zeroes it as it returns
  // G_SOURCE_REMOVE, so the destructor does not remove the source a second time.
  guint source_ = 0;
  bool idle_ = false;
};

}  // namespace

// Null when wl_display_connect finds no display (with a null name it uses WAYLAND_DISPLAY or its
// default) or when begin fails. In that second case, dropping the watch disconnects the display.
std::unique_ptr<WaylandIdle> WaylandIdle::start(std::int64_t thresholdMs,
                                                std::function<void(bool)> changed) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return nullptr;
  auto watch = std::make_unique<WaylandIdleWatch>(display, std::move(changed));
  if (!watch->begin(thresholdMs)) return nullptr;
  return watch;
}

}  // namespace sm::platform::linux_host
