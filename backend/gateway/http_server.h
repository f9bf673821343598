#pragma once
// A small HTTP/1.1 server for the loopback interface: one thread per
// connection, keep-alive, Content-Length bodies only.

#include <atomic>
#include <cstddef>
#include <functional>

#include "gateway/http_message.h"

namespace sm::gateway {

struct HttpLimits {
  std::size_t maxHeaderBytes = 16 * 1024;
  std::size_t maxBodyBytes = 1024 * 1024;
  int idleTimeoutSeconds = 15;
  int maxConnections = 512;
};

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
  void serve(int fd);

  Handler handler_;
  HttpLimits limits_;
  int listenFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
};

}  // namespace sm::gateway
