#pragma once
// Test access to a running stand-in: HTTP calls as the app makes them,
// sign-in through the development outbox, and direct database reads for
// checking what the functions recorded.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gateway/pg.h"

namespace sm::test {

struct Reply {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names

  nlohmann::json json() const;
  std::string header(const std::string& name) const;
};

struct Session {
  std::string email;
  std::string userId;
  std::string accessToken;
  std::string refreshToken;
  nlohmann::json raw;  // the whole answer of /verify
};

// The instance named by SHELF_MATES_STANDIN_DIR.
struct Standin {
  std::string baseUrl;
  std::string publishableKey;
  std::string jwtSecret;
  std::string dir;
  std::string dbSocket;
  std::string dbPort;

  static const Standin& get();
};

using Headers = std::vector<std::string>;  // "Name: value"

Reply call(const std::string& method, const std::string& path, const Headers& headers = {},
           const std::string& body = "");
// The same against another gateway, at `baseUrl`, from the loopback
// address `from` when given (any of 127.0.0.0/8: each is a client of its own).
Reply callAt(const std::string& baseUrl, const std::string& method, const std::string& path,
             const Headers& headers = {}, const std::string& body = "",
             const std::string& from = "");

// Another gateway on the stand-in's database, with the stand-in's settings
// and `extraSettings` ("key=value" lines) after them (pools of one connection
// unless they say otherwise), reaching the database
// through the socket directory `dbHost` (default: the stand-in's). Stopped
// when destroyed.
class SecondGateway {
 public:
  explicit SecondGateway(const std::vector<std::string>& extraSettings = {}, bool devOutbox = false,
                         const std::string& dbHost = "");
  ~SecondGateway();
  SecondGateway(const SecondGateway&) = delete;
  SecondGateway& operator=(const SecondGateway&) = delete;

  const std::string& baseUrl() const { return baseUrl_; }
  int port() const { return port_; }

 private:
  std::string dir_;
  std::string baseUrl_;
  int port_ = 0;
  int pid_ = 0;
};

// Headers of an app request: the API key, and the bearer token when given.
Headers appHeaders(const std::string& accessToken = "");

// REST helpers on the shelf_mates schema.
Reply restGet(const std::string& pathAndQuery, const std::string& token);
Reply restUpsert(const std::string& table, const nlohmann::json& rows, const std::string& token);
Reply restDelete(const std::string& pathAndQuery, const std::string& token);
Reply rpc(const std::string& name, const nlohmann::json& args, const std::string& token);

// A fresh address no other test uses.
std::string uniqueEmail(const std::string& label);
Reply requestCode(const std::string& email, const Headers& extra = {});
std::string codeFromOutbox(const std::string& email);
Reply verifyCode(const std::string& email, const std::string& code, const Headers& extra = {});
// The whole sign-in by code for a new user.
Session signIn(const std::string& label);
Reply refresh(const std::string& refreshToken);

// Percent-encodes a query value.
std::string urlEncode(const std::string& text);

// The JSON claims of a token, without checking it.
nlohmann::json claimsOf(const std::string& token);

// A superuser connection for looking at what the functions stored.
gateway::PgConnection& adminDb();

}  // namespace sm::test
