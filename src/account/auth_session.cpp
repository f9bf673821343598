/*
 * Keeps the signed-in session: Session converts the token record to and from JSON, and AuthSession
 * holds the current one, stores it in the vault on each change and tells listeners through
 * report(). Once a session exists a timer calls checkExpiry, which refreshes shortly before
 * expiry, and concurrent refresh() calls share one request. A generation counter bumped on every
 * replacement makes a late refresh answer be dropped, and alive tokens keep callbacks off a
 * destroyed object.
 */
#include "account/auth_session.h"

#include <cmath>

#include "account/pkce.h"

namespace sm::account {
namespace {

std::string text(const Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return "";
  return j[key].get<std::string>();
}

// A count of seconds; anything that is not a number of at most 12 digits
// (converting one would overflow, as would its milliseconds) is the fallback.
long long whole(const Json& j, const char* key, long long fallback) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_number()) return fallback;
  const double d = j[key].get<double>();
  // Milliseconds of 1e12 seconds still fit a long long; e.g. 3600 passes, while NaN, infinity or
  // 1e13 give the fallback.
  if (!std::isfinite(d) || std::fabs(d) >= 1e12) return fallback;
  return static_cast<long long>(d);
}

// No answer, an overloaded or failing service: the session may still be
// good. Anything else means the refresh token is no longer accepted.
bool transient(const ApiResult& r) { return r.status == 0 || r.status == 429 || r.status >= 500; }

}  // namespace

std::string Session::userId() const { return text(user, "id"); }
std::string Session::email() const { return text(user, "email"); }

Json Session::toJson() const {
  return {{"access_token", accessToken}, {"refresh_token", refreshToken}, {"expires_in", expiresIn},
          {"expires_at", expiresAt},     {"token_type", tokenType},       {"user", user}};
}

std::optional<Session> Session::fromJson(const Json& j, Millis now) {
  Session s;
  s.accessToken = text(j, "access_token");
  s.refreshToken = text(j, "refresh_token");
  // A record without both tokens yields no session at all, never a partial one.
  if (s.accessToken.empty() || s.refreshToken.empty()) return std::nullopt;
  // The checks above leave j an object, but "user" may be missing.
  auto user = j.find("user");
  if (user == j.end() || !user->is_object() || text(*user, "id").empty()) return std::nullopt;
  s.user = *user;
  s.tokenType = text(j, "token_type").empty() ? "bearer" : text(j, "token_type");
  s.expiresIn = whole(j, "expires_in", 3600);
  // Without expires_at the expiry is derived from now in seconds: now 10,000,000 ms and expires_in
  // 3600 give 10,000 + 3600 = 13,600.
  s.expiresAt = whole(j, "expires_at", now / 1000 + s.expiresIn);
  return s;
}

AuthSession::AuthSession(AuthClient& auth, platform::SecretStore& vault, std::string storageKey,
                         const Clock& clock, EventLoop& loop, Logger& log)
    : auth_(auth),
      vault_(vault),
      key_(std::move(storageKey)),
      clock_(clock),
      loop_(loop),
      log_(log) {}

AuthSession::~AuthSession() {
  if (checkTimer_) loop_.cancel(checkTimer_);
}

int AuthSession::listen(Listener listener) {
  listeners_[nextListener_] = std::move(listener);
  return nextListener_++;
}

void AuthSession::unlisten(int id) { listeners_.erase(id); }

void AuthSession::report() {
  auto listeners = listeners_;  // a listener may unsubscribe while called
  // The membership check skips a listener removed by an earlier one in this round.
  for (auto& [id, fn] : listeners)
    if (listeners_.count(id)) fn(session());
}

void AuthSession::restore() {
  auto alive = alive_.token();
  vault_.load(key_, [this, alive](std::optional<std::string> stored) {
    if (!alive) return;
    std::optional<Session> s;
    // Unparsable text becomes a discarded value, which fromJson rejects because text() finds no
    // object and so no tokens.
    if (stored) s = Session::fromJson(Json::parse(*stored, nullptr, false), clock_.now());
    if (!stored || !s) {
      // Reporting the absent session tells listeners that restoring ended, even with nothing
      // stored.
      report();
      return;
    }
    ++generation_;
    session_ = std::move(s);
    checkTimer_ = loop_.every(kRefreshCheckPeriod, [this] { checkExpiry(); });
    report();
    // Checking at once refreshes a stored token near its expiry without waiting a whole period.
    checkExpiry();
  });
}

