#pragma once
// One HTTP exchange, and the transport that carries it off the main thread.

#include <functional>
#include <string>
#include <vector>

#include "engine/clock.h"

namespace sm::account {

inline constexpr Millis kRequestTimeout = 30000;
inline constexpr Millis kConnectTimeout = 10000;

struct HttpRequest {
  std::string method;  // GET, POST, DELETE
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  Millis timeout = kRequestTimeout;
};

struct HttpResponse {
  long status = 0;  // 0 when no answer arrived
  std::string body;
  std::string error;  // why no answer arrived
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends in the background; `done` runs on the main thread.
  virtual void send(HttpRequest request, std::function<void(HttpResponse)> done) = 0;
};

}  // namespace sm::account
