// The sign-in gate: its checks of the address and the code, and its panes as
// the page shows them, with the sending and verifying answered by the test.

#include "screens/sign_in_gate.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/view/virtual_page.h"

namespace sm::screens {
namespace {

using view::Json;

TEST(GateChecks, AddressesAreTrimmedLowerCasedAndCheckedByShape) {
  struct Case {
    const char* typed;
    const char* normalised;
    bool valid;
  };
  const Case cases[] = {
      {.typed = "  Me@Example.COM ", .normalised = "me@example.com", .valid = true},
      {.typed = "\u00a0\tÄnne@Straße.DE\u3000", .normalised = "änne@straße.de", .valid = true},
      {.typed = "first.last@mail.example.org",
       .normalised = "first.last@mail.example.org",
       .valid = true},
      {.typed = "me@x..", .normalised = "me@x..", .valid = true},  // a dot may be the last part
      {.typed = "me@example", .normalised = "me@example", .valid = false},
      {.typed = "me @example.com", .normalised = "me @example.com", .valid = false},
      {.typed = "me@exa\u00a0mple.com", .normalised = "me@exa\u00a0mple.com", .valid = false},
      {.typed = "me@.com", .normalised = "me@.com", .valid = false},
      {.typed = "me@example.", .normalised = "me@example.", .valid = false},
      {.typed = "@example.com", .normalised = "@example.com", .valid = false},
      {.typed = "me@ex@ample.com", .normalised = "me@ex@ample.com", .valid = false},
      {.typed = "", .normalised = "", .valid = false},
  };
  for (const auto& c : cases) {
    // The typed text is streamed with each check so that a failing case names itself.
    const std::string address = normaliseEmail(c.typed);
    EXPECT_EQ(address, c.normalised) << c.typed;
    EXPECT_EQ(isEmailAddress(address), c.valid) << c.typed;
  }
}

// codeDigits keeps ASCII digits only and does not check the length: " 12-34-5 " gives the five
// digits "12345". Checking for six digits is left to the gate's code form.
TEST(GateChecks, CodesKeepOnlyTheirDigitsAndSendErrorsAreWordedByMessage) {
  EXPECT_EQ(codeDigits("123 456"), "123456");
  EXPECT_EQ(codeDigits(" 12-34-5 "), "12345");
  EXPECT_EQ(codeDigits("١٢٣ 12345678"), "12345678");  // other scripts' digits do not count

  const std::string closed =
      "Shelf Mates isn’t open for new sign-ups just yet. If you already have an account, check "
      "the email address.";
  const std::string later =
      "Something went wrong sending your email. Please try again in a minute.";
  // Differently cased wordings of closed sign-ups and refused addresses all map to the closed
  // text. A rate-limit message and an empty message fall back to the generic try-again text.
  EXPECT_EQ(sendErrorText("Signups not allowed for otp"), closed);
  EXPECT_EQ(sendErrorText("New SIGN UP requests are closed"), closed);
  EXPECT_EQ(sendErrorText("Email address NOT ALLOWED"), closed);
  EXPECT_EQ(sendErrorText("For security purposes, you can only request this after 40 seconds."),
            later);
  EXPECT_EQ(sendErrorText(""), later);

  struct Wait {
    const char* message;
    int seconds;
  };
  // resendWaitSeconds reads the number in the service's wait message, in the singular or the
  // plural. A message with no number, or any other message, gives 0, which means no wait.
  for (const Wait& w :
       {Wait{"For security purposes, you can only request this after 27 seconds.", 27},
        Wait{"For security purposes, you can only request this after 1 second.", 1},
        Wait{"For security purposes, you can only request this after seconds.", 0},
        Wait{"Email rate limit exceeded", 0}, Wait{"", 0}})
    EXPECT_EQ(resendWaitSeconds(w.message), w.seconds) << w.message;
}

// The gate drawing into a page, with the service's answers held until the
// test gives them.
class GateTest : public ::testing::Test {
 protected:
  // One request the gate made through its ports, kept with its completion. The test answers later
  // by calling done: "" is success, as in codeSentTo, and any other text is the service's error
  // message.
  struct Sent {
    std::string email, code;
    SignInGate::Done done;
  };
  // Requests are kept in the order the gate made them, so back() is the newest and indexes count
  // requests.
  std::vector<Sent> sends, verifies;
  std::vector<std::string> warnings;
  std::vector<std::function<void()>> timers;  // each one second
  // Counts calls to the gate's retry port, which the busy pane's Try again button drives.
  int retries = 0;
  view::ViewTree tree;
  // Any batch the virtual page cannot apply fails the test instead of passing silently.
  static void refused(const std::string& why) { ADD_FAILURE() << "the page refuses: " << why; }
  view::VirtualPage page{refused};
  // The ports are positional: send, verify, retry, redraw, warn, timer. The fourth port calls
  // draw(), so answers the test gives through done reach the page without an explicit draw.
  SignInGate gate{SignInGate::Ports{
      [this](const std::string& email, SignInGate::Done done) {
        sends.push_back({email, "", std::move(done)});
      },
      [this](const std::string& email, const std::string& code, SignInGate::Done done) {
        verifies.push_back({email, code, std::move(done)});
      },
      [this] { ++retries; }, [this] { draw(); },
      [this](const std::string& text, const std::string& detail) {
        warnings.push_back(text + ": " + detail);
      },
      [this](long long ms, std::function<void()> fn) {
        // The gate only ever asks for one-second timers. That is what lets seconds(n) treat each
        // stored callback as one tick of a countdown.
        EXPECT_EQ(ms, 1000);
        timers.push_back(std::move(fn));
      }}};

