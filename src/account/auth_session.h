#pragma once
// The signed-in session: sign-in by an e-mailed code, kept on the device
// between runs, refreshed before it expires and when the service refuses
// its token, ended everywhere on sign-out. Every change is reported.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "account/backend_client.h"
#include "base/clock.h"
#include "base/lifetime.h"
#include "base/log.h"
#include "platform/secret_store.h"

namespace sm::account {

// Refresh when less than this remains of the access token's life.
inline constexpr Millis kRefreshMargin = 90000;
inline constexpr Millis kRefreshCheckPeriod = 30000;

struct Session {
  std::string accessToken;
  std::string refreshToken;
  std::string tokenType = "bearer";
  long long expiresIn = 0;  // seconds
  long long expiresAt = 0;  // seconds since the epoch
  Json user;                // at least id and email

  std::string userId() const;
  std::string email() const;
  Json toJson() const;
  // A session from the service's answer or the stored record; nothing when
  // a token or the user id is missing.
  static std::optional<Session> fromJson(const Json& j, Millis now);
};

class AuthSession : public TokenSource {
 public:
  // `storageKey`: "sb-" + project reference + "-auth-token".
  AuthSession(AuthClient& auth, platform::SecretStore& vault, std::string storageKey,
              const Clock& clock, EventLoop& loop, Logger& log);
  ~AuthSession() override;
  AuthSession(const AuthSession&) = delete;
  AuthSession& operator=(const AuthSession&) = delete;

  // Called with the session, or nullptr when there is none.
  using Listener = std::function<void(const Session*)>;
  int listen(Listener listener);
  void unlisten(int id);

  // Reads the stored session and reports it (or its absence) once.
  void restore();
  const Session* session() const { return session_ ? &*session_ : nullptr; }

  // `done` gets the service's error message, empty on success.
  void sendCode(const std::string& email, std::function<void(std::string error)> done);
  void verifyCode(const std::string& email, const std::string& code,
                  std::function<void(std::string error)> done);
  // Ends the session on every device; this device forgets it whatever the
  // service answers. `done` runs after the service's answer.
  void signOut(std::function<void()> done);

  void accessToken(const std::string& rejected, TokenCallback done) override;
  void refusedAfterRefresh(const std::string& token) override;

  // The last session ended because the service refused it (a refresh token
  // revoked by a sign-out everywhere, or a fresh token refused), not because
  // this device signed out.
  bool refusedByService() const { return refused_; }

 private:
  void setSession(std::optional<Session> s, bool refused = false);
  void report();
  void refresh(std::function<void(std::string error)> done);
  void checkExpiry();
  bool expiresSoon() const;

  AuthClient& auth_;
  platform::SecretStore& vault_;
  std::string key_;
  const Clock& clock_;
  EventLoop& loop_;
  Logger& log_;
  std::optional<Session> session_;
  std::uint64_t generation_ = 0;  // bumped by every change of session
  bool refreshing_ = false;
  bool refused_ = false;
  std::vector<std::function<void(std::string)>> refreshWaiters_;
  EventLoop::TimerId checkTimer_ = 0;
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
  std::string codeVerifier_;  // of the last code sent; kept in memory only
  Lifetime alive_;
};

}  // namespace sm::account
