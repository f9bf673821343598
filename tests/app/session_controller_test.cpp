// The sessions behind the gate, wired as the program wires them (the page
// bridge, the real auth session, account store, desktop shell and engine)
// over an in-memory backend, fake host services and a virtual page.

#include "app/session_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/device_store.h"
#include "account_support.h"
#include "app/page_bridge.h"
#include "fake_backend.h"
#include "memory_vault.h"
#include "screens/view/virtual_page.h"
#include "shell_fakes.h"
#include "sim/fake_time.h"

namespace sm::app {
namespace {

using account::test::kUserA;
using account::test::kUserB;
using sm::test::MemoryVault;
// The only code ScriptedAuth accepts; any other code gets a 403.
constexpr const char* kGoodCode = "123456";

// Auth answers through the loop: any address gets a code, the good code a
// session for that address's account.
class ScriptedAuth : public account::AuthClient {
 public:
  ScriptedAuth(sim::FakeClock& clock, sim::FakeLoop& loop) : clock_(clock), loop_(loop) {}
  std::map<std::string, std::string> accounts;  // address → account id
  // sendCode, verify and logout each append one line, and tests count these to see that no new
  // code or verification was asked for.
  std::vector<std::string> calls;
  // Runs inside logout before its answer is queued, so a test can inspect the backend at the
  // moment sign-out reaches auth.
  std::function<void()> onLogout;

  void sendCode(const std::string& email, const std::string&, account::ApiCallback done) override {
    calls.push_back("otp " + email);
    // Any address gets a 200; the second argument is ignored.
    answer(done, {200, Json::object(), ""});
  }
  void verify(const std::string& email, const std::string& code,
              account::ApiCallback done) override {
    calls.push_back("verify " + email + " " + code);
    // A wrong code or an unknown address gets a 403 with an invalid-token message.
    if (code != kGoodCode || !accounts.count(email))
      return answer(done, {403, nullptr, "Token has expired or is invalid"});
    // The clock is in milliseconds and expires_at is in seconds. With the fixture's 1709632800000
    // this gives 1709632800 + 3600 = 1709636400.
    const long long expiresAt = clock_.now() / 1000 + 3600;
    answer(done, {200,
                  {{"access_token", "access-" + email},
                   {"refresh_token", "refresh-" + email},
                   {"token_type", "bearer"},
                   {"expires_in", 3600},
                   {"expires_at", expiresAt},
                   {"user", {{"id", accounts.at(email)}, {"email", email}}}},
                  ""});
  }
  // Refused unless `refreshFor` names the account a new token is for.
  std::string refreshFor;
  void refresh(const std::string&, account::ApiCallback done) override {
    // The refresh token passed in is ignored, and the account answered depends only on refreshFor.
    // Left empty, as by default, every refresh gets a 400.
    if (refreshFor.empty()) return answer(done, {400, nullptr, "refresh_token_not_found"});
    const std::string email = refreshFor;
    answer(done, {200,
                  {{"access_token", "access-again-" + email},
                   {"refresh_token", "refresh-again-" + email},
                   {"token_type", "bearer"},
                   {"expires_in", 3600},
                   {"expires_at", clock_.now() / 1000 + 3600},
                   {"user", {{"id", accounts.at(email)}, {"email", email}}}},
                  ""});
  }
  void logout(const std::string& token, account::ApiCallback done) override {
    calls.push_back("logout " + token);
    if (onLogout) onLogout();
    answer(done, {204, nullptr, ""});
  }

