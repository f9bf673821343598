#pragma once
// The sign-in gate: the e-mail pane, the code pane, the busy pane while the
// account loads, and the yes/no pane the account store asks its question in.
// It decides every text the gate shows and writes the whole gate into the
// view tree on each render; sending and checking codes is the host's
// (through Ports), and the gate never touches the network itself.

#include <functional>
#include <string>
#include <string_view>

#include "base/lifetime.h"
#include "screens/view/view_tree.h"

namespace sm::screens {

// Trimmed and lower-cased as the page's script would (Unicode white space
// and letters).
std::string normaliseEmail(std::string_view typed);
// One or more characters that are neither "@" nor white space, "@", one or
// more such characters, ".", one or more such characters; nothing else.
bool isEmailAddress(std::string_view address);
// Every character of the typed code that is not a digit removed.
std::string codeDigits(std::string_view typed);
// The e-mail pane's error line for a failed send, from the service's message.
std::string sendErrorText(std::string_view serviceMessage);
// The wait the service asks for before it sends another code to the same
// address ("… only request this after 27 seconds."), in seconds; 0 when the
// message is about something else.
int resendWaitSeconds(std::string_view serviceMessage);

class SignInGate {
 public:
  enum class Pane { None, Email, Code, Busy, Ask };

  using Done = std::function<void(std::string error)>;  // empty: success
  struct Ports {
    std::function<void(const std::string& email, Done done)> sendCode;
    std::function<void(const std::string& email, const std::string& digits, Done done)> verifyCode;
    // "Try again" after a failed load.
    std::function<void()> retry;
    // The gate's state changed outside a page message (an answer arrived).
    std::function<void()> changed;
    std::function<void(const std::string& text, const std::string& detail)> warn;
    // Runs `fn` once after `ms` (the resend countdown); none: no countdown.
    std::function<void(long long ms, std::function<void()> fn)> after;
  };

  explicit SignInGate(Ports ports);
  ~SignInGate();
  SignInGate(const SignInGate&) = delete;
  SignInGate& operator=(const SignInGate&) = delete;

  // Back to a freshly loaded page: gated, no pane; answers still on their
  // way are dropped.
  void reset();

  // The e-mail pane; a non-empty address goes into its field (after signing
  // out, the address stays for the next sign-in).
  void showEmail(const std::string& address = {});
  // The e-mail pane, saying that the service ended the session.
  void signedOutElsewhere();
  // The account is loading: "Waking up your buddies…".
  void showBusy();
  // The load failed: the failure text and "Try again". `unreadable`: the
  // account answered, in a form this program cannot read.
  void loadFailed(bool unreadable = false);
  // The yes/no pane; `answer` runs once, a dismissal (Escape) is no. The
  // buttons read `yes` and `no`.
  void ask(const std::string& question, std::function<void(bool yes)> answer,
           std::string yes = "Yes, bring them in", std::string no = "No");
  // Signed in: the gate goes and the app shows.
  void open();
  // A freshly loaded page: the focus goes to the pane's first control again.
  void pageReady();

  // One page message; false when it is not the gate's.
  bool handle(const view::Json& message);

  // Writes the whole gate; unchanged parts cost nothing.
  void render(view::ViewTree& tree);

  Pane pane() const { return pane_; }
  bool gated() const { return gated_; }
  const std::string& pendingEmail() const { return pendingEmail_; }

 private:
  void emailSubmit();
  void codeSubmit();
  void resend();
  void sendTo(const std::string& address, bool again);
  void startWait(int seconds);
  void waitStep(unsigned run);
  void showPane(Pane pane);
  static const char* firstControl(Pane pane);
  void answer(bool yes);
  void changed();

  Ports ports_;
  Lifetime alive_;  // renewed by reset(): older answers are dropped
  bool gated_ = true;
  Pane pane_ = Pane::None;
  std::string emailTyped_, codeTyped_;
  std::string pendingEmail_;
  std::string emailErr_, codeErr_;
  std::string codeNote_;
  bool sending_ = false, verifying_ = false;
  int resendWait_ = 0;  // seconds until the service takes another request
  unsigned waitRun_ = 0;
  std::string busyText_;
  bool retryShown_ = false;
  std::string question_;
  std::string yesText_, noText_;
  std::function<void(bool)> answer_;
  Pane afterAsk_ = Pane::Busy;
  std::string focus_;  // a one-shot focus move for the next render
};

}  // namespace sm::screens
