#pragma once
// HTTP requests and responses as the handlers see them.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sm::gateway {

using HeaderList = std::vector<std::pair<std::string, std::string>>;
using QueryList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string path;    // percent-decoded, without the query
  std::string query;   // raw text after '?'
  HeaderList headers;  // names in lower case, in arrival order
  std::string body;
  bool fromLoopback = false;
  std::string clientAddress;  // the peer's IP address, for per-client limits

  // The first header of that (lower-case) name, if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  HeaderList headers;
  std::string body;

  static HttpResponse json(int status, const nlohmann::json& body);
  static HttpResponse empty(int status);
};

// Decodes %XX escapes, and '+' as a space when `plusIsSpace`. Malformed
// escapes are kept as they are.
std::string percentDecode(std::string_view text, bool plusIsSpace);

// Splits a query string into decoded name/value pairs, in order.
QueryList parseQuery(std::string_view query);

std::string_view reasonPhrase(int status);

}  // namespace sm::gateway
