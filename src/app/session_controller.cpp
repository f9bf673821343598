#include "app/session_controller.h"

#include <map>
#include <utility>

#include "base/log.h"

namespace sm::app {
namespace {

// Runs `fn` the first time the returned function is called, never again.
std::function<void()> once(std::function<void()> fn) {
  auto slot = std::make_shared<std::function<void()>>(std::move(fn));
  return [slot] {
    if (!*slot) return;
    auto f = std::move(*slot);
    *slot = nullptr;
    f();
  };
}

std::string kindOf(const Json& message) {
  auto it = message.find("t");
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

SessionController::SessionController(SessionControllerDeps deps)
    : d_(std::move(deps)),
      tourFlags_(d_.services.device),
      shellPage_([this] { return page_.get(); }),
      gate_(screens::SignInGate::Ports{
          [this](const std::string& email, screens::SignInGate::Done done) {
            d_.auth.sendCode(email, std::move(done));
          },
          [this](const std::string& email, const std::string& digits,
                 screens::SignInGate::Done done) {
            d_.auth.verifyCode(email, digits, std::move(done));
          },
          [this] {
            if (lastUser_) startSession(*lastUser_);
          },
          [this] { redrawGate(); },
          [this](const std::string& text, const std::string& detail) {
            d_.services.log.warn(text, detail);
          },
          [this](long long ms, std::function<void()> fn) {
            d_.services.loop.after(ms, alive_.wrap(std::move(fn)));
          }}) {
  newPage();
}

SessionController::~SessionController() {
  alive_.end();
  if (listener_) d_.auth.unlisten(listener_);
  session_.reset();
  retired_.clear();
}

void SessionController::later(std::function<void()> fn) {
  d_.services.loop.after(0, alive_.wrap(std::move(fn)));
}

// ---------------------------------------------------------------- the page

void SessionController::newPage() {
  page_ = std::make_unique<screens::PageController>(
      d_.sendToPage,
      screens::PageController::Ports{&tourFlags_, &alerts_,
                                     [this](const Json& m) { otherMessage(m); }, d_.playChime});
  redrawGate();
}

void SessionController::redrawGate() {
  gate_.render(page_->view());
  page_->flush();
}

void SessionController::pageMessage(const Json& message) {
  // The screens first: they take note of visibility and readiness.
  page_->handle(message);
  if (kindOf(message) == "ready") {
    gate_.pageReady();
    redrawGate();
  }
  if (kindOf(message) == "visible") {
    auto value = message.find("value");
    if (value != message.end() && value->is_boolean()) visibilityChanged(value->get<bool>());
  }
}

void SessionController::otherMessage(const Json& message) {
  if (gate_.handle(message)) {
    redrawGate();
    return;
  }
  if (kindOf(message) != "click") return;
  // The buttons of the title bar, the account row and the alerts notice.
  using Press = void (*)(SessionController&, shell::DesktopShell*);
  static const std::map<std::string, Press> presses = {
      {"signOutBtn", [](SessionController& c, shell::DesktopShell*) { c.signOut(); }},
      {"gateClose", [](SessionController& c, shell::DesktopShell*) { c.closeRequested(); }},
      {"hideBtn",
       [](SessionController&, shell::DesktopShell* shell) {
         if (shell) shell->hidePressed();
       }},
      {"permBtn",
       [](SessionController&, shell::DesktopShell* shell) {
         if (shell) shell->permissionNoticePressed();
       }},
  };
  const auto it = presses.find(message.value("id", ""));
  if (it != presses.end()) it->second(*this, session_ ? session_->shell() : nullptr);
}

// ---------------------------------------------------------------- sessions

void SessionController::begin() {
  listener_ = d_.auth.listen([this](const account::Session* s) { authReport(s); });
  d_.auth.restore();
}

void SessionController::authReport(const account::Session* s) {
  if (s) {
    // A refreshed token starts nothing: after a failed load, only "Try
    // again" does (else each refresh would load, fail and refresh again).
    if (std::exchange(reportedUser_, s->userId()) == s->userId()) return;
    // Never inside the report itself.
    User user{s->userId(), s->email()};
    later([this, user] { startSession(user); });
    return;
  }
  reportedUser_.clear();
  if (d_.auth.refusedByService()) return later([this] { signedOutElsewhere(); });
  // A running engine stays on screen.
  if (!started_) {
    gate_.showEmail();
    redrawGate();
  }
}

// The service no longer accepts the session (a sign-out everywhere on another
// device): the session ends here too, its device copy stays, and the gate
// says why.
void SessionController::signedOutElsewhere() {
  if (d_.auth.session() || leaving_) return;
  if (session_) endSession();
  started_ = false;
  lastUser_.reset();
  gate_.reset();
  gate_.signedOutElsewhere();
  newPage();
  d_.reloadPage();
}

void SessionController::startSession(const User& user, bool waitForAccount) {
  if (started_ || leaving_) return;
  started_ = true;
  lastUser_ = user;
  gate_.showBusy();
  redrawGate();
  auto alive = alive_.token();
  session_ = std::make_unique<RunningSession>(
      user, d_.services,
      [this, alive](const std::string& q, std::function<void(bool)> answer) {
        if (!alive) return answer(false);
        askInPage(q, std::move(answer));
      },
      [this, alive] {
        if (alive) later([this] { reloadAfterChange(); });
      },
      waitForAccount);
  const auto generation = generation_;
  session_->load([this, alive, generation](account::StartResult result) {
    if (!alive || generation != generation_) return;
    loaded(std::move(result));
  });
}

void SessionController::askInPage(const std::string& question, std::function<void(bool)> answer) {
  gate_.ask(question, std::move(answer));
  redrawGate();
}

void SessionController::loaded(account::StartResult result) {
  if (!result.ok) {
    d_.services.log.error("could not load your account", result.error);
    started_ = false;
    endSession();
    gate_.loadFailed(account::unreadableAnswer(result.error));
    redrawGate();
    return;
  }
  const User user = session_->user();
  // The screens are built while the gate still covers them, then shown.
  session_->run(result.state, *page_, shellPage_,
                RunningSession::RunHooks{[this] { quit(); },
                                         [this] {
                                           if (page_) page_->alertsChanged();
                                         }});
  gate_.open();
  redrawGate();
  page_->setUser(user.id, user.email);
  alerts_.setShell(session_->shell());
  page_->alertsChanged();
  page_->openTourIfNew();
}

void SessionController::visibilityChanged(bool visible) {
  if (!session_ || !session_->running() || leaving_) return;
  auto alive = alive_.token();
  const auto generation = generation_;
  session_->visibilityChanged(visible, [this, alive, generation](bool changed) {
    if (!changed || !alive || generation != generation_) return;
    later([this, generation] {
      if (generation == generation_) reloadAfterChange();
    });
  });
}

void SessionController::reloadAfterChange() {
  if (!session_ || !session_->running() || leaving_) return;
  // A pop-up that came up meanwhile stays until it is answered; a store that
  // must start again to take the account's changes asks again shortly.
  if (session_->engine()->popups().isShowing()) {
    if (session_->store().accountMoved()) {
      const auto generation = generation_;
      auto alive = alive_.token();
      d_.services.loop.after(kReloadAgain, [this, alive, generation] {
        if (alive && generation == generation_) reloadAfterChange();
      });
    }
    return;
  }
  const User user = session_->user();
  endSession();
  started_ = false;
  gate_.reset();
  newPage();
  d_.reloadPage();
  // The backend has just answered: wait for it rather than start from the copy.
  startSession(user, true);
}

void SessionController::signOut() {
  if (!session_ || !session_->running() || leaving_) return;
  leaving_ = true;
  auto alive = alive_.token();
  auto signedOut = once([this, alive] {
    if (alive) later([this] { finishSignOut(); });
  });
  auto afterPush = once([this, alive, signedOut] {
    if (!alive) return;
    d_.auth.signOut(signedOut);
    d_.services.loop.after(kSignOutAnswer, signedOut);
  });
  session_->pushNow(afterPush);
  d_.services.loop.after(kPushBeforeLeaving, afterPush);
}

void SessionController::finishSignOut() {
  endSession();
  started_ = false;
  leaving_ = false;
  // The address stays in the field: signing in again is one press away.
  const std::string email = lastUser_ ? lastUser_->email : std::string();
  lastUser_.reset();
  gate_.reset();
  gate_.showEmail(email);
  // Reload first: the new page's first batch, focus included, waits for it.
  d_.reloadPage();
  newPage();
}

void SessionController::quit() {
  if (quitting_) return;
  quitting_ = true;
  if (!session_ || !session_->running()) return d_.exit(0);
  auto alive = alive_.token();
  auto finish = once([this, alive] {
    if (alive) d_.exit(0);
  });
  session_->pushNow(finish);
  d_.services.loop.after(kPushBeforeLeaving, finish);
}

void SessionController::closeRequested() {
  if (gate_.pane() == screens::SignInGate::Pane::Ask) return quit();
  logDebug("closing the gate: asks before quitting");
  gate_.ask(
      "Quit Shelf Mates? Your buddies can’t nudge you until you sign in and keep it running.",
      [this](bool yes) {
        if (yes) quit();
      },
      "Quit", "Keep it open");
  redrawGate();
}

void SessionController::endSession() {
  ++generation_;
  alerts_.setShell(nullptr);
  page_->detach();
  if (!session_) return;
  session_->stopRunning();
  // The store may be in the middle of calling us back: it goes next turn.
  retired_.push_back(std::move(session_));
  later([this] { retired_.clear(); });
}

}  // namespace sm::app
