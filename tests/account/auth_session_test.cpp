// The session: sign-in, keeping it on the device, refreshing, signing out.

#include "account/auth_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "account_support.h"
#include "fake_backend.h"
#include "memory_vault.h"

namespace sm::account::test {
namespace {

using sm::test::MemoryVault;

// Auth answers scripted by the test, delivered through the loop.
class FakeAuth : public AuthClient {
 public:
  // FakeAuth records each call as a text such as "verify <email> <code>" and answers it from the
  // scripted queue, so tests can check both what the session sent and in what order.
  explicit FakeAuth(sim::FakeLoop& loop) : loop_(loop) {}
  void sendCode(const std::string& email, const std::string& challenge, ApiCallback done) override {
    calls.push_back("otp " + email + " " + challenge);
    answer(done);
  }
  void verify(const std::string& email, const std::string& code, ApiCallback done) override {
    calls.push_back("verify " + email + " " + code);
    answer(done);
  }
  void refresh(const std::string& token, ApiCallback done) override {
    calls.push_back("refresh " + token);
    answer(done);
  }
  void logout(const std::string& token, ApiCallback done) override {
    calls.push_back("logout " + token);
    answer(done);
  }
  std::vector<std::string> calls;
  std::vector<ApiResult> answers;  // next answers, in order; default: 200 {}

 private:
  // The front scripted answer is used, or 200 with an empty object when none is queued. Delivery
  // goes through loop_.after(0, ...), so the callback runs only when the test advances the loop,
  // never inside the call that started it.
  void answer(ApiCallback done) {
    ApiResult r = answers.empty() ? ApiResult{200, Json::object(), ""} : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    loop_.after(0, [done, r] { done(r); });
  }
  sim::FakeLoop& loop_;
};

// Builds a sign-in answer for user kUserA. expiresAt is in seconds since the epoch, the unit
// inSeconds produces.
Json sessionBody(const std::string& access, const std::string& refresh, long long expiresAt) {
  return {{"access_token", access},  {"refresh_token", refresh},
          {"token_type", "bearer"},  {"expires_in", 3600},
          {"expires_at", expiresAt}, {"user", {{"id", kUserA}, {"email", "me@example.com"}}}};
}

class AuthSessionTest : public ::testing::Test {
 protected:
  sim::FakeClock clock{1700000000000};
  sim::FakeLoop loop{clock};
  FakeAuth auth{loop};
  MemoryVault vault{loop};
  RecordingLogger log;
  // The vault key the session stores under; the tests read and write vault.items at this same key.
  AuthSession session{auth, vault, "sb-abcd-auth-token", clock, loop, log};
  std::vector<std::string> reports;  // user id or "none"

