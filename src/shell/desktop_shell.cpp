#include "shell/desktop_shell.h"

#include <array>
#include <exception>
#include <stdexcept>

#include "base/i18n.h"
#include "base/log.h"
#include "shell/tray_icon.h"

namespace sm::shell {
namespace {

constexpr std::array<Millis, 3> kPlacementDelays = {60, 300, 800};
// A buddy's card without a list, for the first card of a run before it measures.
constexpr double kGuessedCardHeight = 520;

using platform::Permission;

}  // namespace

std::string frontNoteText(bool front, bool keepsAbove, bool notifies) {
  if (!keepsAbove)
    return tr("This desktop can’t keep the Shelf Mates window above your other windows, "
              "so a pop-up may stay behind them.") +
           (notifies ? tr(" The notification still comes.") : "");
  return front ? tr("The Shelf Mates window stays above your other windows, so pop-ups are never "
                    "hidden.")
               : tr("The Shelf Mates window sits among your other windows. Pop-ups still come to "
                    "the front when a buddy drops by.");
}

bool putWindowAway(Window& window, const Tray& tray) {
  if (tray.shownOnDesktop()) {
    window.hide();
    return true;
  }
  logWarning("this desktop shows no tray icons: the window is minimised instead of hidden");
  window.minimise();
  return false;
}

DesktopShell::DesktopShell(DesktopShellDeps deps) : d_(std::move(deps)) {
  // The permission state starts from the service's first answer.
  const auto granted = d_.alerts.granted();
  permission_ = granted.value_or(false) ? Permission::Granted : Permission::Default;
  d_.notifier.onOpen(alive_.wrap([this](const std::string& token) { showApp(token); }));
  d_.notifier.onButton(alive_.wrap([this](const std::string& id) { buttonPressed(id); }));
}

DesktopShell::~DesktopShell() {
  alive_.end();
  d_.notifier.onOpen({});
  d_.notifier.onButton({});
  for (auto id : placementTimers_) d_.loop.cancel(id);
}

std::function<void()> DesktopShell::guarded(std::function<void()> fn) {
  return alive_.wrap(std::move(fn));
}

// --- init

void DesktopShell::init(EngineLink& engine) {
  engine_ = &engine;
  // The title bar and its name are drag regions in the page's markup; they
  // only show from here on.
  d_.page.apply(
      nlohmann::json::array({view::cls("body", "fl", true), view::hidden("titlebar", false),
                             view::hidden("frontRow", false), view::hidden("frontNote", false),
                             view::prop("frontOn", "checked", front())}));
  showFrontNote(front());
  showHideNote();
  d_.window.setAlwaysOnTop(front());
  d_.window.setOnAllWorkspaces(true);
  if (!d_.autostart.available())
    d_.page.apply(nlohmann::json::array(
        {view::text("loginNote",
                    tr("Off for a development build. Once Shelf Mates is installed, it can open "
                       "when you log in.")),
         view::hidden("loginRow", false)}));

  // Login start: read, and enable on the first run on this device. The key is
  // written only after a successful enable, so a failed first run is retried
  // at the next start.
  struct Result {
    std::optional<bool> on;
    bool stale = false;
  };
  auto result = std::make_shared<Result>();
  // Whether notifications can show here at all: a service the bus only knows
  // by name may never come up (mako without layer surfaces).
  auto changed = std::make_shared<bool>(false);
  d_.background.run(
      [changed, &alerts = d_.alerts] {
        const bool before = alerts.serviceAnswers();
        alerts.probeService();
        *changed = alerts.serviceAnswers() != before;
      },
      guarded([this, changed] {
        if (!*changed) return;
        showFrontNote(front());
        if (alertsChange_) alertsChange_();
      }));
  d_.background.run(
      [result, &autostart = d_.autostart, &device = d_.device] {
        try {
          autostart.refresh();
          result->on = autostart.isEnabled();
          result->stale = autostart.stale();
          if (device.get(platform::kAutostartSetKey)) return;
          autostart.enable();
          result->on = true;
          device.put(platform::kAutostartSetKey, "1");
        } catch (const std::exception&) {
          // Ignored: the next engine start tries again.
        }
      },
      guarded([this, result] {
        if (result->on) autostartOn_ = *result->on;
        showStaleLoginStart(result->stale && !autostartOn_);
        showPermissionNotice();
        if (trayModel_) setTray(*trayModel_);
      }));
}

void DesktopShell::showStaleLoginStart(bool stale) {
  if (stale == staleLoginStartShown_) return;
  staleLoginStartShown_ = stale;
  if (stale)
    d_.page.apply(nlohmann::json::array(
        {view::text("loginNote", kStaleLoginStartNote), view::hidden("loginRow", false)}));
  else
    d_.page.apply(nlohmann::json::array({view::hidden("loginRow", true)}));
}

void DesktopShell::showPermissionNotice() {
  if (alertsGranted()) {
    notice_ = Notice::Hidden;
    d_.page.apply(nlohmann::json::array({view::hidden("perm", true)}));
    return;
  }
  notice_ = Notice::Asking;
  d_.page.apply(nlohmann::json::array(
      {view::text("permText", fmt(tr("Let the buddies show alerts on your {device}, so you notice "
                                     "them even when you are busy in another app."),
                                  {{"device", d_.alerts.wording().device}})),
       view::text("permBtn", tr("Turn on alerts")), view::hidden("perm", false)}));
}

void DesktopShell::permissionNoticePressed() {
  if (notice_ == Notice::Denied) {
    notice_ = Notice::Hidden;
    d_.page.apply(nlohmann::json::array({view::hidden("perm", true)}));
    return;
  }
  if (notice_ != Notice::Asking) return;
  Permission answer = Permission::Default;
  try {
    answer = d_.alerts.request();
  } catch (const std::exception&) {
    // A failed request counts as undecided.
  }
  permission_ = answer;
  if (answer == Permission::Denied) {
    notice_ = Notice::Denied;
    d_.page.apply(
        nlohmann::json::array({view::text("permText", tr(d_.alerts.wording().deniedAdvice)),
                               view::text("permBtn", tr("Got it"))}));
  } else {
    notice_ = Notice::Hidden;
    d_.page.apply(nlohmann::json::array({view::hidden("perm", true)}));
  }
  if (alertsChange_) alertsChange_();
}

void DesktopShell::showHideNote() {
  const bool tray = d_.tray.shownOnDesktop();
  if (hideNoteTray_ == tray) return;
  hideNoteTray_ = tray;
  d_.page.apply(nlohmann::json::array(
      {view::text("hideNote", tr(tray ? kHideNoteWithTray : kHideNoteWithoutTray))}));
}

void DesktopShell::showFrontNote(bool front) {
  const bool keepsAbove = d_.window.keepsAbove();
  const bool notifies = keepsAbove || d_.alerts.serviceAnswers();
  d_.page.apply(
      nlohmann::json::array({view::text("frontNote", frontNoteText(front, keepsAbove, notifies))}));
}

void DesktopShell::hidePressed() {
  showHideNote();
  if (putWindowAway(d_.window, d_.tray) || toldMinimised_) return;
  toldMinimised_ = true;
  sendNotification(tr(kMinimisedTitle), tr(kMinimisedBody), {});
}

// --- alerts

bool DesktopShell::alertsGranted() {
  if (permission_ != Permission::Default) return permission_ == Permission::Granted;
  return d_.alerts.granted().value_or(false);
}

std::string DesktopShell::alertStateText() {
  switch (permission_) {
    case Permission::Granted:
      // Granted means nothing where no notification service runs.
      if (!d_.alerts.serviceAnswers())
        return tr("No notification service answers on this desktop, so alerts can’t show.");
      return tr("Alerts are on for this device.");
    case Permission::Denied:
      return tr(d_.alerts.wording().deniedAdvice);
    case Permission::Default:
      break;
  }
  return tr(
      "Alerts are off. Turn them on so the buddies can nudge you when Shelf Mates is in the "
      "background.");
}

Permission DesktopShell::requestAlerts() {
  try {
    permission_ = d_.alerts.request();
  } catch (const std::exception&) {
  }
  if (alertsChange_) alertsChange_();
  return permission_;
}

void DesktopShell::notify(const std::string& title, const std::string& body) {
  const bool forCard = engine_ && engine_->popupShowing();
  // A card the desktop keeps in front is seen: a notification would only
  // say it twice (and sit beside or under it).
  if (forCard && d_.window.keepsAbove()) return;
  notified_ = notified_ || (forCard && alertsGranted());
  sendNotification(title, body,
                   popupButtons_ ? popupButtons_() : std::vector<NotificationButton>());
}

void DesktopShell::buttonPressed(const std::string& id) {
  if (id == "restart") {
    if (restart_) restart_();
    return;
  }
  if (popupButtonPressed_) popupButtonPressed_(id);
}

void DesktopShell::offerRestart(std::function<void()> restart) {
  const bool told = static_cast<bool>(restart_);
  restart_ = std::move(restart);
  if (told) return;
  sendNotification(tr(kUpdatedTitle), tr(kUpdatedBody), {{"restart", tr("Restart")}});
  trayShown_.reset();
  if (trayModel_) setTray(*trayModel_);
}

void DesktopShell::sendNotification(const std::string& title, const std::string& body,
                                    std::vector<NotificationButton> buttons) {
  if (!alertsGranted()) return;
  d_.background.run(
      [&notifier = d_.notifier, &alerts = d_.alerts, title, body, buttons = std::move(buttons)] {
        bool shown = false;
        try {
          shown = notifier.send(title, body, buttons);  // nothing is queued or retried
        } catch (const std::exception&) {
        }
        alerts.noteDelivery(shown);
      });
}

// --- window

void DesktopShell::popUp() {
  const auto minimised = d_.window.minimised();
  if (!saved_ && !compact_) {
    const auto visible = d_.window.visible();
    wasHidden_ = visible && minimised ? (!*visible || *minimised) : false;
    const auto position = d_.window.outerPosition();
    const auto size = d_.window.outerSize();
    if (position && size) saved_ = SavedGeometry{*position, *size};
    returnHome_ = !saved_;
  }
  compact_ = true;
  d_.page.apply(nlohmann::json::array({view::cls("body", "compact", true)}));
  d_.window.setCompact(true);
  d_.window.setAlwaysOnTop(true);
  if (minimised.value_or(false)) {
    // Some desktops refuse to bring a minimised window back unless the
    // person asks (mutter): withdrawn first, it maps anew instead.
    d_.window.hide();
    d_.window.unminimise();
  }
  // At its place and size before it maps, so it never shows first where the
  // ordinary window was.
  placeCompactNow();
  d_.window.show();
  const unsigned generation = placementGeneration_;
  placementTimers_.push_back(d_.loop.after(
      kPlacementDelays[0], guarded([this, generation] { placeCompact(0, generation); })));
}

void DesktopShell::placeCompact(std::size_t round, unsigned generation) {
  // A restore since this run began wins: its rounds must not undo it.
  if (generation != placementGeneration_) return;
  if (!popupCurrent()) return;
  placeCompactNow();
  if (round + 1 < kPlacementDelays.size()) {
    placementTimers_.push_back(
        d_.loop.after(kPlacementDelays[round + 1],
                      guarded([this, round, generation] { placeCompact(round + 1, generation); })));
  }
}

void DesktopShell::placeCompactNow() {
  // Until this card measures itself, the last card's height is the best guess.
  if (d_.window.setLogicalSize(compactSize(cardHeight_.value_or(kGuessedCardHeight)))) {
    if (const auto monitor = d_.window.workMonitor())
      d_.window.setPhysicalPosition(compactPosition(*monitor));
  }
}

void DesktopShell::cardHeightChanged(double cssPixels) {
  cardHeight_ = cssPixels;
  // A card that measures itself after the rounds (a page still loading in a
  // window process just started) is placed when its height arrives.
  if (compact_ && popupCurrent()) placeCompactNow();
}

void DesktopShell::restore() {
  ++placementGeneration_;
  for (auto id : placementTimers_) d_.loop.cancel(id);
  placementTimers_.clear();
  compact_ = false;
  d_.page.apply(nlohmann::json::array({view::cls("body", "compact", false)}));
  d_.window.setCompact(false);
  d_.window.setAlwaysOnTop(front());
  if (notified_) {
    notified_ = false;
    d_.background.run([&notifier = d_.notifier] { notifier.withdraw(); });
  }
  if (!saved_) {
    // Never left at the card's size: back home, where it was is not known.
    if (returnHome_) d_.window.moveHome();
    returnHome_ = false;
    return;
  }
  const SavedGeometry g = *saved_;
  saved_.reset();
  if (d_.window.setPhysicalSize(g.size)) d_.window.setPhysicalPosition(g.position);
  if (wasHidden_) putWindowAway(d_.window, d_.tray);
}

void DesktopShell::setOnTop(bool on) {
  d_.window.setAlwaysOnTop(on);
  showFrontNote(on);
}

bool DesktopShell::pageHidden() const {
  const auto visible = d_.window.visible();
  const auto minimised = d_.window.minimised();
  return !visible.value_or(true) || minimised.value_or(false);
}

void DesktopShell::showApp(const std::string& activationToken) {
  d_.window.unminimise() && d_.window.show() && d_.window.focus(activationToken);
}

// --- tray

void DesktopShell::setTray(const TrayModel& model) {
  trayModel_ = model;
  ++pendingTrayUpdates_;
  if (trayUpdating_) return;  // the running update's loop picks it up
  trayUpdating_ = true;
  while (pendingTrayUpdates_ > 0) {
    --pendingTrayUpdates_;
    try {
      runTrayUpdate();
    } catch (const std::exception& e) {
      logWarning(std::string("Tray update failed: ") + e.what());
    }
  }
  trayUpdating_ = false;
}

void DesktopShell::setStorageNote(const std::string& note) {
  if (note == storageNote_) return;
  storageNote_ = note;
  if (trayModel_) setTray(*trayModel_);
}

void DesktopShell::runTrayUpdate() {
  showHideNote();
  if (!trayModel_) return;
  TrayModel m = *trayModel_;
  if (!storageNote_.empty()) m.toolTip += "\n" + storageNote_;
  // A rebuilt menu costs GTK, and the tray host fetches it all again over
  // D-Bus: the periodic refreshes mostly find nothing new.
  if (trayShown_ && *trayShown_ == m && trayShownAutostart_ == autostartOn_ &&
      d_.tray.exists(kTrayIconId))
    return;
  std::vector<MenuEntry> menu;
  for (const auto& item : m.items) {
    if (item.isSeparator()) {
      menu.push_back({MenuEntry::Kind::Separator, {}, false, {}});
      continue;
    }
    auto action = guarded([this, action = item.action] {
      trayShown_.reset();  // a check item has flipped itself: redraw it whatever comes
      if (action == "show")
        showApp(d_.tray.activationToken());
      else if (engine_)
        engine_->trayAction(action);
    });
    if (item.checked)
      menu.push_back({MenuEntry::Kind::Check, item.label, *item.checked, std::move(action)});
    else
      menu.push_back({MenuEntry::Kind::Plain, item.label, false, std::move(action)});
  }
  menu.push_back({MenuEntry::Kind::Separator, {}, false, {}});
  menu.push_back({MenuEntry::Kind::Check, tr("Open when I log in"), autostartOn_, guarded([this] {
                    trayShown_.reset();
                    toggleLoginStart();
                  })});
  if (restart_)
    menu.push_back(
        {MenuEntry::Kind::Plain, tr(kRestartLabel), false, guarded([this] { restart_(); })});
  menu.push_back(
      {MenuEntry::Kind::Plain, tr("Quit Shelf Mates"), false, guarded([this] { d_.quitApp(); })});

  if (d_.tray.exists(kTrayIconId)) {
    trayShown_.reset();
    if (!d_.tray.setMenu(kTrayIconId, std::move(menu)) ||
        !d_.tray.setToolTip(kTrayIconId, m.toolTip))
      throw std::runtime_error("the tray icon refused the change");
    trayShown_ = std::move(m);
    trayShownAutostart_ = autostartOn_;
    return;
  }
  TrayIconSpec spec;
  spec.id = kTrayIconId;
  spec.png = colourTrayIconPng();
  spec.menu = std::move(menu);
  spec.menuOnLeftClick = true;
  spec.toolTip = m.toolTip;
  if (!d_.tray.create(spec)) throw std::runtime_error("the tray icon could not be created");
  trayShown_ = std::move(m);
  trayShownAutostart_ = autostartOn_;
}

void DesktopShell::toggleLoginStart() {
  auto state = std::make_shared<std::optional<bool>>();
  d_.background.run(
      [state, &autostart = d_.autostart] {
        try {
          // A stale entry is off: ticking writes it afresh for this program.
          if (autostart.isEnabled())
            autostart.disable();
          else
            autostart.enable();
          *state = autostart.isEnabled();
        } catch (const std::exception&) {
          // Ignored: the menu shows the state as it was.
        }
      },
      guarded([this, state] {
        if (*state) autostartOn_ = **state;
        if (autostartOn_) showStaleLoginStart(false);
        if (trayModel_) setTray(*trayModel_);
      }));
}

}  // namespace sm::shell
