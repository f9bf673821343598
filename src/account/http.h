#pragma once
// One HTTP exchange, and the transport that carries it off the main thread.

#include <functional>
#include <string>
#include <vector>

#include "account/answer_limits.h"
#include "base/clock.h"

namespace sm::account {

inline constexpr Millis kRequestTimeout = 30000;
inline constexpr Millis kConnectTimeout = 10000;

struct HttpRequest {
  std::string method;  // GET, POST, DELETE
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  Millis timeout = kRequestTimeout;
  std::size_t maxAnswer = kMaxAnswerBytes;  // a longer answer fails the request
  bool parseJson = false;                   // parse the answer off the main thread
};

struct HttpResponse {
  long status = 0;  // 0 when no answer arrived
  std::string body;
  std::string error;    // why no answer arrived, or why it was refused
  bool parsed = false;  // `json` holds the parsed body (asked with parseJson)
  nlohmann::json json;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends in the background; `done` runs on the main thread.
  virtual void send(HttpRequest request, std::function<void(HttpResponse)> done) = 0;
};

}  // namespace sm::account