  void SetUp() override {
    // Each report is the user id while a session exists, or "none" when there is none, so the
    // vector shows the whole history of sign-ins and sign-outs.
    session.listen([this](const Session* s) { reports.push_back(s ? s->userId() : "none"); });
  }
  // At the starting clock of 1700000000000 ms, inSeconds(3600) gives 1700000000 + 3600 =
  // 1700003600.
  long long inSeconds(long long s) const { return clock.now() / 1000 + s; }
  void signIn(long long expiresAt) {
    auth.answers.push_back({200, sessionBody("access-1", "refresh-1", expiresAt), ""});
    // The "pending" value tells a callback that never ran apart from a success, which reports an
    // empty error.
    std::string error = "pending";
    session.verifyCode("me@example.com", "123456", [&](std::string e) { error = e; });
    loop.advance(0);
    ASSERT_EQ(error, "");
  }
  std::string token(const std::string& rejected = "") {
    std::string out = "pending";
    // Yields the token, or the error when no token came back, or "pending" if the loop never
    // delivered the answer.
    session.accessToken(rejected, [&](std::string t, std::string e) { out = t.empty() ? e : t; });
    loop.advance(0);
    return out;
  }
};

// With an empty vault, restore reports "none". A second session over a vault that holds a token
// still valid for an hour reports it without asking the service for anything.
TEST_F(AuthSessionTest, RestoreReportsTheStoredSessionOrNone) {
  session.restore();
  loop.advance(0);
  EXPECT_EQ(reports, std::vector<std::string>{"none"});

  vault.items["sb-abcd-auth-token"] = sessionBody("a", "r", inSeconds(3600)).dump();
  AuthSession again(auth, vault, "sb-abcd-auth-token", clock, loop, log);
  std::string who;
  again.listen([&](const Session* s) { who = s ? s->email() : "none"; });
  again.restore();
  loop.advance(0);
  EXPECT_EQ(who, "me@example.com");
  EXPECT_TRUE(auth.calls.empty()) << "a fresh token needs no refresh";
}

TEST_F(AuthSessionTest, VerifiedCodeStoresAndReportsTheSession) {
  session.sendCode("me@example.com", [](std::string) {});
  signIn(inSeconds(3600));
  ASSERT_EQ(auth.calls.size(), 2u);
  EXPECT_EQ(auth.calls[0].rfind("otp me@example.com ", 0), 0u);
  // The 43 characters after the prefix are the challenge the session generated for this sign-in.
  EXPECT_EQ(auth.calls[0].size(), std::string("otp me@example.com ").size() + 43);
  EXPECT_EQ(auth.calls[1], "verify me@example.com 123456");
  EXPECT_EQ(reports, std::vector<std::string>{kUserA});
  Json stored = Json::parse(vault.items.at("sb-abcd-auth-token"));
  EXPECT_EQ(stored["refresh_token"], "refresh-1");
  EXPECT_EQ(stored["user"]["id"], kUserA);

  // A refused code passes the service's message to the caller, and reports stays at the single
  // earlier sign-in.
  auth.answers.push_back({403, nullptr, "Token has expired or is invalid"});
  std::string error;
  session.verifyCode("me@example.com", "000000", [&](std::string e) { error = e; });
  loop.advance(0);
  EXPECT_EQ(error, "Token has expired or is invalid");
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(AuthSessionTest, RefreshesBeforeExpiryAndKeepsTheRotatedToken) {
  signIn(inSeconds(3600));
  auth.calls.clear();
  auth.answers.push_back({200, sessionBody("access-2", "refresh-2", inSeconds(7200)), ""});
  // Stops one check period short of expiry minus kRefreshMargin, so no refresh has happened yet;
  // the next period's check must start it.
  loop.advance(3600000 - kRefreshMargin - kRefreshCheckPeriod);
  EXPECT_TRUE(auth.calls.empty());
  loop.advance(kRefreshCheckPeriod);
  EXPECT_EQ(auth.calls, std::vector<std::string>{"refresh refresh-1"});
  EXPECT_EQ(token(), "access-2");
  EXPECT_EQ(Json::parse(vault.items.at("sb-abcd-auth-token"))["refresh_token"], "refresh-2");
  // Two reports: one for the sign-in and one for the refreshed session.
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(AuthSessionTest, ARefusedTokenRefreshesOnceForAllWaiting) {
  signIn(inSeconds(3600));
  auth.calls.clear();
  auth.answers.push_back({200, sessionBody("access-2", "refresh-2", inSeconds(3600)), ""});
  std::vector<std::string> got;
  // All three callers name the same refused token; one refresh answers all of them.
  for (int i = 0; i < 3; ++i)
    session.accessToken("access-1", [&](std::string t, std::string) { got.push_back(t); });
  loop.advance(0);
  EXPECT_EQ(auth.calls, std::vector<std::string>{"refresh refresh-1"});
  EXPECT_EQ(got, std::vector<std::string>(3, "access-2"));
  // A request refused with a token older than the current one just retries.
  EXPECT_EQ(token("access-1"), "access-2");
  EXPECT_EQ(auth.calls.size(), 1u);
}

TEST_F(AuthSessionTest, ARefreshTokenNoLongerAcceptedEndsTheSession) {
  signIn(inSeconds(60));  // inside the margin: refreshed before use
  // Status 0 is a transport failure. The refresh fails, but the token that has not yet expired is
  // still handed out and the session stays.
  auth.answers.push_back({0, nullptr, "Could not connect to server"});
  EXPECT_EQ(token(), "access-1") << "offline: the old token serves while it lasts";
  EXPECT_TRUE(session.session());

  // A 400 refusal of the refresh token ends the session: it is reported as "none", removed from
  // the vault, and its error is returned to the caller.
  auth.answers.push_back({400, nullptr, "Invalid Refresh Token: Already Used"});
  EXPECT_EQ(token(), "Invalid Refresh Token: Already Used");
  EXPECT_FALSE(session.session());
  EXPECT_EQ(reports.back(), "none");
  EXPECT_FALSE(vault.items.count("sb-abcd-auth-token"));
  // No logged warning may carry the refresh token, neither in its text nor in its detail.
  for (const auto& [text, detail] : log.warnings) {
    EXPECT_EQ(detail.find("refresh-1"), std::string::npos);
    EXPECT_EQ(text.find("refresh-1"), std::string::npos);
  }
}

TEST_F(AuthSessionTest, SignOutForgetsTheSessionWhateverTheServiceSays) {
  signIn(inSeconds(3600));
  // Logout meets a connection failure, yet signOut still completes and clears everything locally.
  auth.answers.push_back({0, nullptr, "Could not connect to server"});
  bool done = false;
  session.signOut([&] { done = true; });
  loop.advance(0);
  EXPECT_TRUE(done);
  EXPECT_EQ(auth.calls.back(), "logout access-1");
  EXPECT_FALSE(session.session());
  EXPECT_FALSE(vault.items.count("sb-abcd-auth-token"));
  EXPECT_EQ(reports.back(), "none");
  EXPECT_EQ(token(), "not signed in");
}

}  // namespace
}  // namespace sm::account::test
