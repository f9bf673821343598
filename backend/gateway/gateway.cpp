/*
 * Routes each HTTP request by path. /__dev/outbox goes to a development mail lookup, /auth/v1 and
 * /rest/v1 go to the Auth and REST handlers with the prefix cut off, and any other path gets 404.
 * Under the two prefixes an OPTIONS preflight is answered without a key, while every other method
 * needs the publishable key as an apikey header or query parameter. Responses under the prefixes
 * get a wildcard Allow-Origin header.
 */
#include "gateway/gateway.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "gateway/crypto.h"

namespace sm::gateway {

namespace {

constexpr std::string_view kAuthPrefix = "/auth/v1";
constexpr std::string_view kRestPrefix = "/rest/v1";

// Matches only on a segment boundary: "/rest/v1" and "/rest/v1/x" match, "/rest/v10" does not.
bool under(std::string_view path, std::string_view prefix) {
  return path.substr(0, prefix.size()) == prefix &&
         (path.size() == prefix.size() || path[prefix.size()] == '/');
}

std::optional<std::string> apiKey(const HttpRequest& request) {
  // The header is preferred over the query; among query parameters the first apikey found is used.
  if (auto header = request.header("apikey")) return std::string(*header);
  for (const auto& [name, value] : parseQuery(request.query)) {
    if (name == "apikey") return value;
  }
  return std::nullopt;
}

// The header names a preflight asks for, echoed back only when they are
// names: tokens separated by commas and spaces.
bool headerNameList(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == ',' || c == ' ';
  });
}

HttpResponse preflight(const HttpRequest& request) {
  HttpResponse r = HttpResponse::empty(200);
  r.headers.emplace_back("Access-Control-Allow-Methods",
                         "GET, HEAD, POST, PATCH, PUT, DELETE, OPTIONS");
  auto asked = request.header("access-control-request-headers");
  // Echoes the requested names when they pass headerNameList, and otherwise sends a fixed list
  // instead of the client's text.
  r.headers.emplace_back("Access-Control-Allow-Headers",
                         asked && headerNameList(*asked)
                             ? std::string(*asked)
                             : "apikey, authorization, content-type, accept-profile, "
                               "content-profile, prefer, x-client-info, x-supabase-api-version");
  r.headers.emplace_back("Access-Control-Max-Age", "86400");
  return r;
}

// gmtime_r makes the text UTC regardless of the local zone; fractions of a second are dropped.
std::string isoTime(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

Gateway::Gateway(const Config& config, AuthApi& auth, RestApi& rest, const Outbox* outbox)
    : config_(config), auth_(auth), rest_(rest), outbox_(outbox) {}

HttpResponse Gateway::handle(const HttpRequest& request) {
  // Checked before the prefixes and the key, so the outbox needs no API key. It answers only when
  // an outbox exists and the peer is on loopback; otherwise the path falls through to 404.
  if (request.path == "/__dev/outbox" && outbox_ != nullptr && request.fromLoopback) {
    return outbox(request);
  }
  const bool isAuth = under(request.path, kAuthPrefix);
  const bool isRest = under(request.path, kRestPrefix);
  if (!isAuth && !isRest) {
    return HttpResponse::json(404, {{"message", "no Route matched with those values"}});
  }

  HttpResponse response;
  if (request.method == "OPTIONS") {
    response = preflight(request);
  } else if (auto key = apiKey(request); !key) {
    response =
        HttpResponse::json(401, {{"message", "No API key found in request"},
                                 {"hint", "No `apikey` request header or url param was found."}});
  } else if (!equalConstantTime(*key, config_.publishableKey)) {
    response = HttpResponse::json(
        401, {{"message", "Invalid API key"},
              {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
  } else if (isAuth) {
    // The remainder keeps its leading slash: "/auth/v1/token" hands on "/token", and "/auth/v1"
    // alone hands on an empty path.
    response = auth_.handle(request, std::string_view(request.path).substr(kAuthPrefix.size()));
  } else {
    response = rest_.handle(request, std::string_view(request.path).substr(kRestPrefix.size()));
  }
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  return response;
}

HttpResponse Gateway::outbox(const HttpRequest& request) {
  if (request.method != "GET") return HttpResponse::json(405, {{"message", "Use GET"}});
  std::string email;
  for (const auto& [name, value] : parseQuery(request.query)) {
    if (name == "email") email = value;
  }
  // The address is lower-cased byte by byte before the lookup, so the case used in the query does
  // not matter.
  for (char& c : email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto letter = outbox_->latest(email);
  if (!letter) return HttpResponse::json(404, {{"message", "No code was sent to this address"}});
  return HttpResponse::json(
      200, {{"email", email}, {"code", letter->code}, {"sent_at", isoTime(letter->sentAt)}});
}

}  // namespace sm::gateway
