// Sign-in by e-mailed code, token refresh and sign-out against the stand-in.

#include <gtest/gtest.h>

#include "standin_client.h"

namespace sm::test {
namespace {

// The mailed code is six digits. The session's access token carries claims that match the session
// body: sub is the user id, and exp equals expires_at.
TEST(AuthSignIn, CodeFromTheOutboxOpensAWorkingSession) {
  const std::string email = uniqueEmail("signin");
  Reply sent = requestCode(email);
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(sent.json(), nlohmann::json::object());

  const std::string code = codeFromOutbox(email);
  EXPECT_EQ(code.size(), 6u);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);

  Reply verified = verifyCode(email, code);
  ASSERT_EQ(verified.status, 200) << verified.body;
  const auto session = verified.json();
  EXPECT_EQ(session["token_type"], "bearer");
  EXPECT_GT(session["expires_in"].get<int>(), 0);
  EXPECT_FALSE(session["refresh_token"].get<std::string>().empty());
  EXPECT_EQ(session["user"]["email"], email);
  const std::string userId = session["user"]["id"];

  const auto claims = claimsOf(session["access_token"]);
  EXPECT_EQ(claims["sub"], userId);
  EXPECT_EQ(claims["role"], "authenticated");
  EXPECT_EQ(claims["aud"], "authenticated");
  EXPECT_EQ(claims["exp"], session["expires_at"]);
  EXPECT_TRUE(claims["session_id"].is_string());

  // A fresh account has no settings rows, so an authorised read answers an empty array, which
  // proves the token is accepted by the REST side.
  Reply read = restGet("settings?select=*&user_id=eq." + userId, session["access_token"]);
  EXPECT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(read.json(), nlohmann::json::array());
}

// A used code gets the same 403 and otp_expired as a wrong code, so the answer does not reveal
// whether the code was ever valid.
TEST(AuthSignIn, ACodeWorksOnce) {
  const std::string email = uniqueEmail("once");
  ASSERT_EQ(requestCode(email).status, 200);
  const std::string code = codeFromOutbox(email);
  ASSERT_EQ(verifyCode(email, code).status, 200);

  Reply again = verifyCode(email, code);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.json()["error_code"], "otp_expired");
}

TEST(AuthSignIn, WrongGuessesLockTheCode) {
  const std::string email = uniqueEmail("guess");
  ASSERT_EQ(requestCode(email).status, 200);
  const std::string code = codeFromOutbox(email);
  // Picks a wrong code that cannot equal the mailed one: if the mailed code happens to be 000000,
  // 111111 is used instead.
  const std::string wrong = code == "000000" ? "111111" : "000000";
  // Five misses lock the code, so the correct code on the sixth try is refused as well.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(verifyCode(email, wrong).status, 403);
  }
  EXPECT_EQ(verifyCode(email, code).status, 403) << "the right code after five wrong ones";
}

TEST(AuthSignIn, AnotherCodeWithinAMinuteIsRefused) {
  const std::string email = uniqueEmail("resend");
  ASSERT_EQ(requestCode(email).status, 200);
  const std::string first = codeFromOutbox(email);

  Reply again = requestCode(email);
  EXPECT_EQ(again.status, 429);
  EXPECT_EQ(again.json()["error_code"], "over_email_send_rate_limit");
  // rfind with start position 0 only matches at the beginning, so this is a prefix check; the
  // number of seconds that follows may vary.
  EXPECT_EQ(again.json()["msg"].get<std::string>().rfind(
                "For security purposes, you can only request this after ", 0),
            0u);
  // The outbox still holds the first code, so the refused request produced no new mail.
  EXPECT_EQ(codeFromOutbox(email), first);
}

// Every malformed body gets 400 validation_failed. The closing request uses the same 43-character
// challenge with method s256 and passes, so the refusals come from the missing method, the short
// challenge or the space.
TEST(AuthSignIn, RequestsAreCheckedBeforeAnyCodeIsSent) {
  const std::string challenge(43, 'a');
  struct Case {
    const char* what;
    nlohmann::json body;
  } cases[] = {
      {"no address", {{"create_user", true}}},
      {"not an address", {{"email", "not-an-address"}}},
      {"challenge without method", {{"email", uniqueEmail("pkce")}, {"code_challenge", challenge}}},
      {"challenge too short",
       {{"email", uniqueEmail("pkce")},
        {"code_challenge", "abc"},
        {"code_challenge_method", "s256"}}},
      {"challenge with a space",
       {{"email", uniqueEmail("pkce")},
        {"code_challenge", challenge + " x"},
        {"code_challenge_method", "s256"}}},
  };
  for (const auto& c : cases) {
    Reply r = call("POST", "/auth/v1/otp", appHeaders(), c.body.dump());
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(r.json()["error_code"], "validation_failed") << c.what;
  }
  const std::string email = uniqueEmail("pkce");
  Reply ok =
      call("POST", "/auth/v1/otp", appHeaders(),
           nlohmann::json{
               {"email", email}, {"code_challenge", challenge}, {"code_challenge_method", "s256"}}
               .dump());
  EXPECT_EQ(ok.status, 200) << ok.body;
}

