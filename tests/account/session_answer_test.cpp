// Session answers of the wrong shape, as a service or a damaged stored
// session might give them: refused, or read with safe fallbacks, never a
// crash.

#include <gtest/gtest.h>

#include "account/auth_session.h"

namespace sm::account::test {
namespace {

constexpr Millis kNow = 1741078800000;  // 2025-03-04 09:00 UTC

// Six shapes: no user, a misspelled user key, user as an array, a numeric id, an empty access
// token, a whole answer wrapped in an array; each must give no session.
TEST(SessionAnswer, WithoutAUsableUserItIsRefused) {
  for (const char* text : {
           R"({"access_token":"a","refresh_token":"r"})",
           R"({"access_token":"a","refresh_token":"r","usar":{"id":"u"}})",
           R"({"access_token":"a","refresh_token":"r","user":[]})",
           R"({"access_token":"a","refresh_token":"r","user":{"id":7}})",
           R"({"access_token":"","refresh_token":"r","user":{"id":"u"}})",
           R"([{"access_token":"a","refresh_token":"r","user":{"id":"u"}}])",
       })
    EXPECT_FALSE(Session::fromJson(Json::parse(text), kNow)) << text;
}

// A usable expires_in is kept and truncated (900.7 to 900); one that is not a number or is out of
// range becomes 3600. A usable expires_at is kept; otherwise it is kNow in seconds plus
// expires_in: 1741078800 + 3600 = 1741082400, or + 900 = 1741079700.
TEST(SessionAnswer, ExpiryTimesThatAreNotSecondsFallBack) {
  struct Case {
    const char* members;
    long long expiresIn, expiresAt;
  } cases[] = {
      {.members = R"("expires_in":600,"expires_at":1741079400)",
       .expiresIn = 600,
       .expiresAt = 1741079400},
      {.members = R"("expires_in":-1e300,"expires_at":1e300)",
       .expiresIn = 3600,
       .expiresAt = 1741082400},
      {.members = R"("expires_in":"soon","expires_at":18446744073709551615)",
       .expiresIn = 3600,
       .expiresAt = 1741082400},
      {.members = R"("expires_in":900.7)", .expiresIn = 900, .expiresAt = 1741079700},
  };
  for (const auto& c : cases) {
    std::string text =
        std::string(R"({"access_token":"a","refresh_token":"r","user":{"id":"u"},)") + c.members +
        "}";
    auto s = Session::fromJson(Json::parse(text), kNow);
    ASSERT_TRUE(s) << text;
    EXPECT_EQ(s->expiresIn, c.expiresIn) << text;
    EXPECT_EQ(s->expiresAt, c.expiresAt) << text;
  }
}

}  // namespace
}  // namespace sm::account::test
