// Access tokens: HS256 only, signature over header and payload, expiry with leeway.

#include "gateway/jwt.h"

#include <gtest/gtest.h>

#include "gateway/crypto.h"

namespace sm::gateway {
namespace {

// verifyJwt takes the current time and the leeway as its third and fourth arguments, so these
// tests never read a real clock.
const std::string kSecret(40, 's');

TEST(Jwt, SignedClaimsComeBackVerified) {
  const nlohmann::json claims = {{"sub", "u1"}, {"role", "authenticated"}, {"exp", 2000}};
  // With now 1000 and exp 2000 the token is valid, and the returned claims equal exactly the
  // signed ones.
  JwtCheck check = verifyJwt(signJwt(claims, kSecret), kSecret, 1000, 0);
  EXPECT_EQ(check.failure, JwtFailure::none) << check.reason;
  EXPECT_EQ(check.claims, claims);
}

TEST(Jwt, AnythingNotSignedByUsIsRefused) {
  const nlohmann::json claims = {{"sub", "u1"}, {"exp", 2000}};
  const std::string token = signJwt(claims, kSecret);
  // The token is header.payload.signature, and dot1 and dot2 bound the payload. Each case changes
  // one part while keeping the rest of a valid token. Cutting two characters from the signature
  // makes the token malformed rather than a mismatch, and '+' is outside the base64url alphabet.
  const auto dot1 = token.find('.');
  const auto dot2 = token.rfind('.');
  const std::string otherPayload = base64UrlEncode(R"({"sub":"u2","exp":2000})");
  const std::string other = signJwt({{"sub", "u2"}}, kSecret);
  struct Case {
    const char* what;
    std::string token;
    JwtFailure failure;
  } cases[] = {
      {.what = "other secret",
       .token = signJwt(claims, std::string(40, 't')),
       .failure = JwtFailure::badSignature},
      {.what = "payload swapped",
       .token = token.substr(0, dot1 + 1) + otherPayload + token.substr(dot2),
       .failure = JwtFailure::badSignature},
      {.what = "signature truncated",
       .token = token.substr(0, token.size() - 2),
       .failure = JwtFailure::malformed},
      {.what = "signature of another token",
       .token = token.substr(0, dot2) + other.substr(other.rfind('.')),
       .failure = JwtFailure::badSignature},
      {.what = "alg none",
       .token = base64UrlEncode(R"({"alg":"none"})") + "." + otherPayload + ".",
       .failure = JwtFailure::badSignature},
      {.what = "alg HS512",
       .token = base64UrlEncode(R"({"alg":"HS512"})") + "." + token.substr(dot1 + 1),
       .failure = JwtFailure::badSignature},
      {.what = "two parts", .token = token.substr(0, dot2), .failure = JwtFailure::malformed},
      {.what = "four parts", .token = token + ".x", .failure = JwtFailure::malformed},
      {.what = "not base64url", .token = "a+b.c.d", .failure = JwtFailure::malformed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verifyJwt(c.token, kSecret, 1000, 0).failure, c.failure) << c.what;
}

// exp is 1000. With no leeway, now 999 passes and now 1000 is already expired. A leeway of 30
// keeps the token accepted through 1029 but not at 1030. A string exp and a missing exp are both
// malformed.
TEST(Jwt, ExpiryAllowsTheLeewayAndNoMore) {
  const std::string token = signJwt({{"exp", 1000}}, kSecret);
  EXPECT_EQ(verifyJwt(token, kSecret, 999, 0).failure, JwtFailure::none);
  EXPECT_EQ(verifyJwt(token, kSecret, 1000, 0).failure, JwtFailure::expired);
  EXPECT_EQ(verifyJwt(token, kSecret, 1029, 30).failure, JwtFailure::none);
  EXPECT_EQ(verifyJwt(token, kSecret, 1030, 30).failure, JwtFailure::expired);
  EXPECT_EQ(verifyJwt(signJwt({{"exp", "soon"}}, kSecret), kSecret, 0, 0).failure,
            JwtFailure::malformed);
  // A correctly signed token that never expires is refused all the same.
  EXPECT_EQ(verifyJwt(signJwt({{"sub", "u1"}, {"role", "authenticated"}}, kSecret), kSecret, 0, 0)
                .failure,
            JwtFailure::malformed);
}

// Lengths 0 to 3 cover every remainder when encoding, and the binary run includes a zero byte and
// high bytes.
TEST(Jwt, Base64UrlRoundTripsAndHasOneSpelling) {
  for (std::string bytes : {std::string(""), std::string("f"), std::string("fo"),
                            std::string("foo"), std::string("\xff\xfe\x00\x01", 4)}) {
    EXPECT_EQ(base64UrlDecode(base64UrlEncode(bytes)), bytes);
  }
  // These two bytes encode to the two URL-safe characters with no padding.
  EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
  EXPECT_FALSE(base64UrlDecode("Zh"));  // non-zero leftover bits: "Zg" is the spelling of "f"
  // A single character cannot carry a whole byte, and padded input is refused, so only the
  // unpadded spelling decodes.
  EXPECT_FALSE(base64UrlDecode("Z"));
  EXPECT_FALSE(base64UrlDecode("Zg=="));
}

}  // namespace
}  // namespace sm::gateway
