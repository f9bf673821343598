/*
 * Signs and checks HS256 tokens. signJwt joins a fixed header segment, the encoded claims and an
 * HMAC of both. verifyJwt splits the token on dots, decodes the three parts and checks the
 * header's algorithm. It then checks the signature over the first two segments as received, and
 * only after that parses the claims and checks their times.
 */
#include "gateway/jwt.h"

#include "gateway/crypto.h"
#include "gateway/json_body.h"

namespace sm::gateway {

namespace {

const std::string& headerSegment() {
  // Built once on first use; a function-local static is initialised thread-safely.
  static const std::string segment = base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
  return segment;
}

JwtCheck fail(JwtFailure failure, std::string reason) {
  return JwtCheck{failure, std::move(reason), {}};
}

}  // namespace

std::string signJwt(const nlohmann::json& claims, std::string_view secret) {
  std::string signingInput = headerSegment() + "." + base64UrlEncode(claims.dump());
  return signingInput + "." + base64UrlEncode(hmacSha256(secret, signingInput));
}

JwtCheck verifyJwt(std::string_view token, std::string_view secret, std::int64_t now,
                   std::int64_t leewaySeconds) {
  const auto dot1 = token.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  // Exactly two dots are allowed: with fewer, dot2 stays npos, and a third one is found after
  // dot2.
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    return fail(JwtFailure::malformed, "Expected 3 parts in JWT");
  }
  const auto header = base64UrlDecode(token.substr(0, dot1));
  const auto payload = base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto signature = base64UrlDecode(token.substr(dot2 + 1));
  if (!header || !payload || !signature) return fail(JwtFailure::malformed, "JWT is not base64url");

  // The header is read before the signature is checked: keep it shallow.
  if (!nestingWithin(*header, kMaxJsonDepth))
    return fail(JwtFailure::malformed, "JWT header nests too deep");
  const auto headerJson = nlohmann::json::parse(*header, nullptr, false);
  if (!headerJson.is_object() || headerJson.value("alg", nlohmann::json()) != "HS256") {
    return fail(JwtFailure::badSignature, "JWT algorithm is not HS256");
  }
  // Signed over the encoded header and payload as they arrived, not re-encoded, so the bytes
  // compared are the ones the issuer signed.
  const std::string expected = hmacSha256(secret, token.substr(0, dot2));
  if (!equalConstantTime(expected, *signature)) {
    return fail(JwtFailure::badSignature, "JWT signature does not match");
  }
  auto claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!claims.is_object()) return fail(JwtFailure::malformed, "JWT claims are not an object");

  // A claim that is present but not numeric is refused here, since get<double> below would throw
  // on it.
  for (const char* name : {"exp", "nbf"}) {
    if (claims.contains(name) && !claims[name].is_number()) {
      return fail(JwtFailure::malformed, std::string("JWT claim ") + name + " is not a number");
    }
  }
  // A token that never expires would outlive every sign-out: refuse it.
  if (!claims.contains("exp")) return fail(JwtFailure::malformed, "JWT has no exp claim");
  // Example: with exp 1000 and leeway 30, the token is still valid at now 1029 and expired from
  // 1030.
  if (claims["exp"].get<double>() + leewaySeconds <= now) {
    return fail(JwtFailure::expired, "JWT expired");
  }
  if (claims.contains("nbf") && claims["nbf"].get<double>() - leewaySeconds > now) {
    return fail(JwtFailure::badSignature, "JWT not yet valid");
  }
  return JwtCheck{JwtFailure::none, {}, std::move(claims)};
}

}  // namespace sm::gateway