  // Each test starts on the email pane, already drawn, so the first batch the page gets holds the
  // whole gate.
  void SetUp() override {
    gate.showEmail();
    draw();
  }
  void draw() {
    gate.render(tree);
    // Only the changes since the last batch go to the page, the way the real page receives them.
    page.apply(tree.takeBatch());
  }
  // The page's messages, as the bridge hands them on.
  void send(Json message) {
    // handle reports whether the message was the gate's. Every message sent through here must be
    // claimed, even when the pane that owns the control is hidden.
    EXPECT_TRUE(gate.handle(message)) << message.dump();
    draw();
  }
  void typeEmail(const std::string& text) {
    // The field's value is set on the page first, as a person's typing would, and then the change
    // message tells the gate, in the page's own order.
    page.userTypes("emailIn", text);
    send({{"t", "change"}, {"id", "emailIn"}, {"data", Json::object()}, {"value", text}});
  }
  void typeCode(const std::string& text) {
    page.userTypes("codeIn", text);
    send({{"t", "change"}, {"id", "codeIn"}, {"data", Json::object()}, {"value", text}});
  }
  void submit(const char* form) { send({{"t", "submit"}, {"id", form}}); }
  void click(const char* id) { send({{"t", "click"}, {"data", Json::object()}, {"id", id}}); }
  // Only the named pane shows.
  void expectPane(const char* shown) {
    // All four panes are checked, so a second pane left showing also fails.
    for (const char* pane : {"gateEmail", "gateCode", "gateBusy", "gateAsk"})
      EXPECT_EQ(page.hidden(pane), std::string(pane) != shown) << pane;
  }
  void seconds(int n) {
    for (int i = 0; i < n; ++i) {
      // Moving the list out before running it means a callback that schedules the next tick lands
      // in the fresh vector. It then runs in the next loop pass, not in this one.
      auto due = std::move(timers);
      timers.clear();
      for (auto& fn : due) fn();
    }
  }
  void codeSentTo(const std::string& typed) {
    typeEmail(typed);
    submit("emailForm");
    ASSERT_FALSE(sends.empty());
    // The send succeeds, so the gate switches to the code pane for the normalised address.
    sends.back().done("");
  }
};

TEST_F(GateTest, AnAddressIsSentNormalisedAndTheCodePaneFollows) {
  EXPECT_TRUE(page.hasClass("body", "gated"));
  EXPECT_FALSE(page.hidden("gate"));
  EXPECT_TRUE(page.hidden("app"));
  expectPane("gateEmail");

  typeEmail("  Sam@Example.COM ");
  submit("emailForm");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].email, "sam@example.com");
  // The button stays disabled while a send is out. The second submit below tests that the gate
  // itself also ignores it.
  EXPECT_TRUE(page.disabled("emailGo"));
  submit("emailForm");  // Enter again while the request is out
  EXPECT_EQ(sends.size(), 1u);

  // Success re-enables the button, moves to the code pane and puts the keyboard on the code field.
  sends[0].done("");
  EXPECT_FALSE(page.disabled("emailGo"));
  expectPane("gateCode");
  EXPECT_EQ(page.text("codeTo"), "sam@example.com");
  EXPECT_EQ(page.focused(), "codeIn");
  EXPECT_EQ(gate.pendingEmail(), "sam@example.com");
}

