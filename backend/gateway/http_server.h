#pragma once
// A small HTTP/1.1 server for the loopback interface: one thread per
// connection, keep-alive, Content-Length bodies only.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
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
  // When all connections are taken, a new client's connection replaces an
  // idle, slow or slowly read one of the address holding the most.
  int maxConnections = 512;
  int maxConnectionsPerAddress = 64;
  // Response bodies larger than the allowance share the budget while their
  // clients read them; past it such an answer is 503 at once, so slow
  // readers cannot grow the server without bound.
  std::size_t responseAllowanceBytes = 256 * 1024;
  std::size_t responseBudgetBytes = 64 * 1024 * 1024;
  // The kernel's share of an answer waiting for its reader (it doubles
  // this): fixed rather than grown to megabytes for each slow reader.
  int socketSendBufferBytes = 64 * 1024;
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
  using Clock = std::chrono::steady_clock;
  // What a connection is doing; all but `handling` may be cut short to make
  // room for another client.
  enum class Phase { idle, reading, handling, writing };
  struct Connection {
    int fd;
    std::string address;
    Phase phase = Phase::idle;  // these three under mutex_
    Clock::time_point since;
    bool evicted = false;
  };
  using ConnectionRef = std::list<Connection>::iterator;

  void serve(Connection& connection, bool loopback);
  // Takes on a connection from `address`, or answers the status to refuse it
  // with (429 past the address's share, 503 when no room can be made).
  int admit(int fd, const std::string& address, ConnectionRef& admitted);
  // Cuts off one connection of the address holding the most, if it holds
  // more than `address` does; under mutex_.
  bool evictFor(const std::string& address);
  void leave(ConnectionRef connection);
  void setPhase(Connection& connection, Phase phase);
  bool evicted(const Connection& connection);
  bool reserveResponse(std::size_t bytes);

  Handler handler_;
  HttpLimits limits_;
  int listenFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::list<Connection> open_;
  int evicting_ = 0;                       // of open_, cut off and on their way out
  std::map<std::string, int> perAddress_;  // connections not cut off
  std::atomic<std::size_t> responseBytes_{0};
};

}  // namespace sm::gateway
