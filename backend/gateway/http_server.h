#pragma once
// A small HTTP/1.1 server for the loopback interface: one thread per
// connection, keep-alive, Content-Length bodies only.

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "gateway/http_message.h"

namespace sm::gateway {

struct HttpLimits {
  std::size_t maxHeaderBytes = 16 * 1024;
  std::size_t maxBodyBytes = 1024 * 1024;
  // How long a kept-alive connection may wait for its next request.
  int idleTimeoutSeconds = 15;
  // From a request's first byte to its last: a client that trickles bytes
  // cannot hold a connection (and its thread) for longer.
  int requestTimeoutSeconds = 10;
  int maxConnections = 512;
  int maxConnectionsPerAddress = 64;
};

// Reads the request line and header block (without the final blank line)
// into `request`; false when it is not a well-formed HTTP/1.x head.
bool parseRequestHead(std::string_view head, HttpRequest& request, bool& http10);

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  HttpServer(Handler handler, HttpLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and returns the bound port.
  int listen(int port);
  // Accepts connections until stop() is called.
  void run();
  // Safe to call from any thread.
  void stop();

 private:
  void serve(int fd, const std::string& address, bool loopback);
  // Counts a connection from `address`; false when it already holds its share.
  bool admit(const std::string& address);
  void leave(const std::string& address);

  Handler handler_;
  HttpLimits limits_;
  int listenFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex perAddressMutex_;
  std::map<std::string, int> perAddress_;
};

}  // namespace sm::gateway
