/*
 * Builds PKCE pairs: 32 bytes from RAND_bytes become the verifier through an unpadded base64url
 * encoder, and the challenge is the same encoding of the SHA-256 digest of the verifier's
 * characters.
 */
#include "account/pkce.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace sm::account {
namespace {

std::string base64url(const unsigned char* data, std::size_t n) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Each three bytes become four characters. A trailing one or two bytes give two or three
  // characters, with no padding, so 32 bytes give 10 × 4 + 3 = 43 characters.
  for (; i + 2 < n; i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  if (n - i == 1) {
    unsigned v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (n - i == 2) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace

std::string pkceChallenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(digest, sizeof digest);
}

PkcePair makePkcePair() {
  unsigned char random[32];
  // A failed RAND_bytes throws instead of returning a pair.
  if (RAND_bytes(random, sizeof random) != 1) throw std::runtime_error("no random bytes");
  std::string verifier = base64url(random, sizeof random);
  return {verifier, pkceChallenge(verifier)};
}

}  // namespace sm::account
