#pragma once
// The engine's ShellBridge on a desktop host: the frameless panel, the compact
// pop-up window, the tray icon and its menu, login start and notifications.
// Everything runs on the main loop; disk and message-bus work goes through
// Background. Host failures are ignored (tray updates leave a warning).

#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/i18n.h"
#include "base/key_value_store.h"
#include "base/lifetime.h"
#include "base/worker.h"
#include "engine/ports.h"
#include "platform/alerts.h"
#include "platform/autostart.h"
#include "shell/geometry.h"
#include "shell/notifier.h"
#include "shell/page_view.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace sm::shell {

inline constexpr const char* kTrayIconId = "shelf-mates";

// The note under "Keep pop-ups in front of other windows", true for either
// state of the switch and for a desktop that cannot keep a window above
// (where it promises the notification only if a notification service answers).
std::string frontNoteText(bool front, bool keepsAbove, bool notifies = true);

// Puts the window out of the way as hiding would, but only where the tray can
// bring it back: without one it is minimised, so it stays reachable. Answers
// whether it was hidden.
bool putWindowAway(Window& window, const Tray& tray);

// Beside the Hide button: what it does on this desktop.
inline constexpr const char* kHideNoteWithTray = N_("Hide keeps them running");
inline constexpr const char* kHideNoteWithoutTray = N_("No tray icon here, so Hide minimises");

// What the person is told the first time Hide or Close minimises the window.
inline constexpr const char* kMinimisedTitle = N_("Shelf Mates is minimised, not hidden");
// Login start still opens a copy of Shelf Mates that is gone or another one.
inline constexpr const char* kStaleLoginStartNote =
    "Login start opens a Shelf Mates that is gone or another copy. Tick “Open when I log in” in "
    "the tray menu to open this one instead.";
inline constexpr const char* kUpdatedTitle = N_("Shelf Mates was updated: restart it");
inline constexpr const char* kUpdatedBody =
    N_("Its window can’t open until it restarts. Your reminders and answers are kept.");
inline constexpr const char* kRestartLabel = N_("Restart Shelf Mates");
inline constexpr const char* kMinimisedBody =
    N_("This desktop shows no tray icon to open it from, so the window stays in your window list.");

struct DesktopShellDeps {
  Window& window;
  Tray& tray;
  Notifier& notifier;
  platform::AlertPermission& alerts;
  platform::Autostart& autostart;
  KeyValueStore& device;
  PageView& page;
  EventLoop& loop;
  Background& background;
  std::function<void()> quitApp;
};

class DesktopShell : public ShellBridge {
 public:
  explicit DesktopShell(DesktopShellDeps deps);
  ~DesktopShell() override;
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  void init(EngineLink& engine) override;
  void release() override { engine_ = nullptr; }
  void notify(const std::string& title, const std::string& body) override;
  void popUp() override;
  void restore() override;
  void setTray(const TrayModel& model) override;
  void setOnTop(bool on) override;
  bool pageHidden() const override;

  // The answers the current pop-up offers as notification buttons, and what
  // pressing one does (its id as given).
  void setPopupButtons(std::function<std::vector<NotificationButton>()> current,
                       std::function<void(const std::string& id)> pressed) {
    popupButtons_ = std::move(current);
    popupButtonPressed_ = std::move(pressed);
  }

  // With the token of the request that asked for it, where there is one.
  void showApp(const std::string& activationToken = {});
  std::string alertStateText();
  platform::Permission permission() const { return permission_; }
  platform::Permission requestAlerts();
  void onAlertsChange(std::function<void()> listener) { alertsChange_ = std::move(listener); }

  // Page events.
  void cardHeightChanged(double cssPixels);
  // A line added to the tray's tooltip while this device cannot keep its
  // copy (empty: none).
  void setStorageNote(const std::string& note);
  // Hide or the window's close button: the window put away, and the person
  // told once a run when it can only be minimised.
  void hidePressed();
  void permissionNoticePressed();

  bool autostartOn() const { return autostartOn_; }

  // This program no longer matches its installed files (an upgrade or a
  // removal): the person is told once, and `restart` runs when they choose
  // it, from the notification or the tray.
  void offerRestart(std::function<void()> restart);

 private:
  struct SavedGeometry {
    Point position;
    Size size;
  };
  enum class Notice { Hidden, Asking, Denied };

  bool front() const { return engine_ && engine_->front(); }
  // Whether a pop-up shows; before the engine starts, whether the window is compact.
  bool popupCurrent() const { return engine_ ? engine_->popupShowing() : compact_; }
  bool alertsGranted();
  void sendNotification(const std::string& title, const std::string& body,
                        std::vector<NotificationButton> buttons);
  void buttonPressed(const std::string& id);
  void showPermissionNotice();
  // The note in Settings while login start opens another copy.
  void showStaleLoginStart(bool stale);
  void runTrayUpdate();
  void toggleLoginStart();
  void placeCompact(std::size_t round, unsigned generation);
  void placeCompactNow();
  // Says beside Hide what it does, whenever the tray comes or goes.
  void showHideNote();
  void showFrontNote(bool front);
  // Wraps a continuation so it does nothing once this shell is gone.
  std::function<void()> guarded(std::function<void()> fn);

  DesktopShellDeps d_;
  Lifetime alive_;
  EngineLink* engine_ = nullptr;  // from init() to release()
  std::function<void()> alertsChange_;
  std::function<std::vector<NotificationButton>()> popupButtons_;
  std::function<void(const std::string&)> popupButtonPressed_;
  std::function<void()> restart_;

  platform::Permission permission_ = platform::Permission::Default;
  Notice notice_ = Notice::Hidden;

  // Pop-up placement.
  std::optional<SavedGeometry> saved_;
  // Where the window was is not known: afterwards it goes to its home place.
  bool returnHome_ = false;
  bool wasHidden_ = false;
  // A notification went out for a card of this run: withdrawn when it ends.
  bool notified_ = false;
  bool toldMinimised_ = false;
  std::optional<bool> hideNoteTray_;  // the tray's presence the note was written for
  bool compact_ = false;
  std::optional<double> cardHeight_;
  unsigned placementGeneration_ = 0;
  std::vector<EventLoop::TimerId> placementTimers_;

  // Tray.
  std::optional<TrayModel> trayModel_;
  std::optional<TrayModel> trayShown_;  // what the icon shows, note included
  bool trayShownAutostart_ = false;
  std::string storageNote_;
  int pendingTrayUpdates_ = 0;
  bool trayUpdating_ = false;
  bool autostartOn_ = false;
  bool staleLoginStartShown_ = false;
};

}  // namespace sm::shell
