#pragma once
// Small wrappers over OpenSSL for tokens, codes and signatures.

#include <optional>
#include <string>
#include <string_view>

namespace sm::gateway {

// Cryptographically random bytes; throws when the system has none to give.
std::string randomBytes(std::size_t count);
// Random text of `length` characters drawn uniformly from `alphabet`.
std::string randomText(std::size_t length, std::string_view alphabet);
// A uniformly random string of `digits` decimal digits.
std::string randomDigits(std::size_t digits);

std::string hmacSha256(std::string_view key, std::string_view message);
std::string toHex(std::string_view bytes);
// Comparison whose time does not depend on where the texts differ.
bool equalConstantTime(std::string_view a, std::string_view b);

std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);

inline constexpr std::string_view kAlphanumeric =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace sm::gateway