 private:
  // Each answer is queued on the loop with zero delay, so callers see it only when the test
  // advances the loop, never during the call itself.
  void answer(account::ApiCallback done, account::ApiResult r) {
    loop_.after(0, [done, r] { done(r); });
  }
  sim::FakeClock& clock_;
  sim::FakeLoop& loop_;
};

// A fake tray whose remove really erases the icon and reports whether one was there, so tests can
// see the tray icon go at sign-out.
class RemovableTray : public shell::test::FakeTray {
 public:
  bool remove(const std::string& id) override { return icons.erase(id) != 0; }
};

// Members are built in declaration order, so the clock, loop, auth client and vault exist before
// `auth`, which refers to them, and `page` exists before `bridge`. `sessions` is built last, in
// SetUp, because its dependencies point at all of these.
class SessionsTest : public ::testing::Test {
 protected:
  account::test::ScopedTz tz{"UTC"};
  account::test::TempDir dir;
  sim::FakeClock clock{1709632800000};  // Tuesday 5 March 2024, 10:00
  sim::FakeLoop loop{clock};
  ScriptedAuth authClient{clock, loop};
  MemoryVault vault{loop};
  account::test::RecordingLogger log;
  account::AuthSession auth{authClient, vault, "sb-test-auth-token", clock, loop, log};
  account::test::FakeBackend backend{loop};
  account::DeviceStore device{dir.path()};
  LocaleText text{"en_US"};
  shell::test::FakeWindow window;
  RemovableTray tray;
  shell::test::FakeNotifier notifier;
  shell::test::FakeAlerts alerts;
  shell::test::FakeAutostart autostart;
  shell::test::MemoryKeyValueStore flags;
  shell::test::InlineBackground background;

  // Each new page reports any operation it refuses as a test failure, together with the page's
  // reason.
  static std::unique_ptr<view::VirtualPage> newPage() {
    return std::make_unique<view::VirtualPage>(
        [](const std::string& why) { ADD_FAILURE() << "the page refuses: " << why; });
  }
  std::unique_ptr<view::VirtualPage> page = newPage();
  // Batches go to whatever `page` currently holds, so replacing it sends later batches to the new
  // document.
  PageBridge bridge{[this](const std::string& batch) { page->apply(batch); }};
  int reloads = 0;
  // Set by the reload hook and cleared by ready(), so settle() knows a new page must announce
  // itself.
  bool reloading = false;
  std::optional<int> exitStatus;
  std::unique_ptr<SessionController> sessions;

  void SetUp() override {
    authClient.accounts = {{"a@example.com", kUserA}, {"b@example.com", kUserB}};
    for (const auto& spec : pageMessages())
      bridge.on(spec.kind, [this](const Json& m) { sessions->pageMessage(m); });
    sessions = std::make_unique<SessionController>(SessionControllerDeps{
        auth,
        SessionServices{
            backend, device, clock, loop, log, text, "UTC",
            DesktopServices{window, tray, notifier, alerts, autostart, flags, background}},
        [this](const std::string& batch) { bridge.send(batch); },
        [this] {
          ++reloads;
          reloading = true;
          // Besides recording the reload, this makes the bridge hold batches until ready() brings
          // a new page.
          bridge.pageLoading();
        },
        [this](int status) { exitStatus = status; },
        {}});
    // The page is ready before begin, so the gate's first batch reaches it at once.
    ready();
    sessions->begin();
    settle();
  }