// The page keeps a hidden pane's buttons and forms: a press that reaches them
// (a stale click, Enter in a field) is the gate's and does nothing.
TEST_F(GateTest, ControlsOfAHiddenPaneDoNothing) {
  // After Back the code pane is hidden but its controls still exist on the page, so clicks and
  // submits can still arrive for them.
  codeSentTo("sam@example.com");
  typeCode("123456");
  click("codeBack");
  expectPane("gateEmail");
  click("codeResend");
  submit("codeForm");
  EXPECT_EQ(sends.size(), 1u) << "a resend from the hidden code pane";
  EXPECT_TRUE(verifies.empty()) << "a code sent from the hidden code pane";
  expectPane("gateEmail");

  // The same holds the other way round: the email, busy and question panes' controls do nothing
  // while the code pane shows.
  codeSentTo("sam@example.com");
  expectPane("gateCode");
  submit("emailForm");
  click("busyRetry");
  click("askYes");
  EXPECT_EQ(sends.size(), 2u) << "an address sent from the hidden email pane";
  EXPECT_EQ(retries, 0);
  expectPane("gateCode");
}

TEST_F(GateTest, AnAddressOfTheWrongShapeIsRefusedWithoutARequest) {
  // The empty address is refused in the same way, with the same error line and no request.
  for (const char* typed : {"me@example", "me @example.com", ""}) {
    typeEmail(typed);
    submit("emailForm");
    EXPECT_EQ(page.text("emailErr"), "Please check your email address.") << typed;
  }
  EXPECT_TRUE(sends.empty());
  expectPane("gateEmail");

  typeEmail("me@example.com");
  submit("emailForm");
  EXPECT_EQ(page.text("emailErr"), "") << "a new attempt clears the line";
}

TEST_F(GateTest, AFailedSendIsShownLoggedAndCanBeTriedAgain) {
  typeEmail("new@example.com");
  submit("emailForm");
  // The raw service message goes to the warnings port, while the page shows the wording from
  // sendErrorText.
  sends.back().done("Signups not allowed for this instance");
  EXPECT_EQ(page.text("emailErr"),
            "Shelf Mates isn’t open for new sign-ups just yet. If you already have an account, "
            "check the email address.");
  EXPECT_FALSE(page.disabled("emailGo"));
  expectPane("gateEmail");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Signups not allowed"), std::string::npos);

  // The typed address is still in the field, so a plain resubmit sends again.
  submit("emailForm");
  EXPECT_EQ(sends.size(), 2u);
}

TEST_F(GateTest, CodesNeedSixDigitsAndAreSentAsDigitsOnly) {
  codeSentTo("me@example.com");
  // "12 345" has only five digits, so it is refused on the page without a verify request.
  typeCode("12 345");
  submit("codeForm");
  EXPECT_EQ(page.text("codeErr"), "Enter the code from the email.");
  EXPECT_TRUE(verifies.empty());

  typeCode("123 456");
  submit("codeForm");
  ASSERT_EQ(verifies.size(), 1u);
  EXPECT_EQ(verifies[0].email, "me@example.com");
  EXPECT_EQ(verifies[0].code, "123456");
  EXPECT_TRUE(page.disabled("codeGo"));

  // Any verify failure gets one wording and re-enables the button, and the code pane stays.
  verifies[0].done("Token has expired or is invalid");
  EXPECT_EQ(page.text("codeErr"), "That code didn’t work. Check it, or send a new one.");
  EXPECT_FALSE(page.disabled("codeGo"));
  expectPane("gateCode");
}

TEST_F(GateTest, GoingBackAndSendingToAnotherAddressVerifiesThatOne) {
  codeSentTo("first@example.com");
  // A one-digit code leaves an error on the code pane, which going back must clear.
  typeCode("1");
  submit("codeForm");
  click("codeBack");
  expectPane("gateEmail");
  codeSentTo("second@example.com");
  EXPECT_EQ(page.text("codeErr"), "") << "back clears the code's error";
  typeCode("654321");
  submit("codeForm");
  ASSERT_EQ(verifies.size(), 1u);
  // Verification goes to the address most recently sent to, not the first one.
  EXPECT_EQ(verifies[0].email, "second@example.com");
}

constexpr const char* kWait27 =
    "For security purposes, you can only request this after 27 seconds.";

