#pragma once
// The Auth side, under /auth/v1: sign-in by an e-mailed six-digit code,
// sessions with rotating refresh tokens, and sign-out.

#include <string_view>

#include "gateway/config.h"
#include "gateway/http_message.h"
#include "gateway/outbox.h"
#include "gateway/pg.h"
#include "gateway/rate_limit.h"

namespace sm::gateway {

class AuthApi {
 public:
  AuthApi(const Config& config, PgPool& pool, Outbox* outbox);

  // `route` is the path below /auth/v1, starting with '/'.
  HttpResponse handle(const HttpRequest& request, std::string_view route);

 private:
  HttpResponse sendCode(const HttpRequest& request);
  HttpResponse verify(const HttpRequest& request);
  HttpResponse refresh(const HttpRequest& request);
  HttpResponse logout(const HttpRequest& request);
  HttpResponse user(const HttpRequest& request);

  // The session answer for a user and session whose refresh token is `refreshToken`.
  nlohmann::json sessionJson(PgConnection& conn, const std::string& userId,
                             const std::string& sessionId, const std::string& refreshToken);
  std::string codeHash(const std::string& userId, const std::string& code) const;
  std::string tokenHash(const std::string& refreshToken) const;
  std::string nextToken(const std::string& refreshToken) const;

  const Config& config_;
  PgPool& pool_;
  Outbox* outbox_;  // null unless development mail is on
  RateLimit signups_;
  RateLimit codeMails_;
  // Wrong codes per client address: a guesser runs out, not the owner.
  RateLimit wrongCodes_;
  // Code requests for addresses without an account wait as long as for
  // those with one, so that the wait does not tell them apart.
  ResendClock unknownAddresses_;
};

}  // namespace sm::gateway
