#include "gateway/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "gateway/log.h"

namespace sm::gateway {

namespace {

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string serialise(const HttpResponse& response, bool keepAlive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += reasonPhrase(response.status);
  out += "\r\n";
  for (const auto& [name, value] : response.headers) {
    out += name + ": " + value + "\r\n";
  }
  if (response.status != 204 && response.status >= 200) {
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  if (!keepAlive) out += "Connection: close\r\n";
  out += "\r\n";
  if (response.status != 204) out += response.body;
  return out;
}

HttpResponse plainError(int status) {
  return HttpResponse::json(status, {{"message", std::string(reasonPhrase(status))}});
}

}  // namespace

// Parses the request line and header block (without the final blank line).
bool parseRequestHead(std::string_view head, HttpRequest& request, bool& http10) {
  auto lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);

  auto sp1 = line.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return false;
  request.method = std::string(line.substr(0, sp1));
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  http10 = version == "HTTP/1.0";
  if (request.method.empty() || target.empty() || target.front() != '/') return false;

  auto q = target.find('?');
  request.path = percentDecode(target.substr(0, q), false);
  request.query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));

  while (!head.empty()) {
    lineEnd = head.find("\r\n");
    line = head.substr(0, lineEnd);
    head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    // A bare CR or LF (or any control byte but tab) inside a line would
    // otherwise ride along into anything that echoes the value.
    for (char c : line) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    request.headers.emplace_back(toLower(line.substr(0, colon)),
                                 std::string(trim(line.substr(colon + 1))));
  }
  return true;
}

HttpServer::HttpServer(Handler handler, HttpLimits limits)
    : handler_(std::move(handler)), limits_(limits) {}

HttpServer::~HttpServer() {
  if (listenFd_ >= 0) ::close(listenFd_);
}

int HttpServer::listen(int port) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             std::strerror(errno));
  }
  if (::listen(listenFd_, 256) != 0) {
    throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void HttpServer::stop() {
  stopping_ = true;
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
}

void HttpServer::run() {
  while (!stopping_) {
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) break;
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        if (errno == EMFILE || errno == ENFILE)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
    }
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::string address = text;
    const bool loopback = (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
    // Answers to refused connections must not wait on the client either.
    timeval brief{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &brief, sizeof brief);
    if (!admit(address)) {
      sendAll(fd, serialise(plainError(429), false));
      ::close(fd);
      continue;
    }
    if (connections_.fetch_add(1) >= limits_.maxConnections) {
      sendAll(fd, serialise(plainError(503), false));
      ::close(fd);
      connections_.fetch_sub(1);
      leave(address);
      continue;
    }
    std::thread([this, fd, address = std::move(address), loopback] {
      serve(fd, address, loopback);
      ::close(fd);
      connections_.fetch_sub(1);
      leave(address);
    }).detach();
  }
}

bool HttpServer::admit(const std::string& address) {
  std::lock_guard lock(perAddressMutex_);
  int& count = perAddress_[address];
  if (count >= limits_.maxConnectionsPerAddress) return false;
  ++count;
  return true;
}

void HttpServer::leave(const std::string& address) {
  std::lock_guard lock(perAddressMutex_);
  auto it = perAddress_.find(address);
  if (it != perAddress_.end() && --it->second <= 0) perAddress_.erase(it);
}

void HttpServer::serve(int fd, const std::string& address, bool loopback) {
  timeval timeout{};
  timeout.tv_sec = limits_.idleTimeoutSeconds;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  using Clock = std::chrono::steady_clock;
  std::string buffer;
  char chunk[16 * 1024];
  Clock::time_point deadline;
  bool timedOut = false;
  // Waits for more bytes until `deadline`; false on a timeout, a closed
  // connection or an error.
  auto readMore = [&]() -> bool {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        timedOut = true;
        return false;
      }
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      if (ready == 0) continue;  // the deadline check above ends it
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  };
  auto reject = [&](int status) { sendAll(fd, serialise(plainError(status), false)); };
  // A request that began but did not arrive in time is answered 408.
  auto incomplete = [&] {
    if (timedOut && !buffer.empty()) reject(408);
  };

  while (!stopping_) {
    // Between requests the connection may idle; once a request's first
    // byte is in, the rest of it has its own deadline.
    deadline = Clock::now() + std::chrono::seconds(limits_.idleTimeoutSeconds);
    if (buffer.empty() && !readMore()) return;
    deadline = Clock::now() + std::chrono::seconds(limits_.requestTimeoutSeconds);

    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > limits_.maxHeaderBytes) return reject(431);
      if (!readMore()) return incomplete();
    }
    if (headEnd > limits_.maxHeaderBytes) return reject(431);

    HttpRequest request;
    request.fromLoopback = loopback;
    request.clientAddress = address;
    bool http10 = false;
    if (!parseRequestHead(std::string_view(buffer).substr(0, headEnd), request, http10)) {
      return reject(400);
    }
    buffer.erase(0, headEnd + 4);

    if (request.header("transfer-encoding")) return reject(501);
    std::size_t length = 0;
    if (auto cl = request.header("content-length")) {
      if (cl->empty() || cl->size() > 12 ||
          cl->find_first_not_of("0123456789") != std::string_view::npos) {
        return reject(400);
      }
      length = std::stoull(std::string(*cl));
      if (length > limits_.maxBodyBytes) return reject(413);
    }
    auto expect = request.header("expect");
    if (expect && toLower(*expect) == "100-continue" && buffer.size() < length) {
      if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    while (buffer.size() < length) {
      if (!readMore()) return incomplete();
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);

    auto connection = request.header("connection");
    bool keepAlive = connection ? toLower(*connection) != "close" : !http10;
    if (http10 && connection && toLower(*connection) != "keep-alive") keepAlive = false;

    HttpResponse response;
    try {
      response = handler_(request);
    } catch (const std::exception& e) {
      logLine("gateway: " + request.method + " " + request.path + " failed: " + e.what());
      response = plainError(500);
    }
    if (!sendAll(fd, serialise(response, keepAlive)) || !keepAlive) return;
  }
}

}  // namespace sm::gateway
