/*
 * Builds the backend's HTTP calls and sends them all through BackendConnection::request, which
 * adds the key and bearer headers and turns transport failures into status 0. Auth calls carry the
 * publishable key as bearer, or the access token for logout. RestClient fetches the user's token
 * from a TokenSource and retries once after a 401 with a refreshed one.
 */
#include "account/backend_client.h"

#include <cstdio>

namespace sm::account {
namespace {

// Compact output; invalid UTF-8 is replaced rather than throwing.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

const char* kJson = "Content-Type: application/json";
// Asks Auth for errors as {code, message}; the other shapes are read too.
const char* kAuthApiVersion = "X-Supabase-Api-Version: 2024-01-01";

std::string acceptProfile() { return std::string("Accept-Profile: ") + kSchema; }
std::string contentProfile() { return std::string("Content-Profile: ") + kSchema; }

}  // namespace

// Keys are tried in that order, skipping empty or non-string values, so {"msg":"","message":"Bad
// code"} gives "Bad code"; a non-object body with status 502 gives "HTTP 502".
std::string errorMessage(long status, const std::string& body) {
  std::string tooDeep;
  Json j = parseAnswer(body, tooDeep);
  if (j.is_object())
    for (const char* key : {"msg", "message", "error_description", "error"})
      if (j.contains(key) && j[key].is_string() && !j[key].get_ref<const std::string&>().empty())
        return j[key].get<std::string>();
  return "HTTP " + std::to_string(status);
}

// Keeps the RFC 3986 unreserved characters and writes every other byte as upper-case %XX, so "a
// b,c" becomes "a%20b%2Cc".
std::string percentEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Example: column id, op in, values {"a,b","c"} gives id=in.%28%22a%2Cb%22%2C%22c%22%29. Other ops
// use only the first value: eq with {"5"} gives id=eq.5, and with no values id=eq.
std::string encodeFilter(const Filter& f) {
  std::string value;
  if (f.op == "in") {
    // Each member quoted, so commas and parentheses inside stay data.
    value = "in.(";
    for (std::size_t i = 0; i < f.values.size(); ++i) {
      if (i) value += ',';
      value += '"';
      for (char c : f.values[i]) {
        if (c == '"' || c == '\\') value += '\\';
        value += c;
      }
      value += '"';
    }
    value += ')';
  } else {
    value = f.op + "." + (f.values.empty() ? "" : f.values[0]);
  }
  return percentEncode(f.column) + "=" + percentEncode(value);
}

BackendConnection::BackendConnection(LoadedSettings settings, HttpTransport& transport,
                                     Dispatcher& dispatcher)
    : settings_(std::move(settings)), transport_(transport), dispatcher_(dispatcher) {}

void BackendConnection::request(const std::string& method, const std::string& path,
                                const std::string& bearer, std::vector<std::string> headers,
                                std::string body, ApiCallback done) {
  // A settings problem fails every request without sending it; the failure is still posted, so
  // `done` never runs inside this call.
  if (!settings_.problem.empty()) {
    dispatcher_.post([done, problem = settings_.problem] { done({0, nullptr, problem}); });
    return;
  }
  HttpRequest rq{method, settings_.settings.baseUrl + path, std::move(headers), std::move(body),
                 timeout_};
  rq.headers.push_back("apikey: " + settings_.settings.publishableKey);
  rq.headers.push_back("Authorization: Bearer " + bearer);
  rq.parseJson = true;
  // A body the transport did not parse is parsed here. A transport or parse error gives status 0;
  // otherwise the body is kept and a non-2xx status adds the service's message as the error.
  transport_.send(std::move(rq), [done](HttpResponse r) {
    ApiResult out;
    out.status = r.status;
    if (!r.parsed && r.error.empty()) r.json = parseAnswer(r.body, r.error);
    if (!r.error.empty()) {
      out.error = r.error;
      out.status = 0;  // a refused answer counts as none
    } else {
      out.body = std::move(r.json);
      if (r.status < 200 || r.status >= 300) out.error = errorMessage(r.status, r.body);
    }
    done(std::move(out));
  });
}

// ---------------------------------------------------------------- Auth

void HttpAuthClient::sendCode(const std::string& email, const std::string& codeChallenge,
                              ApiCallback done) {
  Json body = {{"email", email},
               {"data", {{"app", "shelf_mates"}}},
               {"create_user", true},
               {"code_challenge", codeChallenge},
               {"code_challenge_method", "s256"}};
  // Before sign-in there is no token, so the publishable key is the bearer.
  c_.request("POST", "/auth/v1/otp?redirect_to=" + percentEncode(c_.settings().webUrl),
             c_.settings().publishableKey, {kJson, kAuthApiVersion}, dump(body), std::move(done));
}

void HttpAuthClient::verify(const std::string& email, const std::string& code, ApiCallback done) {
  Json body = {{"type", "email"}, {"email", email}, {"token", code}};
  c_.request("POST", "/auth/v1/verify", c_.settings().publishableKey, {kJson, kAuthApiVersion},
             dump(body), std::move(done));
}

void HttpAuthClient::refresh(const std::string& refreshToken, ApiCallback done) {
  c_.request("POST", "/auth/v1/token?grant_type=refresh_token", c_.settings().publishableKey,
             {kJson, kAuthApiVersion}, dump(Json{{"refresh_token", refreshToken}}),
             std::move(done));
}

void HttpAuthClient::logout(const std::string& accessToken, ApiCallback done) {
  // scope=global ends the user's sessions on every device.
  c_.request("POST", "/auth/v1/logout?scope=global", accessToken, {kJson, kAuthApiVersion}, "",
             std::move(done));
}

// ---------------------------------------------------------------- REST

RestClient::RestClient(BackendConnection& connection, TokenSource& tokens)
    : c_(connection), tokens_(tokens) {}

void RestClient::send(std::string method, std::string path, std::vector<std::string> headers,
                      std::string body, ApiCallback done) {
  // Each callback checks `alive` first, so answers arriving after this client is destroyed are
  // dropped and `done` never runs.
  auto alive = alive_.token();
  tokens_.accessToken("", [=, this](std::string token, std::string error) {
    if (!alive) return;
    // Without a token, e.g. when signed out, the call fails with status 0 and nothing is sent.
    if (token.empty()) return done({0, nullptr, error});
    c_.request(method, path, token, headers, body, [=, this](ApiResult r) {
      if (!alive) return;
      if (r.status != 401) return done(std::move(r));
      // The token was refused (expired early, or revoked): one fresh try.
      tokens_.accessToken(token, [=, this](std::string fresh, std::string error) {
        if (!alive) return;
        // With no token or the same refused one, the first 401 is reported instead of repeating an
        // identical request.
        if (fresh.empty() || fresh == token) return done(r);
        c_.request(method, path, fresh, headers, body, [=, this](ApiResult again) {
          if (!alive) return;
          // Sending it again would only loop: refresh, 401, refresh…
          if (again.status == 401) tokens_.refusedAfterRefresh(fresh);
          done(std::move(again));
        });
      });
    });
  });
}

void RestClient::select(const std::string& table, const std::string& columns,
                        const std::vector<Filter>& filters, ApiCallback done) {
  // Each filter joins with &, since select= already opened the query string.
  std::string path = "/rest/v1/" + table + "?select=" + columns;
  for (const auto& f : filters) path += "&" + encodeFilter(f);
  send("GET", path, {acceptProfile()}, "", std::move(done));
}

void RestClient::upsert(const std::string& table, const Json& rows, ApiCallback done) {
  // Rows whose key already exists are merged, and no body comes back.
  send("POST", "/rest/v1/" + table,
       {kJson, contentProfile(), "Prefer: resolution=merge-duplicates,return=minimal"}, dump(rows),
       std::move(done));
}

void RestClient::remove(const std::string& table, const std::vector<Filter>& filters,
                        ApiCallback done) {
  std::string path = "/rest/v1/" + table;
  // The first filter opens the query with ?, e.g. /rest/v1/t?a=eq.1&b=eq.2.
  for (std::size_t i = 0; i < filters.size(); ++i)
    path += (i ? "&" : "?") + encodeFilter(filters[i]);
  send("DELETE", path, {contentProfile()}, "", std::move(done));
}

void RestClient::rpc(const std::string& name, const Json& args, ApiCallback done) {
  send("POST", "/rest/v1/rpc/" + name, {kJson, contentProfile()}, dump(args), std::move(done));
}

}  // namespace sm::account
