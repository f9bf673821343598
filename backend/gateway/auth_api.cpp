/*
 * Serves sign-in by a mailed six-digit code, sessions and sign-out. handle picks a handler by
 * method and route, and turns AuthError and PgError into JSON error bodies. sendCode stores only
 * an HMAC of each code, and verify checks it, opens a session and writes the first refresh token.
 * Refresh tokens are stored only as HMACs: refresh rotates each one into a successor derived from
 * it and revokes the whole session when a token is reused. Every database step runs inside one
 * inTransaction call, and the per-address rate limits are state that all requests share.
 */
#include "gateway/auth_api.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "gateway/crypto.h"
#include "gateway/json_body.h"
#include "gateway/jwt.h"
#include "gateway/log.h"

namespace sm::gateway {

namespace {

// Carries the HTTP status and the error code next to the message. Handlers throw it, and only
// handle catches it and renders it.
struct AuthError : std::runtime_error {
  AuthError(int status, std::string code, const std::string& message)
      : std::runtime_error(message), status(status), code(std::move(code)) {}
  int status;
  std::string code;
};

// Clients that send this header (any version from 2024-01-01 on) get
// {code, message}; older ones get {code: status, error_code, msg}.
HttpResponse errorResponse(const AuthError& error, const HttpRequest& request) {
  auto version = request.header("x-supabase-api-version");
  // The comparison is on the text, which orders same-width year-month-day strings by date. A
  // missing header gets the older shape.
  if (version && *version >= "2024-01-01") {
    return HttpResponse::json(error.status, {{"code", error.code}, {"message", error.what()}});
  }
  return HttpResponse::json(
      error.status, {{"code", error.status}, {"error_code", error.code}, {"msg", error.what()}});
}

// Every refusal in verify throws this one error, whether there is no code, too many attempts, an
// expired code or a wrong guess, so the reply does not tell these cases apart.
const AuthError kCodeRefused(403, "otp_expired", "Token has expired or is invalid");
const AuthError kTooManyRequests(429, "over_request_rate_limit", "Request rate limit reached");

// `seconds` is the wait still left, rounded up by the caller.
AuthError resendTooSoon(int seconds) {
  return AuthError(429, "over_email_send_rate_limit",
                   "For security purposes, you can only request this after " +
                       std::to_string(seconds) + " seconds.");
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An array, a number or unparsable text all get the same 400 bad_json, so handlers can look up
// fields without checking the type again.
nlohmann::json jsonBody(const HttpRequest& request) {
  auto body = parseJsonBody(request.body);
  if (!body || !body->is_object()) {
    throw AuthError(400, "bad_json", "Could not parse request body as JSON");
  }
  return std::move(*body);
}

// A missing field and a JSON null both come back as "", so callers test empty() for both. A number
// or an object throws validation_failed.
std::string stringField(const nlohmann::json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string())
    throw AuthError(400, "validation_failed", std::string(name) + " must be text");
  return it->get<std::string>();
}

std::string normalisedEmail(const nlohmann::json& body) {
  std::string email = stringField(body, "email");
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  email.erase(email.begin(), std::find_if(email.begin(), email.end(), notSpace));
  email.erase(std::find_if(email.rbegin(), email.rend(), notSpace).base(), email.end());
  std::transform(email.begin(), email.end(), email.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (email.empty()) {
    throw AuthError(400, "validation_failed", "An email address is required");
  }
  const auto at = email.find('@');
  const bool valid = email.size() <= 255 && at != std::string::npos && at > 0 &&
                     at + 1 < email.size() && email.find('@', at + 1) == std::string::npos &&
                     std::none_of(email.begin(), email.end(), [](unsigned char c) {
                       return std::isspace(c) || std::iscntrl(c);
                     });
  if (!valid) {
    throw AuthError(400, "validation_failed", "Unable to validate email address: invalid format");
  }
  return email;
}

// Both fields absent passes and one alone fails. The method is compared without regard to case, so
// "S256" is accepted. The challenge must be 43 to 128 characters from letters, digits and ".",
// "_", "~", "-".
void checkCodeChallenge(const nlohmann::json& body) {
  const std::string challenge = stringField(body, "code_challenge");
  std::string method = stringField(body, "code_challenge_method");
  if (challenge.empty() && method.empty()) return;
  if (challenge.empty() || method.empty()) {
    throw AuthError(400, "validation_failed",
                    "PKCE flow requires code_challenge_method and code_challenge");
  }
  std::transform(method.begin(), method.end(), method.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool shape = challenge.size() >= 43 && challenge.size() <= 128 &&
                     std::all_of(challenge.begin(), challenge.end(), [](unsigned char c) {
                       return std::isalnum(c) || c == '.' || c == '_' || c == '~' || c == '-';
                     });
  if (!shape || (method != "s256" && method != "plain")) {
    throw AuthError(400, "validation_failed", "Code challenge does not have the expected form");
  }
}

std::optional<std::string> bearer(const HttpRequest& request) {
  auto value = request.header("authorization");
  // A header of seven characters or fewer, such as "Bearer " with nothing after it, gives no
  // token.
  if (!value || value->size() <= 7) return std::nullopt;
  auto scheme = value->substr(0, 7);
  if (scheme != "Bearer " && scheme != "bearer ") return std::nullopt;
  return std::string(value->substr(7));
}

// A missing or non-string claim yields "", which then matches no session and is no UUID.
std::string claimText(const nlohmann::json& claims, const char* name) {
  auto it = claims.find(name);
  return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Expects the 8-4-4-4-12 hex form with dashes at 8, 13, 18 and 23, so a malformed sub gets
// user_not_found before the query rather than a database cast error on $1::uuid.
bool looksLikeUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Builds the user object as one JSON text in the database. Both user() and sessionJson use it, so
// both return the same shape, with phone fixed to '' and identities to an empty array.
constexpr std::string_view kUserJsonSql = R"sql(
select json_build_object(
  'id', id, 'aud', aud, 'role', role, 'email', email,
  'email_confirmed_at', email_confirmed_at, 'phone', '', 'confirmed_at', email_confirmed_at,
  'last_sign_in_at', last_sign_in_at, 'app_metadata', raw_app_meta_data,
  'user_metadata', raw_user_meta_data, 'identities', '[]'::json,
  'created_at', created_at, 'updated_at', updated_at, 'is_anonymous', is_anonymous)::text
from auth.users where id = $1::uuid
)sql";

}  // namespace

// Each RateLimit allows its configured count per hour. The ResendClock spaces requests for unknown
// addresses by the same otpResendSeconds that sendCode applies to known users.
AuthApi::AuthApi(const Config& config, PgPool& pool, Outbox* outbox)
    : config_(config),
      pool_(pool),
      outbox_(outbox),
      signups_(config.signupsPerHour, std::chrono::hours(1)),
      codeMails_(config.codeMailsPerHour, std::chrono::hours(1)),
      wrongCodes_(config.otpFailuresPerHour, std::chrono::hours(1)),
      unknownAddresses_(std::chrono::seconds(config.otpResendSeconds)) {}

// Only AuthError and PgError are caught here, and any other exception leaves handle. SQLSTATE
// class 08 (connection) and 57P (operator intervention) give 503, and other database errors give
// 500.
HttpResponse AuthApi::handle(const HttpRequest& request, std::string_view route) {
  try {
    if (request.method == "POST" && route == "/otp") return sendCode(request);
    if (request.method == "POST" && route == "/verify") return verify(request);
    if (request.method == "POST" && route == "/token") return refresh(request);
    if (request.method == "POST" && route == "/logout") return logout(request);
    if (request.method == "GET" && route == "/user") return user(request);
    if (request.method == "GET" && route == "/health") {
      return HttpResponse::json(200, {{"name", "shelf-mates-gateway"}, {"description", "auth"}});
    }
    throw AuthError(404, "not_found", "Not found");
  } catch (const AuthError& error) {
    return errorResponse(error, request);
  } catch (const PgError& error) {
    logLine("auth: database error " + error.sqlstate + ": " + error.what());
    // A database that cannot be reached is an outage, not a fault of this request.
    if (error.sqlstate.rfind("08", 0) == 0 || error.sqlstate.rfind("57P", 0) == 0) {
      return errorResponse(AuthError(503, "unexpected_failure", "Database unavailable"), request);
    }
    return errorResponse(AuthError(500, "unexpected_failure", "Database error"), request);
  }
}

// The user id is in the MAC input, so the same six digits for two users give different hashes, and
// a stored hash is only good for its own user.
std::string AuthApi::codeHash(const std::string& userId, const std::string& code) const {
  return toHex(hmacSha256(config_.jwtSecret, "sign-in-code:" + userId + ":" + code));
}

// Only this hash is stored in auth.refresh_tokens.token, and every lookup hashes the presented
// token first.
std::string AuthApi::tokenHash(const std::string& refreshToken) const {
  return toHex(hmacSha256(config_.jwtSecret, "refresh-token:" + refreshToken));
}

// The token that replaces `refreshToken` when it is rotated. Deriving it
// keeps only hashes at rest yet lets a just-rotated token be answered with
// its successor again within the reuse interval.
std::string AuthApi::nextToken(const std::string& refreshToken) const {
  return base64UrlEncode(hmacSha256(config_.jwtSecret, "refresh-next:" + refreshToken));
}

HttpResponse AuthApi::sendCode(const HttpRequest& request) {
  const nlohmann::json body = jsonBody(request);
  const std::string email = normalisedEmail(body);
  checkCodeChallenge(body);
  // Only a JSON boolean false turns sign-up off. A missing field, null or the string "false" all
  // count as true.
  const bool createUser = body.value("create_user", nlohmann::json(true)) != false;
  nlohmann::json metadata = body.value("data", nlohmann::json::object());
  if (metadata.is_null()) metadata = nlohmann::json::object();
  if (!metadata.is_object()) throw AuthError(400, "validation_failed", "data must be an object");
  const std::string metadataText = metadata.dump();
  // Both limits apply to the top level of `data`: its key count and the length of its dumped text.
  if (static_cast<int>(metadata.size()) > config_.maxUserMetadataKeys ||
      static_cast<int>(metadataText.size()) > config_.maxUserMetadataBytes) {
    throw AuthError(400, "validation_failed", "User metadata is too large");
  }
  // The per-address mail quota is taken before any database work, and it stays taken even when the
  // request is later refused as too soon.
  if (!codeMails_.take(request.clientAddress)) throw kTooManyRequests;

  const std::string code = randomDigits(6);
  auto conn = pool_.acquire();
  // An unknown address without sign-up gets the same answer as a known one,
  // and no mail, so that the answer does not tell which addresses exist.
  const bool mailed = inTransaction(*conn, "begin", [&] {
    std::string userId;
    PgResult found =
        conn->exec("select id from auth.users where email = $1 for update", {{email, kTextOid}});
    if (found.rows() == 0) {
      if (!createUser) {
        if (const int wait = unknownAddresses_.secondsToWait(email); wait > 0) {
          throw resendTooSoon(wait);
        }
        return false;
      }
      if (!signups_.take(request.clientAddress)) throw kTooManyRequests;
      // If a concurrent request inserted the same address first, ON CONFLICT skips this insert and
      // the select after it finds their row. The sign-up quota was taken either way.
      conn->exec(
          "insert into auth.users (email, raw_user_meta_data, raw_app_meta_data) "
          "values ($1, $2::jsonb, '{\"provider\":\"email\",\"providers\":[\"email\"]}') "
          "on conflict (email) do nothing",
          {{email, kTextOid}, {metadataText, kTextOid}});
      found =
          conn->exec("select id from auth.users where email = $1 for update", {{email, kTextOid}});
    }
    userId = found.text(0, 0);

    // Reads the age in seconds of the user's pending code. With otpResendSeconds 60 and an age of
    // 12.3, the wait is ceil(47.7) = 48 seconds.
    PgResult last = conn->exec(
        "select extract(epoch from now() - created_at)::float8 from auth.one_time_tokens "
        "where user_id = $1::uuid and token_type = 'email_otp'",
        {{userId, kTextOid}});
    if (last.rows() > 0) {
      const double age = std::stod(last.text(0, 0));
      if (age < config_.otpResendSeconds) {
        throw resendTooSoon(static_cast<int>(std::ceil(config_.otpResendSeconds - age)));
      }
    }
    // There is one row per user and token type, so a new code replaces the old one and resets its
    // attempts to 0 and its age to now.
    conn->exec(
        "insert into auth.one_time_tokens (user_id, token_type, token_hash, relates_to) "
        "values ($1::uuid, 'email_otp', $2, $3) "
        "on conflict (user_id, token_type) do update set token_hash = excluded.token_hash, "
        "relates_to = excluded.relates_to, attempts = 0, created_at = now(), updated_at = now()",
        {{userId, kTextOid}, {codeHash(userId, code), kTextOid}, {email, kTextOid}});
    return true;
  });
  // An unknown address without sign-up ends here with the same empty 200 that a mailed code gets.
  if (!mailed) return HttpResponse::json(200, nlohmann::json::object());

  // The stand-in's mail: the log, and the development outbox when it is on.
  logLine("auth: sign-in code for " + email + ": " + code + " (valid " +
          std::to_string(config_.otpLifetimeSeconds / 60) + " min)");
  if (outbox_ != nullptr) outbox_->deliver(email, code);
  return HttpResponse::json(200, nlohmann::json::object());
}

HttpResponse AuthApi::verify(const HttpRequest& request) {
  const nlohmann::json body = jsonBody(request);
  const std::string type = stringField(body, "type");
  // Only these three type values are accepted, and all of them check the same email_otp row.
  if (type != "email" && type != "magiclink" && type != "signup") {
    throw AuthError(400, "validation_failed", "Verify requires the type email");
  }
  const std::string email = normalisedEmail(body);
  const std::string code = stringField(body, "token");
  if (code.empty()) throw AuthError(400, "validation_failed", "Verify requires a token");

  enum class Outcome { accepted, refused };
  std::string userId;
  std::string sessionId;
  // The refresh token is made before the transaction so the same value can be hashed into the row
  // and returned in the session.
  const std::string refreshToken = base64UrlEncode(randomBytes(32));
  nlohmann::json session;

  // Every attempt holds one of the address's wrong guesses until it is known
  // not to be one, so that guesses sent all at once count too.
  if (!wrongCodes_.take(request.clientAddress)) throw kTooManyRequests;
  // Releases the slot taken above on every exit unless marked wrong, including when a database
  // error or an invalid body throws. Only refusals keep their slot.
  struct Guess {
    RateLimit& limit;
    const std::string& address;
    bool wrong = false;
    ~Guess() {
      if (!wrong) limit.giveBack(address);
    }
  } guess{wrongCodes_, request.clientAddress};

  auto conn = pool_.acquire();
  // A wrong code is counted and committed before the refusal is returned.
  const Outcome outcome = inTransaction(*conn, "begin", [&] {
    // The inner join means an address without a pending code is refused like a wrong guess. FOR
    // UPDATE OF t locks the code row, so concurrent guesses update attempts one at a time.
    PgResult pending = conn->exec(
        "select u.id, t.token_hash, t.attempts, "
        "extract(epoch from now() - t.created_at)::float8 "
        "from auth.users u join auth.one_time_tokens t "
        "on t.user_id = u.id and t.token_type = 'email_otp' "
        "where u.email = $1 for update of t",
        {{email, kTextOid}});
    if (pending.rows() == 0) return Outcome::refused;
    userId = pending.text(0, 0);
    const int attempts = std::stoi(pending.text(0, 2));
    const double age = std::stod(pending.text(0, 3));
    // A spent or expired code is refused without testing or counting the guess. With
    // otpMaxAttempts 5, attempts 0 to 4 may be tested, and the fifth wrong guess makes 5 and
    // closes the code.
    if (attempts >= config_.otpMaxAttempts || age > config_.otpLifetimeSeconds) {
      return Outcome::refused;
    }
    // Compares the hex hashes in constant time, so timing does not show how many leading
    // characters matched.
    if (!equalConstantTime(codeHash(userId, code), pending.text(0, 1))) {
      conn->exec(
          "update auth.one_time_tokens set attempts = attempts + 1, updated_at = now() "
          "where user_id = $1::uuid and token_type = 'email_otp'",
          {{userId, kTextOid}});
      return Outcome::refused;
    }
    // Deleting the code makes it single-use. coalesce keeps the time of the first confirmation on
    // later sign-ins.
    conn->exec(
        "delete from auth.one_time_tokens where user_id = $1::uuid and token_type = 'email_otp'",
        {{userId, kTextOid}});
    conn->exec(
        "update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), "
        "last_sign_in_at = now(), updated_at = now() where id = $1::uuid",
        {{userId, kTextOid}});
    sessionId = conn->exec("insert into auth.sessions (user_id) values ($1::uuid) returning id",
                           {{userId, kTextOid}})
                    .text(0, 0);
    conn->exec(
        "insert into auth.refresh_tokens (token, user_id, session_id) "
        "values ($1, $2::uuid, $3::uuid)",
        {{tokenHash(refreshToken), kTextOid}, {userId, kTextOid}, {sessionId, kTextOid}});
    // Built on the same connection inside the transaction, so the user JSON already has the new
    // last_sign_in_at.
    session = sessionJson(*conn, userId, sessionId, refreshToken);
    return Outcome::accepted;
  });
  // Each code takes a few guesses, each client address a few an hour: a
  // guesser can neither try on with fresh codes nor lock the owner out.
  if (outcome == Outcome::refused) {
    // Keeps this attempt's slot in wrongCodes_, because the Guess destructor then gives nothing
    // back.
    guess.wrong = true;
    throw kCodeRefused;
  }
  return HttpResponse::json(200, session);
}

HttpResponse AuthApi::refresh(const HttpRequest& request) {
  const QueryList query = parseQuery(request.query);
  // grant_type comes from the query string, not from the body.
  auto grant =
      std::find_if(query.begin(), query.end(), [](auto& p) { return p.first == "grant_type"; });
  if (grant == query.end() || grant->second != "refresh_token") {
    throw AuthError(400, "validation_failed", "unsupported_grant_type");
  }
  const nlohmann::json body = jsonBody(request);
  const std::string presented = stringField(body, "refresh_token");
  if (presented.empty()) throw AuthError(400, "validation_failed", "Refresh token is required");

  enum class Outcome { issued, notFound, alreadyUsed };
  nlohmann::json session;
  auto conn = pool_.acquire();
  Outcome outcome = inTransaction(*conn, "begin", [&] {
    // FOR UPDATE makes two concurrent refreshes of one token run in turn: the first rotates it,
    // and the second sees it revoked and takes the reuse path.
    PgResult row = conn->exec(
        "select user_id, session_id, revoked, extract(epoch from now() - updated_at)::float8 "
        "from auth.refresh_tokens where token = $1 for update",
        {{tokenHash(presented), kTextOid}});
    if (row.rows() == 0) return Outcome::notFound;
    const std::string userId = row.text(0, 0);
    const std::string sessionId = row.text(0, 1);
    // The successor depends only on the presented token and the secret, so every rotation of one
    // token yields the same successor.
    const std::string next = nextToken(presented);

    // A live token is revoked, and its successor is stored with `parent` pointing at it, which the
    // reuse check below relies on.
    if (!row.boolean(0, 2)) {
      conn->exec(
          "update auth.refresh_tokens set revoked = true, updated_at = now() where token = $1",
          {{tokenHash(presented), kTextOid}});
      conn->exec(
          "insert into auth.refresh_tokens (token, user_id, session_id, parent) "
          "values ($1, $2::uuid, $3::uuid, $4)",
          {{tokenHash(next), kTextOid},
           {userId, kTextOid},
           {sessionId, kTextOid},
           {tokenHash(presented), kTextOid}});
      conn->exec(
          "update auth.sessions set refreshed_at = now(), updated_at = now() where id = $1::uuid",
          {{sessionId, kTextOid}});
      session = sessionJson(*conn, userId, sessionId, next);
      return Outcome::issued;
    }

    // A revoked token: its direct successor is still current and it was
    // rotated only just now, as when two requests raced. Answer with the successor.
    const double revokedFor = std::stod(row.text(0, 3));
    // Matches only the exact derived successor while it is still live. Once that successor has
    // itself been rotated, presenting the old token counts as reuse.
    PgResult child = conn->exec(
        "select 1 from auth.refresh_tokens where parent = $1 and token = $2 and not revoked",
        {{tokenHash(presented), kTextOid}, {tokenHash(next), kTextOid}});
    // With refreshReuseSeconds 10, a token revoked 3 seconds ago whose successor is live gets that
    // same successor back, and no new row is written.
    if (child.rows() > 0 && revokedFor <= config_.refreshReuseSeconds) {
      session = sessionJson(*conn, userId, sessionId, next);
      return Outcome::issued;
    }
    // Any other reuse means the token leaked: end the whole session's family.
    conn->exec(
        "update auth.refresh_tokens set revoked = true, updated_at = now() "
        "where session_id = $1::uuid and not revoked",
        {{sessionId, kTextOid}});
    return Outcome::alreadyUsed;
  });
  // These errors are thrown only after inTransaction has returned normally, so the revocation of
  // the session's tokens above is not undone by them.
  if (outcome == Outcome::notFound) {
    throw AuthError(400, "refresh_token_not_found",
                    "Invalid Refresh Token: Refresh Token Not Found");
  }
  if (outcome == Outcome::alreadyUsed) {
    throw AuthError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  return HttpResponse::json(200, session);
}

HttpResponse AuthApi::logout(const HttpRequest& request) {
  auto token = bearer(request);
  if (!token) throw AuthError(401, "no_authorization", "This endpoint requires a Bearer token");
  JwtCheck check = verifyJwt(*token, config_.jwtSecret, nowSeconds(), 0);
  if (check.failure != JwtFailure::none) {
    throw AuthError(403, "bad_jwt",
                    "invalid JWT: unable to parse or verify signature, " + check.reason);
  }
  const QueryList query = parseQuery(request.query);
  std::string scope = "global";
  // Without a scope parameter logout is global, and when several are given the last one wins.
  for (const auto& [k, v] : query) {
    if (k == "scope") scope = v;
  }
  if (scope != "global" && scope != "local" && scope != "others") {
    throw AuthError(400, "validation_failed", "Unsupported logout scope \"" + scope + "\"");
  }
  const std::string userId = claimText(check.claims, "sub");
  const std::string sessionId = claimText(check.claims, "session_id");

  auto conn = pool_.acquire();
  const bool known = inTransaction(*conn, "begin", [&] {
    // The session must belong to the token's sub. Comparing id::text means a claim that is not a
    // UUID matches nothing instead of failing a cast.
    PgResult session =
        conn->exec("select 1 from auth.sessions where id::text = $1 and user_id::text = $2",
                   {{sessionId, kTextOid}, {userId, kTextOid}});
    if (session.rows() == 0) return false;
    // Deleting a session deletes its refresh tokens with it.
    if (scope == "global") {
      conn->exec("delete from auth.sessions where user_id::text = $1", {{userId, kTextOid}});
    } else if (scope == "local") {
      conn->exec("delete from auth.sessions where id::text = $1", {{sessionId, kTextOid}});
    } else {
      conn->exec("delete from auth.sessions where user_id::text = $1 and id::text <> $2",
                 {{userId, kTextOid}, {sessionId, kTextOid}});
    }
    return true;
  });
  if (!known) {
    throw AuthError(403, "session_not_found",
                    "Session from session_id claim in JWT does not exist");
  }
  // Every scope returns an empty 204 once the session is known, even if the delete removed no
  // other rows.
  return HttpResponse::empty(204);
}

HttpResponse AuthApi::user(const HttpRequest& request) {
  auto token = bearer(request);
  if (!token) throw AuthError(401, "no_authorization", "This endpoint requires a Bearer token");
  JwtCheck check = verifyJwt(*token, config_.jwtSecret, nowSeconds(), 0);
  if (check.failure != JwtFailure::none) {
    throw AuthError(403, "bad_jwt",
                    "invalid JWT: unable to parse or verify signature, " + check.reason);
  }
  const std::string userId = claimText(check.claims, "sub");
  if (!looksLikeUuid(userId)) {
    throw AuthError(403, "user_not_found", "User from sub claim in JWT does not exist");
  }
  auto conn = pool_.acquire();
  PgResult row = conn->exec(kUserJsonSql, {{userId, kTextOid}});
  if (row.rows() == 0) {
    throw AuthError(403, "user_not_found", "User from sub claim in JWT does not exist");
  }
  HttpResponse response;
  response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  // The body is the database's JSON text, sent without parsing it again.
  response.body = row.text(0, 0);
  return response;
}

nlohmann::json AuthApi::sessionJson(PgConnection& conn, const std::string& userId,
                                    const std::string& sessionId, const std::string& refreshToken) {
  // The user JSON is read on the caller's connection, so it reflects any writes made earlier in
  // the same transaction.
  const auto user = nlohmann::json::parse(conn.exec(kUserJsonSql, {{userId, kTextOid}}).text(0, 0));
  const std::int64_t issuedAt = nowSeconds();
  // For example an iat of 1000 and a jwtExpirySeconds of 3600 give an exp of 4600, which is
  // returned as expires_at too.
  const std::int64_t expiresAt = issuedAt + config_.jwtExpirySeconds;
  const nlohmann::json claims{
      {"aud", "authenticated"},
      {"exp", expiresAt},
      {"iat", issuedAt},
      {"iss", config_.publicUrl() + "/auth/v1"},
      {"sub", userId},
      {"email", user.value("email", "")},
      {"phone", ""},
      {"app_metadata", user.value("app_metadata", nlohmann::json::object())},
      {"user_metadata", user.value("user_metadata", nlohmann::json::object())},
      {"role", "authenticated"},
      {"aal", "aal1"},
      {"amr", nlohmann::json::array({{{"method", "otp"}, {"timestamp", issuedAt}}})},
      {"session_id", sessionId},
      {"is_anonymous", false},
  };
  return {
      {"access_token", signJwt(claims, config_.jwtSecret)},
      {"token_type", "bearer"},
      {"expires_in", config_.jwtExpirySeconds},
      {"expires_at", expiresAt},
      {"refresh_token", refreshToken},
      {"user", user},
  };
}

}  // namespace sm::gateway
