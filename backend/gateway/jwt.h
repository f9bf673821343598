#pragma once
// HS256 JSON Web Tokens, the access tokens the Auth side issues and the REST
// side checks.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sm::gateway {

std::string signJwt(const nlohmann::json& claims, std::string_view secret);

enum class JwtFailure { none, malformed, badSignature, expired };

struct JwtCheck {
  JwtFailure failure = JwtFailure::none;
  std::string reason;     // for error messages; never holds the token
  nlohmann::json claims;  // the verified payload when failure is none
};

// Verifies shape, algorithm (HS256 only) and signature, then `exp` and `nbf`
// against `now` (Unix seconds) allowing `leewaySeconds` of clock skew.
JwtCheck verifyJwt(std::string_view token, std::string_view secret, std::int64_t now,
                   std::int64_t leewaySeconds);

}  // namespace sm::gateway
