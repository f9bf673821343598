/*
 * Owns one user's session objects and links them through callbacks that capture this. The
 * constructor builds the account store. run builds the shell, the engine, the presence uploader
 * and the page warm-up from the loaded state. The engine's save hook feeds the store, the uploader
 * and the warm-up, while the uploader and the warm-up read the engine's plan and its next pop-up
 * time. stopRunning takes these apart, but the store lives until destruction.
 */
#include "app/running_session.h"

#include "base/i18n.h"

namespace sm::app {
namespace {

constexpr const char* kAutoSettingsKey = "shelf-mates-auto";

}  // namespace

RunningSession::RunningSession(User user, SessionServices services, account::AskYesNo askYesNo,
                               std::function<void()> accountMoved, bool waitForAccount)
    : user_(std::move(user)), s_(std::move(services)) {
  // The start grace is zero when waitForAccount is set. The last two callbacks record a failing
  // device copy or an account refusal, then redraw the storage note.
  store_ = std::make_unique<account::AccountStore>(
      user_.id,
      account::AccountStoreDeps{s_.rest, s_.device.user(user_.id), s_.device.machine(), s_.clock,
                                s_.loop, s_.log, std::move(askYesNo), s_.timeZone,
                                waitForAccount ? 0 : account::kStartGrace, std::move(accountMoved),
                                [this](bool failing) {
                                  copyFailing_ = failing;
                                  showCopyProblem();
                                },
                                [this](const std::string& text) {
                                  refusedNote_ = text;
                                  showCopyProblem();
                                }});
}

void RunningSession::showCopyProblem() {
  // A copy that cannot be written comes first; rows the account refused
  // are said otherwise.
  const std::string note = copyFailing_ ? tr(account::kCopyProblemText) : refusedNote_;
  if (shell_) shell_->setStorageNote(note);
  if (screens_) screens_->setStorageNote(note);
}

RunningSession::~RunningSession() {
  // Ending the lifetime first drops any changedElsewhere answer that arrives during teardown.
  alive_.end();
  stopRunning();
  store_.reset();  // writes a device copy still held back
}

void RunningSession::load(std::function<void(account::StartResult)> done) {
  store_->start(std::move(done));
}

void RunningSession::run(const Json& state, screens::PageController& screens,
                         shell::PageView& shellPage, RunHooks hooks) {
  const DesktopServices& d = s_.desktop;
  shell_ = std::make_unique<shell::DesktopShell>(
      shell::DesktopShellDeps{d.window, d.tray, d.notifier, d.alerts, d.autostart, d.machineFlags,
                              shellPage, s_.loop, d.background, std::move(hooks.quitApp)});
  // A notification's buttons answer the pop-up it was sent for, and only
  // while that one is still showing.
  shell_->setPopupButtons(
      [this] {
        std::vector<shell::NotificationButton> buttons;
        if (!engine_ || !engine_->popups().currentPopup()) return buttons;
        const std::string& id = *engine_->popups().currentPopup();
        const BuddyDef def = engine_->popups().resolvePopup(id);
        if (def.party) return buttons;
        // Each button id is the action and the pop-up id joined by a colon, as "done:<id>", which
        // the press handler splits at the first colon.
        buttons.push_back({"done:" + id, def.doneLabel.empty() ? tr("Done!") : def.doneLabel});
        buttons.push_back(
            {"snooze:" + id, def.snoozeLabel.empty() ? tr("Snooze 5 min") : def.snoozeLabel});
        return buttons;
      },
      [this](const std::string& button) {
        const auto colon = button.find(':');
        // A press for a pop-up that is no longer current is ignored, so a late click on an old
        // notification cannot answer a newer one.
        if (!engine_ || colon == std::string::npos || !engine_->popups().currentPopup() ||
            *engine_->popups().currentPopup() != button.substr(colon + 1))
          return;
        if (button.compare(0, colon, "done") == 0)
          engine_->popups().done();
        else if (button.compare(0, colon, "snooze") == 0)
          engine_->popups().snooze();
      });
  shell_->onAlertsChange(std::move(hooks.alertsChanged));

  EngineHooks engineHooks;
  engineHooks.save = [this](const AppState& s) {
    store_->save(s);
    // Saves made while the engine is being built reach only the store.
    if (uploader_) uploader_->planSoon();
    if (warmUp_) warmUp_->changed();
  };
  // The away and busy switches belong to this device, not the account.
  engineHooks.saveAuto = [&flags = d.machineFlags](const AutoSettings& a) {
    if (!flags.put(kAutoSettingsKey, autoSettingsToJson(a)))
      logWarning("the away and busy switches could not be saved on this device");
  };
  EngineDeps deps{s_.clock, s_.loop, s_.text, screens, *shell_, std::move(engineHooks)};
  // Read before the engine is built, so that it starts with this device's switches.
  deps.autoSettings = autoSettingsFromJson(d.machineFlags.get(kAutoSettingsKey).value_or(""));
  engine_ = std::make_unique<Engine>(state, std::move(deps));
  screens.attach(*engine_);
  if (s_.engineStarted) s_.engineStarted(*engine_, shellPage);
  screens_ = &screens;
  // Store problems reported before run had no shell or screens to show on, so the note is redrawn
  // now.
  showCopyProblem();

  // The lambda dereferences engine_, which stays set while the uploader lives, because stopRunning
  // resets the uploader before the engine.
  uploader_ = std::make_unique<account::PresenceUploader>(s_.rest, s_.loop, s_.log,
                                                          [this] { return engine_->plan(); });
  // The network is back: a waiting push merges and goes now, not at its
  // next retry.
  uploader_->onReachable([this] { store_->check(); });
  uploader_->start();
  warmUp_ = std::make_unique<shell::PageWarmUp>(d.window, s_.clock, s_.loop,
                                                [this] { return engine_->nextPopUpAt(); });
}

void RunningSession::visibilityChanged(bool visible, std::function<void(bool)> changedElsewhere) {
  if (!engine_) return;
  if (visible && !engine_->popups().isShowing()) {
    auto alive = alive_.token();
    // The answer holds a lifetime token and is dropped if this session is already gone.
    store_->changedElsewhere(engine_->S(), [alive, changedElsewhere](bool changed) {
      if (alive) changedElsewhere(changed);
    });
  }
  uploader_->visibilityChanged(visible);
}

void RunningSession::pushNow(std::function<void()> done) {
  // Without an engine, nothing is pushed, but done still waits for the store to go idle.
  if (engine_) store_->push(engine_->S());
  store_->whenIdle(std::move(done));
}

void RunningSession::stopRunning() {
  // The warm-up and the uploader go before the engine because their lambdas read engine_.
  warmUp_.reset();
  screens_ = nullptr;
  uploader_.reset();
  engine_.reset();
  if (shell_) {
    shell_.reset();
    s_.desktop.tray.remove(shell::kTrayIconId);
    s_.desktop.window.setAlwaysOnTop(false);  // this user's "front" goes with them
  }
}

}  // namespace sm::app
