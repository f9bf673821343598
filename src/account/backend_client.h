#pragma once
// The calls this program makes to the hosted backend: Auth (code by e-mail,
// verification, token refresh, sign-out) and REST on the app's schema, with
// the headers and profiles the service expects.

#include <functional>
#include <string>

#include "account/http.h"
#include "account/rest_api.h"
#include "account/settings.h"
#include "base/dispatch.h"
#include "base/lifetime.h"

namespace sm::account {

inline constexpr const char* kSchema = "shelf_mates";

// The service's message from an error body: the first present of msg,
// message, error_description, error; else "HTTP <status>".
std::string errorMessage(long status, const std::string& body);

// A PostgREST filter as it goes in the query string (values percent-encoded,
// list members quoted), e.g. "id=in.(%22a%2Cb%22)".
std::string encodeFilter(const Filter& filter);
std::string percentEncode(const std::string& text);

// Settings, transport and the shared request plumbing.
class BackendConnection {
 public:
  BackendConnection(LoadedSettings settings, HttpTransport& transport, Dispatcher& dispatcher);

  const BackendSettings& settings() const { return settings_.settings; }
  // How long one request may take in all (kRequestTimeout unless set).
  void setTimeout(Millis timeout) { timeout_ = timeout; }
  // Sends `path` (with its query) under the base address with the key header
  // and a bearer token; answers on the main thread. Refuses every request
  // while the settings have a problem.
  void request(const std::string& method, const std::string& path, const std::string& bearer,
               std::vector<std::string> headers, std::string body, ApiCallback done);

 private:
  LoadedSettings settings_;
  Millis timeout_ = kRequestTimeout;
  HttpTransport& transport_;
  Dispatcher& dispatcher_;
};

class AuthClient {
 public:
  virtual ~AuthClient() = default;
  // E-mails a one-time code; `codeChallenge` is the PKCE S256 challenge.
  virtual void sendCode(const std::string& email, const std::string& codeChallenge,
                        ApiCallback done) = 0;
  virtual void verify(const std::string& email, const std::string& code, ApiCallback done) = 0;
  virtual void refresh(const std::string& refreshToken, ApiCallback done) = 0;
  virtual void logout(const std::string& accessToken, ApiCallback done) = 0;
};

class HttpAuthClient : public AuthClient {
 public:
  explicit HttpAuthClient(BackendConnection& connection) : c_(connection) {}
  void sendCode(const std::string& email, const std::string& codeChallenge,
                ApiCallback done) override;
  void verify(const std::string& email, const std::string& code, ApiCallback done) override;
  void refresh(const std::string& refreshToken, ApiCallback done) override;
  void logout(const std::string& accessToken, ApiCallback done) override;

 private:
  BackendConnection& c_;
};

// Hands out the signed-in user's access token.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  using TokenCallback = std::function<void(std::string token, std::string error)>;
  // The current token, refreshed first when it is about to expire or when it
  // is the one just `rejected` by the service (empty: none rejected).
  virtual void accessToken(const std::string& rejected, TokenCallback done) = 0;
  // A token refreshed just now was refused as well: the service no longer
  // accepts this session.
  virtual void refusedAfterRefresh(const std::string& token) { (void)token; }
};

// REST with the signed-in user's token; a 401 refreshes the token and sends
// the request once more, and a second 401 tells the token source.
class RestClient : public RestApi {
 public:
  RestClient(BackendConnection& connection, TokenSource& tokens);
  void select(const std::string& table, const std::string& columns,
              const std::vector<Filter>& filters, ApiCallback done) override;
  void upsert(const std::string& table, const Json& rows, ApiCallback done) override;
  void remove(const std::string& table, const std::vector<Filter>& filters,
              ApiCallback done) override;
  void rpc(const std::string& name, const Json& args, ApiCallback done) override;

 private:
  void send(std::string method, std::string path, std::vector<std::string> headers,
            std::string body, ApiCallback done);

  BackendConnection& c_;
  TokenSource& tokens_;
  Lifetime alive_;
};

}  // namespace sm::account
