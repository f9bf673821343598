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
// The same against another gateway, at `baseUrl`.
Reply callAt(const std::string& baseUrl, const std::string& method, const std::string& path,
             const Headers& headers = {}, const std::string& body = "");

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