TEST_F(GateTest, ANewCodeCanBeAskedForFromTheCodePaneAndClearsTheField) {
  codeSentTo("me@example.com");
  EXPECT_EQ(page.text("codeResend"), "Send a new code");
  typeCode("111111");
  submit("codeForm");
  verifies.back().done("Token has expired or is invalid");
  // Focus starts on the resend button, yet after the new code is sent it moves to the emptied code
  // field.
  page.userFocus("codeResend");
  click("codeResend");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].email, "me@example.com");
  EXPECT_TRUE(page.disabled("codeResend"));
  EXPECT_EQ(page.text("codeErr"), "") << "the old code's error goes with the new request";
  sends[1].done("");
  EXPECT_EQ(page.value("codeIn"), "") << "the wrong code does not stay";
  EXPECT_EQ(page.focused(), "codeIn");
  EXPECT_EQ(page.text("codeNote"), "A new code is on its way. Use the newest one.");
  EXPECT_FALSE(page.disabled("codeResend"));
  typeCode("222222");
  submit("codeForm");
  EXPECT_EQ(verifies.back().code, "222222");
  EXPECT_EQ(verifies.back().email, "me@example.com");
}

// The service refuses a second code for the same address for a while; the
// wait is shown counting down and the code already sent stays usable, from
// either pane.
TEST_F(GateTest, TheServicesWaitIsShownInSecondsAndThePendingCodeStaysUsable) {
  // Both runs reset the gate and clear the recorded requests and timers so they start alike.
  // Warnings are not cleared, and the final check shows a wait answer is never logged in either
  // run.
  for (bool fromCodePane : {true, false}) {
    SCOPED_TRACE(fromCodePane ? "Send a new code" : "back and the same address again");
    gate.reset();
    gate.showEmail();
    draw();
    sends.clear();
    verifies.clear();
    timers.clear();
    codeSentTo("me@example.com");
    typeCode("000000");
    if (fromCodePane) {
      click("codeResend");
    } else {
      click("codeBack");
      submit("emailForm");
    }
    ASSERT_EQ(sends.size(), 2u);
    // A wait answer is not shown as an error: the gate stays on, or returns to, the code pane with
    // a note and a 27-second countdown on the resend button.
    sends[1].done(kWait27);
    expectPane("gateCode");
    // Asked for again from the e-mail pane, the code pane starts empty.
    EXPECT_EQ(page.value("codeIn"), fromCodePane ? "000000" : "");
    EXPECT_EQ(page.text("emailErr"), "");
    EXPECT_EQ(page.text("codeErr"), "");
    EXPECT_EQ(page.text("codeNote"),
              "We sent a code to this address a moment ago, and it still works.");
    EXPECT_EQ(page.text("codeResend"), "Send a new code in 27 seconds");
    EXPECT_TRUE(page.disabled("codeResend"));
    click("codeResend");
    EXPECT_EQ(sends.size(), 2u) << "no request while the service says wait";
    // After 26 ticks, 27 − 26 = 1 is left, shown in the singular. One more tick reaches 0,
    // restores the plain label, enables the button and schedules no further timer.
    seconds(26);
    EXPECT_EQ(page.text("codeResend"), "Send a new code in 1 second");
    seconds(1);
    EXPECT_EQ(page.text("codeResend"), "Send a new code");
    EXPECT_FALSE(page.disabled("codeResend"));
    EXPECT_TRUE(timers.empty());
    typeCode("123456");
    submit("codeForm");
    ASSERT_EQ(verifies.size(), 1u);
    EXPECT_EQ(verifies[0].email, "me@example.com");
    EXPECT_TRUE(warnings.empty());
  }
}

TEST_F(GateTest, AResendThatFailsOtherwiseSaysSoOnTheCodePane) {
  codeSentTo("me@example.com");
  click("codeResend");
  // A failure other than a wait is shown on the code pane with the generic wording, logged once,
  // and the resend button comes back.
  sends.back().done("connection refused");
  expectPane("gateCode");
  EXPECT_EQ(page.text("codeErr"),
            "Something went wrong sending your email. Please try again in a minute.");
  EXPECT_FALSE(page.disabled("codeResend"));
  EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(GateTest, EveryPaneChangePutsTheKeyboardOnItsFirstControl) {
  codeSentTo("me@example.com");
  EXPECT_EQ(page.focused(), "codeIn");
  page.userFocus("codeBack");  // Enter on "Use a different email"
  click("codeBack");
  expectPane("gateEmail");
  EXPECT_EQ(page.focused(), "emailIn");
  EXPECT_EQ(page.value("emailIn"), "me@example.com");
  page.userFocus("emailGo");
  // The busy pane's failure state puts the focus on its retry button, even though focus was on
  // emailGo.
  gate.showBusy();
  gate.loadFailed();
  draw();
  EXPECT_EQ(page.focused(), "busyRetry");
}

TEST_F(GateTest, AnAddressGivenWithTheEmailPaneStaysInTheField) {
  gate.reset();
  // showEmail with an address pre-fills the field.
  gate.showEmail("me@example.com");
  view::ViewTree reloadedTree;  // as after signing out: a freshly loaded page
  view::VirtualPage reloaded{refused};
  gate.render(reloadedTree);
  // A fresh page gets the full view instead of a batch, and the field and focus still come from
  // the gate's state.
  reloaded.apply(reloadedTree.fullView());
  EXPECT_EQ(reloaded.value("emailIn"), "me@example.com");
  EXPECT_EQ(reloaded.focused(), "emailIn");
  // The submit goes through the fixture's page, but the gate sends the address it holds.
  submit("emailForm");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].email, "me@example.com");
}

