#pragma once
// PKCE (RFC 7636): a random code verifier and its S256 challenge.

#include <string>

namespace sm::account {

struct PkcePair {
  std::string verifier;   // 43 characters of the base64url alphabet
  std::string challenge;  // base64url(SHA-256(verifier)), no padding
};

PkcePair makePkcePair();
std::string pkceChallenge(const std::string& verifier);

}  // namespace sm::account