void AuthSession::setSession(std::optional<Session> s, bool refused) {
  ++generation_;
  refused_ = refused;
  session_ = std::move(s);
  if (session_) {
    // The replace handler turns invalid UTF-8 into replacement characters instead of letting dump
    // throw.
    vault_.store(key_, session_->toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
    if (!checkTimer_) checkTimer_ = loop_.every(kRefreshCheckPeriod, [this] { checkExpiry(); });
  } else {
    vault_.clear(key_);
    if (checkTimer_) loop_.cancel(checkTimer_);
    checkTimer_ = 0;
  }
  report();
}

bool AuthSession::expiresSoon() const {
  // expiresAt is in seconds: 13,600 means the refresh is due from 13,600,000 ms minus
  // kRefreshMargin.
  return session_ && clock_.now() >= session_->expiresAt * 1000 - kRefreshMargin;
}

void AuthSession::checkExpiry() {
  if (expiresSoon() && !refreshing_) refresh([](std::string) {});
}

void AuthSession::refresh(std::function<void(std::string error)> done) {
  if (!session_) return done("not signed in");
  refreshWaiters_.push_back(std::move(done));
  // Concurrent callers all wait on the one request in flight, so only one refresh is sent.
  if (refreshing_) return;
  refreshing_ = true;
  std::uint64_t generation = generation_;
  auto alive = alive_.token();
  auth_.refresh(session_->refreshToken, [this, alive, generation](ApiResult r) {
    if (!alive) return;
    refreshing_ = false;
    // Taken out before the calls, so a waiter that starts another refresh queues on a fresh list.
    auto waiters = std::move(refreshWaiters_);
    refreshWaiters_.clear();
    std::string error;
    // The session was replaced while this request ran, so its answer belongs to an older token and
    // is dropped.
    if (generation != generation_) {
      error = "the session changed meanwhile";
    } else if (r.ok()) {
      auto s = Session::fromJson(r.body, clock_.now());
      if (s)
        setSession(std::move(s));
      else
        error = "unexpected answer to a token refresh";
    } else {
      error = r.error;
      log_.warn("Session refresh failed", error);
      // Only a lasting refusal signs out and marks it refused; e.g. 503 or no answer keeps the
      // session.
      if (!transient(r)) setSession(std::nullopt, true);
    }
    for (auto& w : waiters) w(error);
  });
}

void AuthSession::accessToken(const std::string& rejected, TokenCallback done) {
  if (!session_) return done("", "not signed in");
  if (!rejected.empty() && rejected != session_->accessToken)
    return done(session_->accessToken, "");  // refreshed since that request left
  // A rejected current token forces a refresh even when it is far from expiry.
  bool refused = !rejected.empty();
  if (!refused && !expiresSoon()) return done(session_->accessToken, "");
  auto alive = alive_.token();
  refresh([this, alive, refused, done](std::string error) {
    if (!alive) return;
    if (!session_) return done("", error.empty() ? "not signed in" : error);
    if (error.empty()) return done(session_->accessToken, "");
    // No new token: the old one serves while the service has not refused it
    // and it has not run out.
    bool expired = clock_.now() >= session_->expiresAt * 1000;
    if (refused || expired) return done("", error);
    done(session_->accessToken, "");
  });
}

void AuthSession::refusedAfterRefresh(const std::string& token) {
  if (!session_ || session_->accessToken != token) return;
  log_.warn("The backend refused the session", "a token refreshed just now was refused");
  setSession(std::nullopt, true);
}

void AuthSession::sendCode(const std::string& email, std::function<void(std::string)> done) {
  PkcePair pkce = makePkcePair();
  codeVerifier_ = pkce.verifier;
  auto alive = alive_.token();
  auth_.sendCode(email, pkce.challenge, [alive, done](ApiResult r) {
    if (alive) done(r.error);
  });
}

void AuthSession::verifyCode(const std::string& email, const std::string& code,
                             std::function<void(std::string)> done) {
  auto alive = alive_.token();
  auth_.verify(email, code, [this, alive, done](ApiResult r) {
    if (!alive) return;
    if (!r.ok()) return done(r.error);
    auto s = Session::fromJson(r.body, clock_.now());
    if (!s) return done("unexpected answer to the code");
    setSession(std::move(s));
    done("");
  });
}

void AuthSession::signOut(std::function<void()> done) {
  if (!session_) return done();
  auto alive = alive_.token();
  // A token that is still good is needed to end the session everywhere.
  accessToken("", [this, alive, done](std::string token, std::string) {
    if (!alive) return;
    // The local session ends whatever the token, so signing out still works when logout cannot be
    // sent.
    if (session_) setSession(std::nullopt);
    if (token.empty()) return done();
    auth_.logout(token, [alive, done](ApiResult) {
      if (alive) done();
    });
  });
}

}  // namespace sm::account