TEST_F(GateTest, ALoadFailureOffersTryAgainWhichGoesBackToWaking) {
  gate.showBusy();
  draw();
  expectPane("gateBusy");
  EXPECT_EQ(page.text("busyText"), "Waking up your buddies…");
  EXPECT_TRUE(page.hidden("busyRetry"));

  gate.loadFailed();
  draw();
  EXPECT_EQ(page.text("busyText"),
            "We couldn’t load your buddies. Check your connection and try again.");
  EXPECT_FALSE(page.hidden("busyRetry"));

  // An answer the program cannot read is not the connection's fault.
  gate.loadFailed(true);
  draw();
  EXPECT_EQ(page.text("busyText"),
            "Your account answered with something Shelf Mates can’t read. Try again later, or "
            "check for a newer Shelf Mates.");
  EXPECT_FALSE(page.hidden("busyRetry"));

  // Try again calls the retry port once and returns the pane to its waking text with the button
  // hidden.
  click("busyRetry");
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(page.text("busyText"), "Waking up your buddies…");
  EXPECT_TRUE(page.hidden("busyRetry"));
  click("busyRetry");  // a stale click on the hidden button
  EXPECT_EQ(retries, 1);
}

TEST_F(GateTest, TheQuestionIsAnsweredOnceAndEscapeMeansNo) {
  struct Case {
    Json message;
    bool yes;
  };
  const Case cases[] = {
      {{{"t", "click"}, {"data", Json::object()}, {"id", "askYes"}}, true},
      {{{"t", "click"}, {"data", Json::object()}, {"id", "askNo"}}, false},
      {{{"t", "key"}, {"key", "Escape"}}, false},
  };
  for (const auto& c : cases) {
    // Each case asks from the busy pane; once answered, the gate goes back to that pane.
    gate.showBusy();
    std::vector<bool> answers;
    gate.ask("Bring them in?", [&](bool yes) { answers.push_back(yes); });
    draw();
    expectPane("gateAsk");
    EXPECT_EQ(page.text("askText"), "Bring them in?");
    send(c.message);
    // Its return value is not checked: once answered, the question's controls and keys no longer
    // matter.
    gate.handle(c.message);  // a second press or key once it has gone
    draw();
    EXPECT_EQ(answers, std::vector<bool>{c.yes}) << c.message.dump();
    expectPane("gateBusy");
  }
}

TEST_F(GateTest, AnswersThatArriveAfterAResetAreDropped) {
  typeEmail("me@example.com");
  submit("emailForm");
  // reset drops the outstanding send, so its late success below neither switches panes nor fills
  // in codeTo.
  gate.reset();
  gate.showEmail();
  sends.back().done("");
  draw();
  expectPane("gateEmail");
  EXPECT_EQ(page.text("codeTo"), "");
}

TEST_F(GateTest, OpeningShowsTheAppAndAnotherPagesMessagesAreNotTheGates) {
  // Once opened, the gate hands the page to the app and claims none of the app's messages, not
  // even Escape.
  gate.open();
  draw();
  EXPECT_FALSE(page.hasClass("body", "gated"));
  EXPECT_TRUE(page.hidden("gate"));
  EXPECT_FALSE(page.hidden("app"));
  EXPECT_FALSE(gate.handle({{"t", "click"}, {"data", Json::object()}, {"id", "signOutBtn"}}));
  EXPECT_FALSE(gate.handle({{"t", "change"}, {"id", "targetIn"}, {"value", "12"}}));
  EXPECT_FALSE(gate.handle({{"t", "key"}, {"key", "Escape"}}));
}

}  // namespace
}  // namespace sm::screens
