#pragma once
// Drives the page from the sign-in gate to a running session and back: the
// auth reports, the gate, exactly one start per session, the account's
// legacy question in the page, reloading when the account changed on
// another device, pushing before sign-out and quit, and sign-out back to
// the e-mail pane with nothing of the old session left.
//
// Each page life (from the page's start to a sign-out or reload) has its own
// PageController and so its own view tree: a new user's page is built from
// nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/auth_session.h"
#include "app/running_session.h"
#include "app/session_ports.h"
#include "base/lifetime.h"
#include "screens/page_controller.h"
#include "screens/sign_in_gate.h"

namespace sm::app {

// How long sign-out and quitting wait for the last push (and sign-out for
// the service's answer) before they go ahead anyway.
inline constexpr Millis kPushBeforeLeaving = 5000;
inline constexpr Millis kSignOutAnswer = 5000;
// A reload held back by a pop-up is tried again this often.
inline constexpr Millis kReloadAgain = 5000;

struct SessionControllerDeps {
  account::AuthSession& auth;
  SessionServices services;
  std::function<void(const std::string& batch)> sendToPage;
  // The webview loads the page afresh; it announces itself with "ready".
  std::function<void()> reloadPage;
  // Ends the program with this exit status.
  std::function<void(int status)> exit;
  // Plays the pop-up chime on the host.
  std::function<void()> playChime;
};

class SessionController {
 public:
  explicit SessionController(SessionControllerDeps deps);
  ~SessionController();
  SessionController(const SessionController&) = delete;
  SessionController& operator=(const SessionController&) = delete;

  // Listens to the auth session and restores the stored one.
  void begin();
  // One validated page message (click, change, input, submit, key,
  // visible, fonts, ready).
  void pageMessage(const Json& message);
  // The program is asked to end: the last changes go to the account first,
  // within kPushBeforeLeaving.
  void quit();
  // The window's close before anyone is signed in (no tray to keep running
  // in): asks first; a second close, or one while another question is
  // open, quits.
  void closeRequested();

  bool sessionStarted() const { return started_; }
  RunningSession* session() { return session_.get(); }
  screens::PageController& page() { return *page_; }
  const screens::SignInGate& gate() const { return gate_; }

 private:
  void authReport(const account::Session* s);
  void startSession(const User& user, bool waitForAccount = false);
  void loaded(account::StartResult result);
  void askInPage(const std::string& question, std::function<void(bool)> answer);
  void otherMessage(const Json& message);
  void visibilityChanged(bool visible);
  void signOut();
  void finishSignOut();
  void signedOutElsewhere();
  void reloadAfterChange();
  // Ends the running session; its store goes on the next loop turn, so a
  // call from inside one of its answers is safe.
  void endSession();
  // A fresh page: new screens, the gate drawn into them.
  void newPage();
  void redrawGate();
  // Runs `fn` on a later loop turn, unless this controller is gone by then.
  void later(std::function<void()> fn);

  SessionControllerDeps d_;
  DeviceTourFlags tourFlags_;
  ShellAlerts alerts_;
  TreePageView shellPage_;
  screens::SignInGate gate_;
  std::unique_ptr<screens::PageController> page_;
  std::unique_ptr<RunningSession> session_;
  std::vector<std::unique_ptr<RunningSession>> retired_;
  std::optional<User> lastUser_;  // for "Try again" and reloads
  // The account the auth reports are about since the last report of none: a
  // report of the same account is a refreshed token, not a sign-in.
  std::string reportedUser_;
  bool started_ = false;  // `sessionStarted`
  bool leaving_ = false;  // signing out
  bool quitting_ = false;
  std::uint64_t generation_ = 0;  // bumped whenever a session ends
  int listener_ = 0;
  Lifetime alive_;
};

}  // namespace sm::app