// The same wrong code yields two body shapes. With the version header, the body has a string code
// and a message. Without it, code holds the numeric status beside error_code and msg.
TEST(AuthErrors, ShapeFollowsTheApiVersionHeader) {
  const std::string email = uniqueEmail("shape");
  ASSERT_EQ(requestCode(email).status, 200);

  Reply current = verifyCode(email, "not-the-code", {"X-Supabase-Api-Version: 2024-01-01"});
  EXPECT_EQ(current.status, 403);
  EXPECT_EQ(current.json(), (nlohmann::json{{"code", "otp_expired"},
                                            {"message", "Token has expired or is invalid"}}));

  Reply legacy = verifyCode(email, "not-the-code");
  EXPECT_EQ(legacy.json(), (nlohmann::json{{"code", 403},
                                           {"error_code", "otp_expired"},
                                           {"msg", "Token has expired or is invalid"}}));
}

TEST(AuthErrors, TheApiKeyIsRequired) {
  const std::string body = nlohmann::json{{"email", uniqueEmail("key")}}.dump();
  Reply missing = call("POST", "/auth/v1/otp", {"Content-Type: application/json"}, body);
  EXPECT_EQ(missing.status, 401);
  EXPECT_EQ(missing.json()["message"], "No API key found in request");

  Reply wrong = call(
      "POST", "/auth/v1/otp",
      {"apikey: sb_publishable_wrong_key_000000000000000", "Content-Type: application/json"}, body);
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.json()["message"], "Invalid API key");

  // No apikey and no bearer token on a REST read is refused with 401 as well.
  Reply rest = call("GET", "/rest/v1/settings", {"Accept-Profile: shelf_mates"});
  EXPECT_EQ(rest.status, 401);
}

// Refreshing rotates the refresh token but keeps the session_id. Presenting the old token again at
// once returns the same successor instead of failing, and that successor still refreshes.
TEST(AuthRefresh, RotatesAndAnswersARacingRepeatWithTheSameSuccessor) {
  Session s = signIn("rotate");
  Reply first = refresh(s.refreshToken);
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string next = first.json()["refresh_token"];
  EXPECT_NE(next, s.refreshToken);
  EXPECT_EQ(first.json()["user"]["id"], s.userId);

  const std::string access = first.json()["access_token"];
  EXPECT_EQ(claimsOf(access)["session_id"], claimsOf(s.accessToken)["session_id"]);
  EXPECT_EQ(restGet("streaks", access).status, 200);

  // Presented again right away (two requests raced): the same successor.
  Reply repeat = refresh(s.refreshToken);
  ASSERT_EQ(repeat.status, 200) << repeat.body;
  EXPECT_EQ(repeat.json()["refresh_token"], next);

  EXPECT_EQ(refresh(next).status, 200);
}

// The first token is presented after it has been rotated twice. That counts as reuse and revokes
// the whole chain, so even the newest token, third, fails.
TEST(AuthRefresh, ReuseOfAnOlderTokenEndsTheWholeFamily) {
  Session s = signIn("reuse");
  const std::string second = refresh(s.refreshToken).json()["refresh_token"];
  const std::string third = refresh(second).json()["refresh_token"];

  Reply stale = refresh(s.refreshToken);
  EXPECT_EQ(stale.status, 400);
  EXPECT_EQ(stale.json()["error_code"], "refresh_token_already_used");
  EXPECT_EQ(stale.json()["msg"], "Invalid Refresh Token: Already Used");

  Reply current = refresh(third);
  EXPECT_EQ(current.status, 400) << "the newest token of the family is revoked too";
}

TEST(AuthRefresh, UnknownTokenIsNotFound) {
  Reply r = refresh("not-a-token-we-issued");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error_code"], "refresh_token_not_found");
}

// A global logout answers 204 with no body and invalidates the refresh token. A second logout with
// the same access token finds no session (403), and a logout without a bearer token is 401
// no_authorization.
TEST(AuthLogout, EndsTheSessionsOfTheUser) {
  Session s = signIn("logout");
  Headers h = appHeaders(s.accessToken);
  Reply out = call("POST", "/auth/v1/logout?scope=global", h);
  EXPECT_EQ(out.status, 204);
  EXPECT_TRUE(out.body.empty());

  EXPECT_EQ(refresh(s.refreshToken).status, 400);
  Reply again = call("POST", "/auth/v1/logout?scope=global", h);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.json()["error_code"], "session_not_found");

  Reply anonymous = call("POST", "/auth/v1/logout", appHeaders());
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_EQ(anonymous.json()["error_code"], "no_authorization");
}

}  // namespace
}  // namespace sm::test
