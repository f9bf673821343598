/*
 * Runs the sign-in gate as a small state machine over panes. Page messages arrive through
 * handle(), which routes each control id to an action. Submits check the typed e-mail or code and
 * pass the work to the host's Ports, whose Done callbacks later set errors, notes and the pane and
 * call changed(). Every callback holds a token from alive_, so after reset() the answers still in
 * flight return without touching state. A resend countdown ticks through ports_.after, and a run
 * counter stops older countdowns. render() writes the whole gate into the view tree each time and
 * relies on the tree to skip values that have not changed.
 */
#include "screens/sign_in_gate.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <vector>

#include "base/i18n.h"

namespace sm::screens {
namespace {

constexpr const char* kWaking = N_("Waking up your buddies…");
constexpr const char* kLoadFailed =
    N_("We couldn’t load your buddies. Check your connection and try again.");
constexpr const char* kLoadUnreadable =
    N_("Your account answered with something Shelf Mates can’t read. Try again later, or check "
       "for a newer Shelf Mates.");
constexpr const char* kBadEmail = N_("Please check your email address.");
constexpr const char* kNoSignups = N_(
    "Shelf Mates isn’t open for new sign-ups just yet. If you already have an account, check the "
    "email address.");
constexpr const char* kSendFailed =
    N_("Something went wrong sending your email. Please try again in a minute.");
constexpr const char* kShortCode = N_("Enter the code from the email.");
constexpr const char* kBadCode = N_("That code didn’t work. Check it, or send a new one.");
constexpr const char* kSignedOutElsewhere =
    N_("You were signed out on another device. Sign in again to keep your buddies in sync.");
constexpr const char* kResend = N_("Send a new code");
constexpr const char* kNewCodeSent = N_("A new code is on its way. Use the newest one.");
constexpr const char* kCodeStillGood =
    N_("We sent a code to this address a moment ago, and it still works.");
// Codes with fewer digits than this are refused before verifyCode is called; longer ones are sent
// as typed.
constexpr std::size_t kCodeLength = 6;

// White space and line terminators as a script's trim() and \s know them.
bool isSpace(UChar32 c) {
  // Negative values from broken sequences fall to the default and are not spaces; the default
  // covers one contiguous range of space code points.
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes UTF-8 with ICU's U8_NEXT, giving one entry per code point or per broken sequence, so
// trimming and the @ search work on code points rather than bytes.
std::vector<UChar32> codePoints(std::string_view s) {
  std::vector<UChar32> out;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    out.push_back(c);  // a broken sequence comes out negative: not a space
  }
  return out;
}

std::string lowerCase(const std::vector<UChar32>& points, std::size_t begin, std::size_t end) {
  icu::UnicodeString u;
  // Negative entries (broken sequences) are swapped for a fixed code point, since UnicodeString
  // takes only valid ones.
  for (std::size_t i = begin; i < end; ++i) u.append(points[i] < 0 ? UChar32(0xFFFD) : points[i]);
  // The root locale keeps lower-casing independent of the user's language settings.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Returns null when the key is missing or holds a non-string; the pointer refers into `m` and is
// valid only while the message lives.
const std::string* textField(const view::Json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::string normaliseEmail(std::string_view typed) {
  const auto points = codePoints(typed);
  std::size_t begin = 0, end = points.size();
  while (begin < end && isSpace(points[begin])) ++begin;
  while (end > begin && isSpace(points[end - 1])) --end;
  return lowerCase(points, begin, end);
}

bool isEmailAddress(std::string_view address) {
  const auto points = codePoints(address);
  // White space anywhere refuses the address, which catches spaces left inside after trimming.
  if (std::any_of(points.begin(), points.end(), isSpace)) return false;
  const auto at = std::find(points.begin(), points.end(), UChar32('@'));
  // An @ in the first place has nothing before it; a second @ is refused on the next line.
  if (at == points.end() || at == points.begin()) return false;
  if (std::find(at + 1, points.end(), UChar32('@')) != points.end()) return false;
  // The domain needs a dot with at least one character on either side.
  const std::vector<UChar32> domain(at + 1, points.end());
  // Only positions 1 to size-2 of the domain are checked, so a dot needs a character on each side:
  // "b.c" passes at i = 1, while for ".c" and "bc." the loop never reaches the dot.
  for (std::size_t i = 1; i + 1 < domain.size(); ++i)
    if (domain[i] == '.') return true;
  return false;
}

std::string codeDigits(std::string_view typed) {
  std::string out;
  // Keeps ASCII digits only, so "123 456" and "123-456" both give "123456".
  for (char c : typed)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

std::string sendErrorText(std::string_view serviceMessage) {
  const auto points = codePoints(serviceMessage);
  // Lower-cased first so "Signup" and "NOT ALLOWED" match too; a message without any of the hints
  // gets the generic try-again text.
  const std::string folded = lowerCase(points, 0, points.size());
  for (const char* hint : {"signup", "sign up", "not allowed"})
    if (folded.find(hint) != std::string::npos) return tr(kNoSignups);
  return tr(kSendFailed);
}

int resendWaitSeconds(std::string_view serviceMessage) {
  constexpr std::string_view kAfter = "request this after ";
  const auto at = serviceMessage.find(kAfter);
  if (at == std::string_view::npos) return 0;
  int seconds = 0;
  std::size_t i = at + kAfter.size();
  // Reads the digits right after the marker and caps at 3600 on each step, so a long number cannot
  // overflow: "after 27 seconds" gives 27, and "after 5000 seconds" climbs 5, 50, 500, then
  // min(5000, 3600) = 3600.
  for (; i < serviceMessage.size() && serviceMessage[i] >= '0' && serviceMessage[i] <= '9'; ++i)
    seconds = std::min(seconds * 10 + (serviceMessage[i] - '0'), 3600);
  // No digits, or digits not followed by " second", mean the message is about something else, so
  // the wait is 0; " second" also matches "seconds".
  if (i == at + kAfter.size() || serviceMessage.substr(i, 7) != " second") return 0;
  return seconds;
}

namespace {

std::string resendText(int waitSeconds) {
  // Zero or less shows the plain label; otherwise trn picks the singular or plural form for the
  // count.
  if (waitSeconds <= 0) return tr(kResend);
  return fmt(trn("Send a new code in {n} second", "Send a new code in {n} seconds", waitSeconds),
             {{"n", std::to_string(waitSeconds)}});
}

}  // namespace

SignInGate::SignInGate(Ports ports) : ports_(std::move(ports)) { reset(); }

SignInGate::~SignInGate() = default;

void SignInGate::reset() {
  // Renewing the lifetime makes the tokens held by earlier sendCode, verifyCode and after
  // callbacks test false, so those callbacks return at their first line.
  alive_.renew();
  gated_ = true;
  pane_ = Pane::None;
  emailTyped_.clear();
  codeTyped_.clear();
  pendingEmail_.clear();
  emailErr_.clear();
  codeErr_.clear();
  codeNote_.clear();
  sending_ = verifying_ = false;
  resendWait_ = 0;
  busyText_ = tr(kWaking);
  retryShown_ = false;
  question_.clear();
  answer_ = nullptr;
  focus_.clear();
}

void SignInGate::changed() {
  // The host may leave changed unset; answers then update state silently until the next render.
  if (ports_.changed) ports_.changed();
}

// ---------------------------------------------------------------- panes

// Every pane change puts the keyboard on the pane's first control: the
// button that moved it (Enter on "Use a different email") is gone with it.
const char* SignInGate::firstControl(Pane pane) {
  switch (pane) {
    case Pane::Email:
      return "emailIn";
    case Pane::Code:
      return "codeIn";
    case Pane::Ask:
      return "askNo";
    // Busy and None have no first control; the empty id leaves focus_ empty, so render() moves
    // nothing.
    default:
      return "";
  }
}

void SignInGate::showPane(Pane pane) {
  // Any pane makes the gate show again, even after open().
  gated_ = true;
  // Showing the pane already shown keeps the focus where it is and keeps any pending focus move.
  if (pane == pane_) return;
  pane_ = pane;
  focus_ = firstControl(pane);
}

void SignInGate::pageReady() {
  // Works only while gated; on the busy pane with "Try again" visible, the retry button is the one
  // control to focus.
  if (gated_) focus_ = pane_ == Pane::Busy && retryShown_ ? "busyRetry" : firstControl(pane_);
}

void SignInGate::showEmail(const std::string& address) {
  // An empty address keeps whatever is already in the field.
  if (!address.empty()) emailTyped_ = address;
  showPane(Pane::Email);
}

void SignInGate::showBusy() {
  showPane(Pane::Busy);
  // Reset every time, even when the busy pane is already up, so a failure text and retry button
  // from loadFailed go away.
  busyText_ = tr(kWaking);
  retryShown_ = false;
}

void SignInGate::signedOutElsewhere() {
  showEmail();
  // Set after showEmail, which leaves errors alone, so the message shows on the e-mail pane.
  emailErr_ = tr(kSignedOutElsewhere);
}

void SignInGate::loadFailed(bool unreadable) {
  showPane(Pane::Busy);
  busyText_ = tr(unreadable ? kLoadUnreadable : kLoadFailed);
  retryShown_ = true;
  // Set here because showPane skips the focus move when the busy pane is already showing, as it is
  // during a load.
  focus_ = "busyRetry";
}

void SignInGate::ask(const std::string& question, std::function<void(bool)> answer, std::string yes,
                     std::string no) {
  // The callback of a pending question is answered no before it is replaced, so it still runs.
  if (answer_) answer_(false);  // only one question at a time
  // Remembers the pane to return to; a question asked over another question keeps the pane from
  // before the first one, not Ask.
  afterAsk_ = pane_ == Pane::Ask ? afterAsk_ : pane_;
  question_ = question;
  yesText_ = std::move(yes);
  noText_ = std::move(no);
  answer_ = std::move(answer);
  showPane(Pane::Ask);
}

void SignInGate::answer(bool yes) {
  if (!answer_) return;
  // The callback is moved out and cleared before it runs, so it may call ask() again without being
  // answered no by it; the pane is restored first, so a pane the callback shows wins.
  auto fn = std::move(answer_);
  answer_ = nullptr;
  showPane(afterAsk_);
  fn(yes);
}

void SignInGate::open() {
  // Leaving pane_ at None makes any later showPane count as a change and move the focus.
  gated_ = false;
  pane_ = Pane::None;
}

// ---------------------------------------------------------------- messages

bool SignInGate::handle(const view::Json& message) {
  // Each control of the gate: the message it sends, the pane it works on
  // (a press on a hidden pane is the gate's but does nothing) and what it
  // does with the message's value.
  struct Control {
    std::string_view kind;  // "input" stands for "change" too
    Pane pane;              // None: on every pane
    void (*act)(SignInGate& gate, const std::string& value);
  };
  // Built once; std::less<> lets find() take the message's string directly.
  static const std::map<std::string, Control, std::less<>> controls = {
      {"emailIn",
       {"input", Pane::None, [](SignInGate& g, const std::string& v) { g.emailTyped_ = v; }}},
      {"codeIn",
       {"input", Pane::None, [](SignInGate& g, const std::string& v) { g.codeTyped_ = v; }}},
      {"emailForm",
       {"submit", Pane::Email, [](SignInGate& g, const std::string&) { g.emailSubmit(); }}},
      {"codeForm",
       {"submit", Pane::Code, [](SignInGate& g, const std::string&) { g.codeSubmit(); }}},
      {"codeBack",
       {"click", Pane::Code,
        [](SignInGate& g, const std::string&) {
          g.codeErr_.clear();
          g.codeNote_.clear();
          g.showPane(Pane::Email);
        }}},
      {"codeResend", {"click", Pane::Code, [](SignInGate& g, const std::string&) { g.resend(); }}},
      {"busyRetry",
       {"click", Pane::Busy,
        [](SignInGate& g, const std::string&) {
          if (!g.retryShown_) return;  // a stale press on the hidden button
          // showBusy brings back the waking text and hides the button before the host retries.
          g.showBusy();
          if (g.ports_.retry) g.ports_.retry();
        }}},
      {"askYes", {"click", Pane::Ask, [](SignInGate& g, const std::string&) { g.answer(true); }}},
      {"askNo", {"click", Pane::Ask, [](SignInGate& g, const std::string&) { g.answer(false); }}},
  };

  const std::string* kind = textField(message, "t");
  if (!kind) return false;
  // Key messages belong to the gate only while the ask pane is up; there every key is consumed,
  // and only Escape answers no.
  if (*kind == "key") {
    if (pane_ != Pane::Ask) return false;
    const std::string* key = textField(message, "key");
    if (key && *key == "Escape") answer(false);
    return true;
  }
  const std::string* id = textField(message, "id");
  if (!id) return false;
  const auto it = controls.find(*id);
  if (it == controls.end()) return false;
  const Control& control = it->second;
  // A "change" message is matched as "input", so both field events update the typed text.
  const std::string_view sent = *kind == "change" ? std::string_view("input") : *kind;
  if (sent != control.kind) return false;
  const std::string* value = textField(message, "value");
  // An input message without a string value is refused, so the typed copy is never set from a
  // missing value.
  if (control.kind == "input" && !value) return false;
  // A control on a hidden pane still claims the message but does nothing, so a late press cannot
  // act on another pane.
  if (control.pane == Pane::None || control.pane == pane_) control.act(*this, value ? *value : "");
  return true;
}

void SignInGate::emailSubmit() {
  // Further submits are ignored while a send is in flight.
  if (sending_) return;
  const std::string address = normaliseEmail(emailTyped_);
  // The check runs on the normalised text, and the normalised address is what gets sent and later
  // shown on the code pane.
  if (!isEmailAddress(address)) {
    emailErr_ = tr(kBadEmail);
    return;
  }
  emailErr_.clear();
  sendTo(address, false);
}

void SignInGate::resend() {
  // Refused while sending, while the countdown runs, or before any code was sent.
  if (sending_ || resendWait_ > 0 || pendingEmail_.empty()) return;
  codeErr_.clear();
  codeNote_.clear();
  sendTo(pendingEmail_, true);
}

// again: from the code pane, for the address whose code it waits for.
void SignInGate::sendTo(const std::string& address, bool again) {
  // Cleared only in the callback, which runs even when the user has changed pane in the meantime.
  sending_ = true;
  auto alive = alive_.token();
  ports_.sendCode(address, [this, alive, address, again](std::string error) {
    if (!alive) return;
    sending_ = false;
    const Pane from = again ? Pane::Code : Pane::Email;
    // If the user left the pane that sent, only the busy flag clears and the rest of the answer is
    // dropped.
    if (pane_ != from) return changed();
    const int wait = resendWaitSeconds(error);
    if (!error.empty() && wait == 0) {
      (again ? codeErr_ : emailErr_) = sendErrorText(error);
      if (ports_.warn) ports_.warn("sending the sign-in code failed", error);
      return changed();
    }
    // Sent, or sent a moment ago and not yet again: either way a code for
    // this address is in the mail and still works. A code typed before is
    // not kept: it was wrong, or was for the code being replaced.
    if (error.empty() || !again) codeTyped_.clear();
    if (error.empty()) {
      codeNote_ = again ? tr(kNewCodeSent) : "";
      // startWait(0) also bumps the run counter, which stops any countdown from an earlier send.
      startWait(0);
    } else {
      codeNote_ = tr(kCodeStillGood);
      startWait(wait);
    }
    pendingEmail_ = address;
    showPane(Pane::Code);
    // Focus goes to the code field even when the code pane was already showing, where showPane
    // would not move it.
    focus_ = "codeIn";
    changed();
  });
}

void SignInGate::startWait(int seconds) {
  // Without an after port the wait is dropped, and the resend button is enabled at once.
  resendWait_ = ports_.after ? seconds : 0;
  ++waitRun_;  // an older countdown stops counting
  if (resendWait_ > 0) waitStep(waitRun_);
}

void SignInGate::waitStep(unsigned run) {
  auto alive = alive_.token();
  constexpr std::chrono::milliseconds kStep = std::chrono::seconds(1);
  ports_.after(kStep.count(), [this, alive, run] {
    // A step from an older run, from before a reset, or after the wait has ended stops here.
    if (!alive || run != waitRun_ || resendWait_ <= 0) return;
    // Each tick lowers the wait and schedules the next tick only while seconds remain:
    // startWait(3) goes 3→2, 2→1, 1→0 and calls changed() three times.
    if (--resendWait_ > 0) waitStep(run);
    changed();
  });
}

void SignInGate::codeSubmit() {
  if (verifying_) return;
  const std::string digits = codeDigits(codeTyped_);
  // Counts digits after codeDigits, so "12 34" has four digits and is refused.
  if (digits.size() < kCodeLength) {
    codeErr_ = tr(kShortCode);
    return;
  }
  verifying_ = true;
  auto alive = alive_.token();
  // On success the session's report starts the account load; nothing here.
  ports_.verifyCode(pendingEmail_, digits, [this, alive](std::string error) {
    if (!alive) return;
    verifying_ = false;
    // A failed check replaces any "new code" note with the error; success changes nothing here.
    if (!error.empty()) {
      codeErr_ = tr(kBadCode);
      codeNote_.clear();
    }
    changed();
  });
}

// ---------------------------------------------------------------- view

void SignInGate::render(view::ViewTree& tree) {
  // Each call writes every part; the view tree drops writes equal to what it already holds.
  tree.cls("body", "gated", gated_);
  tree.hidden("gate", !gated_);
  tree.hidden("app", gated_);
  tree.hidden("gateEmail", pane_ != Pane::Email);
  tree.hidden("gateCode", pane_ != Pane::Code);
  tree.hidden("gateBusy", pane_ != Pane::Busy);
  tree.hidden("gateAsk", pane_ != Pane::Ask);
  tree.value("emailIn", emailTyped_);
  tree.text("emailErr", emailErr_);
  tree.flag("emailGo", "disabled", sending_);
  tree.text("codeTo", pendingEmail_);
  tree.value("codeIn", codeTyped_);
  tree.text("codeErr", codeErr_);
  tree.text("codeNote", codeNote_);
  tree.flag("codeGo", "disabled", verifying_);
  tree.text("codeResend", resendText(resendWait_));
  tree.flag("codeResend", "disabled", sending_ || resendWait_ > 0);
  tree.text("busyText", busyText_);
  tree.hidden("busyRetry", !retryShown_);
  tree.text("askText", question_);
  // Button labels are written only while asking, so the labels of an answered question stay until
  // the next ask.
  if (pane_ == Pane::Ask) {
    tree.text("askYes", yesText_);
    tree.text("askNo", noText_);
  }
  // The focus move is one-shot: cleared once queued, so later renders do not pull the focus back.
  if (!focus_.empty()) {
    tree.focus(focus_);
    focus_.clear();
  }
}

}  // namespace sm::screens