  // The page (re)loaded: a fresh document that announces itself.
  void ready() {
    page = newPage();
    reloading = false;
    bridge.receive(R"({"t":"ready"})");
  }
  // Runs what is due now, and lets a reloading page come back.
  void settle(Millis ms = 0) {
    // After running what is due, a pending reload is answered with a fresh page. The zero advance
    // then runs whatever that ready message queued.
    loop.advance(ms);
    if (reloading) {
      ready();
      loop.advance(0);
    }
  }
  void send(const Json& message) {
    // Messages travel as text through the bridge's checks, as they would from a real page.
    bridge.receive(message.dump());
    settle();
  }
  void click(const std::string& id, Json data = Json::object()) {
    send({{"t", "click"}, {"data", data}, {"id", id}});
  }
  void type(const std::string& id, const std::string& value) {
    // The field changes in the page first and is then reported, so the page's value and the
    // controller agree.
    page->userTypes(id, value);
    send({{"t", "change"}, {"id", id}, {"data", Json::object()}, {"value", value}});
  }
  void signIn(const std::string& email) {
    // Walks the e-mail pane, then the code pane, with the only code ScriptedAuth accepts. The
    // final settle lets the session's start and any reload finish.
    ASSERT_FALSE(page->hidden("gateEmail")) << "the e-mail pane";
    type("emailIn", email);
    send({{"t", "submit"}, {"id", "emailForm"}});
    ASSERT_FALSE(page->hidden("gateCode"));
    type("codeIn", kGoodCode);
    send({{"t", "submit"}, {"id", "codeForm"}});
    settle();
  }
  // Everything the page holds: each element with an id, and what the lists
  // were filled with.
  std::string pageText() const {
    // The dump is keyed by element id, and each element's children are appended, so list contents
    // count as page text too.
    const Json all = page->dump();
    std::string out = all.dump();
    for (const auto& [id, element] : all.items()) out += page->children(id).dump();
    return out;
  }
  // The app counts as shown only with its element visible and no "gated" class on the body.
  bool appShown() const { return !page->hidden("app") && !page->hasClass("body", "gated"); }
  bool tourShown() const { return !page->hidden("tour"); }
  std::size_t joins() const {
    std::size_t n = 0;
    // Counts only RPC requests to "join"; tests read each one as one load of the account.
    for (const auto& r : backend.requests) n += r.kind == "rpc" && r.target == "join";
    return n;
  }
  std::optional<Json> settingsRow(const std::string& user) const {
    // Returns the first settings row whose user_id matches, or nothing.
    for (const auto& row : backend.rows("settings"))
      if (row.value("user_id", "") == user) return row;
    return std::nullopt;
  }
};

TEST_F(SessionsTest, ACodeSignInStartsOneSessionWithTheTourAndTheTray) {
  EXPECT_FALSE(tray.exists(shell::kTrayIconId));
  signIn("a@example.com");
  ASSERT_TRUE(appShown());
  EXPECT_TRUE(page->hidden("gate"));
  EXPECT_EQ(page->text("whoami"), "a@example.com");
  EXPECT_TRUE(tourShown()) << "a first sign-in on this device";
  // The tray icon appears only with a session; there was none on the gate.
  EXPECT_TRUE(tray.exists(shell::kTrayIconId));
  EXPECT_TRUE(page->hasClass("body", "fl")) << "the shell's panel through the same view";

  // The stored session reported again (a restore, a refresh) starts nothing new.
  auth.restore();
  settle(1000);
  EXPECT_EQ(joins(), 1u);
  EXPECT_TRUE(sessions->sessionStarted());
}

TEST_F(SessionsTest, AFailedLoadOffersTryAgainWhichLoadsWithTheSameSession) {
  backend.down = true;
  signIn("a@example.com");
  EXPECT_FALSE(appShown());
  EXPECT_FALSE(page->hidden("gateBusy"));
  EXPECT_EQ(page->text("busyText"),
            "We couldn’t load your buddies. Check your connection and try again.");
  EXPECT_FALSE(page->hidden("busyRetry"));
  EXPECT_FALSE(log.errors.empty());
  EXPECT_FALSE(sessions->sessionStarted());

  // A token refreshed meanwhile (the account refused the old one) loads
  // nothing by itself: an account that refuses every load must not be asked
  // again and again.
  const std::size_t tried = joins();
  authClient.refreshFor = "a@example.com";
  auth.accessToken("access-a@example.com", [](std::string, std::string) {});
  settle(1000);
  // A second later there is still no new join, and the retry button stays.
  EXPECT_EQ(joins(), tried);
  EXPECT_FALSE(page->hidden("busyRetry"));

  backend.down = false;
  click("busyRetry");
  EXPECT_TRUE(appShown());
  EXPECT_EQ(page->text("whoami"), "a@example.com");
  // The two calls are the code request and the verification from signIn.
  EXPECT_EQ(authClient.calls.size(), 2u) << "no new code or verification";
}

// Signed out everywhere from another device: this device's next refresh is
// refused. The session ends into the gate, which says why; the device copy
// stays for the next sign-in.
TEST_F(SessionsTest, ASessionRefusedByTheBackendEndsAtTheGateWithTheReason) {
  signIn("a@example.com");
  ASSERT_TRUE(appShown());
  // The token lives 3600 s, which is 3,600,000 ms, and the refresh falls due kRefreshMargin before
  // that. refreshFor is empty, so the refresh is refused.
  settle(3600 * 1000 - account::kRefreshMargin);  // the refresh is due and refused
  EXPECT_FALSE(appShown());
  EXPECT_FALSE(page->hidden("gateEmail"));
  EXPECT_EQ(page->text("emailErr"),
            "You were signed out on another device. Sign in again to keep your buddies in sync.");
  EXPECT_FALSE(tray.exists(shell::kTrayIconId));
  EXPECT_FALSE(sessions->sessionStarted());
  EXPECT_TRUE(vault.items.empty()) << "the refused session is not kept";
  // The vault is emptied, but this user's device copy stays on disk.
  EXPECT_TRUE(device.user(kUserA).get(account::deviceCopyKey(kUserA)));

  // Signing in again brings the buddies back.
  signIn("a@example.com");
  EXPECT_TRUE(appShown());
  EXPECT_EQ(page->text("emailErr"), "");
}

// A disk with no room for the device copy: Settings and the tray say so
// while the buddies go on.
TEST_F(SessionsTest, ADeviceCopyThatCannotBeWrittenIsSaidInSettingsAndTheTray) {
  device.user(kUserA).limitPages(1);  // full: the first copy does not fit
  signIn("a@example.com");
  ASSERT_TRUE(appShown());
  EXPECT_FALSE(page->hidden("storageNote"));
  EXPECT_EQ(page->text("storageNote"), account::kCopyProblemText);
  ASSERT_TRUE(tray.exists(shell::kTrayIconId));
  EXPECT_NE(tray.icons.at(shell::kTrayIconId).toolTip.find(account::kCopyProblemText),
            std::string::npos);

  device.user(kUserA).limitPages(1 << 20);  // room again
  // After kCopyRetry the copy is written again and fits, so the note leaves both Settings and the
  // tray tooltip.
  settle(account::kCopyRetry);
  EXPECT_TRUE(page->hidden("storageNote"));
  EXPECT_EQ(tray.icons.at(shell::kTrayIconId).toolTip.find(account::kCopyProblemText),
            std::string::npos);
}

TEST_F(SessionsTest, SignOutPushesTheLastChangeAndLeavesNothingOfTheUserOnThePage) {
  // A weekly memo stored before sign-in. Its text must appear in Settings and later vanish from
  // the page.
  backend.put("memos", {{"user_id", kUserA},
                        {"id", "m1"},
                        {"text", "Call the dentist"},
                        {"mode", "weekly"},
                        {"date", nullptr},
                        {"days", {1, 2, 3}},
                        {"times", {"09:00"}},
                        {"enabled", true}});
  signIn("a@example.com");
  click("tourSkip");
  click("settingsBtn");
  ASSERT_NE(pageText().find("Call the dentist"), std::string::npos);
  // A step click raises the target from the default 10, the value user B sees below, to 11.
  click("", {{"tstep", "1"}});
  ASSERT_EQ(page->value("targetIn"), "11");

  std::optional<long long> targetAtLogout;
  // Reads A's settings row when logout reaches auth, showing whether the change was pushed before
  // the session ended.
  authClient.onLogout = [&] {
    if (auto row = settingsRow(kUserA)) targetAtLogout = row->value("streak_target", 0LL);
  };
  // Sign out asks first: the session goes on until the person says yes.
  click("signOutBtn");
  EXPECT_FALSE(page->hidden("signOutNote"));
  EXPECT_EQ(page->text("signOutBtn"), "Yes, sign out");
  click("soundOn");  // anything else takes the question back
  EXPECT_TRUE(page->hidden("signOutNote"));
  EXPECT_EQ(page->text("signOutBtn"), "Sign out");
  click("signOutBtn");
  // A second later nothing has reloaded and the session still runs: asking alone never signs out.
  settle(1000);
  EXPECT_EQ(reloads, 0);
  EXPECT_TRUE(sessions->sessionStarted());
  click("signOutBtn");  // yes, before the save delay has run out
  settle(1000);
  EXPECT_EQ(targetAtLogout, 11) << "pushed before the session ended";
  // One reload: the signed-out page is a new document, which is how A's data leaves it.
  EXPECT_EQ(reloads, 1);
  EXPECT_FALSE(sessions->sessionStarted());
  EXPECT_EQ(sessions->session(), nullptr);
  EXPECT_FALSE(tray.exists(shell::kTrayIconId));
  EXPECT_FALSE(page->hidden("gateEmail"));
  EXPECT_TRUE(page->hasClass("body", "gated"));
  // Only the address stays, in its field, for signing in again.
  EXPECT_EQ(page->value("emailIn"), "a@example.com");
  EXPECT_EQ(page->focused(), "emailIn");
  const std::string seen = pageText();
  const auto address = seen.find("a@example.com");
  // The address appears exactly once in everything the page holds, in the e-mail field.
  EXPECT_EQ(seen.find("a@example.com", address + 1), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Call the dentist"), std::string::npos);

  signIn("b@example.com");
  ASSERT_TRUE(appShown());
  // Whether the tour has been seen is kept per user on the device, so B sees it even though A
  // skipped it.
  EXPECT_TRUE(tourShown()) << "this user's first sign-in here";
  EXPECT_EQ(page->value("targetIn"), "10");
  click("settingsBtn");
  const std::string seenByB = pageText();
  EXPECT_EQ(seenByB.find("a@example.com"), std::string::npos);
  EXPECT_EQ(seenByB.find("Call the dentist"), std::string::npos);

  // The first click asks and the second says yes.
  click("signOutBtn");
  click("signOutBtn");
  settle(1000);
  signIn("a@example.com");
  EXPECT_FALSE(tourShown()) << "seen by this user on this device";
  // A's tour was skipped earlier on this device, and the target of 11 comes back from the account.
  EXPECT_EQ(page->value("targetIn"), "11");
}

TEST_F(SessionsTest, TheLegacyQuestionIsAskedInThePageAndHoldsTheStart) {
  struct Case {
    const char* email;  // a new, empty account each
    const char* answer;
    std::string target;
    bool moved;
  };
  const Case cases[] = {
      {.email = "b@example.com", .answer = "askNo", .target = "10", .moved = false},
      {.email = "a@example.com", .answer = "askYes", .target = "7", .moved = true}};
  // A machine-wide legacy entry offered at sign-in. After "askNo" it is offered again to the next
  // account and nothing is marked imported. "askYes" moves its target of 7 and marks it imported.
  device.machine().put(account::kLegacyKey, R"({"target":7,"sound":false})");
  for (const auto& c : cases) {
    signIn(c.email);
    ASSERT_FALSE(page->hidden("gateAsk")) << c.answer;
    EXPECT_EQ(page->text("askText"),
              "We found Shelf Mates settings, memos and streaks saved in this browser. Bring "
              "them into your account?");
    // A minute of waiting does not start the session without an answer.
    settle(60000);
    EXPECT_FALSE(appShown()) << "the start waits for the answer";

    click(c.answer);
    ASSERT_TRUE(appShown()) << c.answer;
    EXPECT_EQ(page->value("targetIn"), c.target);
    EXPECT_EQ(device.machine().get(account::kLegacyImportedKey).has_value(), c.moved);
    click("signOutBtn");
    click("signOutBtn");
    settle(1000);
  }
}

TEST_F(SessionsTest, AChangeFromAnotherDeviceRebuildsThePageWhenTheWindowComesBack) {
  signIn("a@example.com");
  click("tourSkip");
  settle(2000);  // this device's first push is done
  ASSERT_TRUE(settingsRow(kUserA).has_value());
  EXPECT_EQ(reloads, 0);

  // Takes the row as this device pushed it, changes only the target and stores it back, as another
  // device would.
  Json row = *settingsRow(kUserA);
  row["streak_target"] = 42;
  backend.put("settings", row);
  send({{"t", "visible"}, {"value", false}});
  // Hiding and showing the window makes the controller look for remote changes and rebuild the
  // page once.
  send({{"t", "visible"}, {"value", true}});
  settle();
  EXPECT_EQ(reloads, 1);
  ASSERT_TRUE(appShown());
  EXPECT_EQ(page->value("targetIn"), "42");
  EXPECT_FALSE(tourShown());
  // Two creates: the first session's icon was removed, and the rebuilt session made its own.
  EXPECT_EQ(tray.creates, 2) << "the old session's icon went, the new one made its own";
}

TEST_F(SessionsTest, QuittingPushesTheLastChangeFirst) {
  signIn("a@example.com");
  click("tourSkip");
  click("", {{"tstep", "1"}});
  sessions->quit();
  // quit first pushes the target change of 11. The exit status is set only once the loop delivers
  // the backend's answer.
  EXPECT_FALSE(exitStatus.has_value()) << "the push is on its way";
  loop.advance(0);
  EXPECT_EQ(exitStatus, 0);
  EXPECT_EQ(settingsRow(kUserA)->value("streak_target", 0LL), 11);
}

TEST_F(SessionsTest, QuittingWaitsForAStuckPushFiveSecondsAtMost) {
  signIn("a@example.com");
  click("tourSkip");
  click("", {{"tstep", "1"}});
  // With answers held, the push stays stuck, so only the time limit can end the quit.
  backend.holding = true;
  sessions->quit();
  // The exit comes at exactly kPushBeforeLeaving ms, not a millisecond sooner.
  loop.advance(kPushBeforeLeaving - 1);
  EXPECT_FALSE(exitStatus.has_value());
  loop.advance(1);
  EXPECT_EQ(exitStatus, 0);
}

TEST_F(SessionsTest, QuittingOnTheGateEndsAtOnce) {
  // On the gate there is no session and nothing to push, so the exit is immediate.
  sessions->quit();
  EXPECT_EQ(exitStatus, 0);
}

// Before sign-in there is no tray to keep running in: closing the window, or
// the gate's own close button, asks first.
TEST_F(SessionsTest, ClosingTheGateAsksBeforeQuitting) {
  // "askNo" keeps the program running for the second round, and "askYes" quits, so the status
  // appears only after both rounds.
  for (const char* answer : {"askNo", "askYes"}) {
    SCOPED_TRACE(answer);
    click("gateClose");
    ASSERT_FALSE(page->hidden("gateAsk"));
    EXPECT_EQ(page->text("askYes"), "Quit");
    EXPECT_EQ(page->text("askNo"), "Keep it open");
    EXPECT_EQ(page->focused(), "askNo") << "the safe answer first";
    EXPECT_FALSE(exitStatus.has_value());
    click(answer);
  }
  EXPECT_EQ(exitStatus, 0);
}

TEST_F(SessionsTest, ASecondCloseWhileTheGateAsksQuits) {
  sessions->closeRequested();
  ASSERT_FALSE(page->hidden("gateAsk"));
  EXPECT_FALSE(exitStatus.has_value());
  // A second close while the question is shown quits without an answer.
  sessions->closeRequested();
  EXPECT_EQ(exitStatus, 0);
}

}  // namespace
}  // namespace sm::app
