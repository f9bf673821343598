/*
 * Runs a blocking HTTP/1.1 server on the IPv4 loopback address, with one detached thread per
 * connection. run accepts sockets and asks admit for a slot, which refuses with 429 or 503 or
 * evicts another address's connection. serve then reads requests under idle and per-request
 * deadlines, calls the handler and writes the responses. Open connections, their phases and a
 * count per address are shared under mutex_, which evictFor and the connection threads both use;
 * leave must run before a descriptor is closed. A separate atomic budget caps the bytes of large
 * responses still being sent.
 */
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

// `more`: the rest follows at once, so the kernel may hold this part back.
bool sendAll(int fd, std::string_view data, bool more = false) {
  // Loops because send may take only part of the data. MSG_NOSIGNAL makes a closed peer an error
  // return rather than a SIGPIPE, and a send timeout or error returns false.
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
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

// The status line and headers; the body is sent from where it lies.
std::string head(const HttpResponse& response, bool keepAlive) {
  // Content-Length is sent for every status from 200 up except 204, including empty bodies; 1xx
  // and 204 get none.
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
  return out;
}

bool sendResponse(int fd, const HttpResponse& response, bool keepAlive) {
  // The head is flagged MSG_MORE only when a body follows, so both can leave together. A 204's
  // body is never sent.
  const bool body = response.status != 204 && !response.body.empty();
  return sendAll(fd, head(response, keepAlive), body) && (!body || sendAll(fd, response.body));
}

HttpResponse plainError(int status) {
  return HttpResponse::json(status, {{"message", std::string(reasonPhrase(status))}});
}

}  // namespace

// Parses the request line and header block (without the final blank line).
bool parseRequestHead(std::string_view head, HttpRequest& request, bool& http10) {
  // Requires the shape "METHOD target VERSION": two spaces, a known version and a target starting
  // with '/'. "GET / HTTP/1.1" passes, "GET /" does not.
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
    // A line with no colon, including an empty line inside the block, rejects the whole request.
    if (colon == std::string_view::npos || colon == 0) return false;
    // A bare CR or LF (or any control byte but tab) inside a line would
    // otherwise ride along into anything that echoes the value.
    for (char c : line) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    // Names are lower-cased and values trimmed of spaces and tabs. Repeated headers are all kept
    // in arrival order.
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
  // Unlike close, shutdown wakes a run blocked in accept4, which then sees stopping_ and returns.
  // The destructor closes the descriptor.
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
}

void HttpServer::run() {
  while (!stopping_) {
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) break;
      // With no descriptor free, the short sleep keeps the loop from spinning until one is.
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
    ConnectionRef connection;
    if (const int refusal = admit(fd, address, connection); refusal != 0) {
      // The refusal is sent on the accepting thread with Connection: close, and the one-second
      // send timeout bounds how long it can take.
      sendResponse(fd, plainError(refusal), false);
      ::close(fd);
      continue;
    }
    std::thread([this, connection, loopback] {
      serve(*connection, loopback);
      const int fd = connection->fd;
      leave(connection);  // before the close: nobody may cut off a reused descriptor
      ::close(fd);
    }).detach();
  }
}

// The per-address cap is checked before the total, so an address at its cap gets 429 even on a
// full server. Evicted connections stay in open_ until their threads leave, so evicting_ is
// subtracted to count only live ones.
int HttpServer::admit(int fd, const std::string& address, ConnectionRef& admitted) {
  std::lock_guard lock(mutex_);
  auto count = perAddress_.find(address);
  const int held = count == perAddress_.end() ? 0 : count->second;
  if (held >= limits_.maxConnectionsPerAddress) return 429;
  const int live = static_cast<int>(open_.size()) - evicting_;
  if (live >= limits_.maxConnections && !evictFor(address)) return 503;
  ++perAddress_[address];
  admitted = open_.insert(open_.end(), Connection{fd, address, Phase::idle, Clock::now(), false});
  return 0;
}

bool HttpServer::evictFor(const std::string& address) {
  auto holds = [this](const std::string& a) {
    auto it = perAddress_.find(a);
    return it == perAddress_.end() ? 0 : it->second;
  };
  // The address holding the most gives one up, and only to an address
  // holding fewer: its connection that has idled, trickled or been read
  // from longest. A request being answered is left to finish.
  const int newcomer = holds(address);
  Connection* victim = nullptr;
  // Starting from the newcomer's own count means only an address holding strictly more can lose a
  // connection. Among equal holders, the connection whose phase began earliest is chosen. Example:
  // the newcomer holds 2, A holds 5 and B holds 3, so A's longest-waiting connection that is not
  // handling a request goes.
  int victimHolds = newcomer;
  for (auto& c : open_) {
    if (c.evicted || c.phase == Phase::handling) continue;
    const int n = holds(c.address);
    if (n > victimHolds || (victim != nullptr && n == victimHolds && c.since < victim->since)) {
      victim = &c;
      victimHolds = n;
    }
  }
  if (victim == nullptr) return false;
  victim->evicted = true;
  ++evicting_;
  // The victim's address count drops now, not in leave, so that address can be admitted again at
  // once; leave then sees evicted and only decrements evicting_.
  if (--perAddress_[victim->address] <= 0) perAddress_.erase(victim->address);
  // Wakes the connection's thread: a read ends, and so does a write.
  ::shutdown(victim->fd, victim->phase == Phase::writing ? SHUT_RDWR : SHUT_RD);
  return true;
}

void HttpServer::leave(ConnectionRef connection) {
  std::lock_guard lock(mutex_);
  if (connection->evicted) {
    --evicting_;
  } else if (auto it = perAddress_.find(connection->address);
             it != perAddress_.end() && --it->second <= 0) {
    perAddress_.erase(it);
  }
  open_.erase(connection);
}

void HttpServer::setPhase(Connection& connection, Phase phase) {
  std::lock_guard lock(mutex_);
  connection.phase = phase;
  connection.since = Clock::now();
}

bool HttpServer::evicted(const Connection& connection) {
  std::lock_guard lock(mutex_);
  return connection.evicted;
}

// The compare-and-swap loop stops concurrent threads from pushing the total past the budget,
// because on failure `held` reloads and the check repeats. The caller must subtract the bytes once
// the send is over.
bool HttpServer::reserveResponse(std::size_t bytes) {
  std::size_t held = responseBytes_.load();
  do {
    if (held + bytes > limits_.responseBudgetBytes) return false;
  } while (!responseBytes_.compare_exchange_weak(held, held + bytes));
  return true;
}

void HttpServer::serve(Connection& connection, bool loopback) {
  const int fd = connection.fd;
  timeval timeout{};
  // The idle timeout also bounds each send, so a client that stops reading makes sendAll fail.
  timeout.tv_sec = limits_.idleTimeoutSeconds;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &limits_.socketSendBufferBytes,
               sizeof limits_.socketSendBufferBytes);

  std::string buffer;
  char chunk[16 * 1024];
  Clock::time_point deadline;
  bool timedOut = false;
  // Waits for more bytes until `deadline`; false on a timeout, a closed
  // connection, an error, or the connection cut off for another client
  // (which wakes the wait, though bytes may still arrive).
  auto readMore = [&]() -> bool {
    for (;;) {
      if (evicted(connection)) return false;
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
  auto reject = [&](int status) { sendResponse(fd, plainError(status), false); };
  bool answeredOne = false;
  // A request that began but did not arrive in time is answered 408. A
  // connection cut off for another client is answered 503, unless it was
  // idling after an answer: clients expect those to close.
  auto incomplete = [&] {
    if (timedOut && !buffer.empty()) {
      reject(408);
    } else if ((!buffer.empty() || !answeredOne) && evicted(connection)) {
      reject(503);
    }
  };

  while (!stopping_) {
    // Between requests the connection may idle; once a request's first
    // byte is in, the rest of it has its own deadline.
    deadline = Clock::now() + std::chrono::seconds(limits_.idleTimeoutSeconds);
    // With nothing buffered, the wait may last the idle timeout. Bytes left over from a pipelined
    // request skip the wait.
    if (buffer.empty() && !readMore()) return incomplete();
    setPhase(connection, Phase::reading);
    deadline = Clock::now() + std::chrono::seconds(limits_.requestTimeoutSeconds);

    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > limits_.maxHeaderBytes) return reject(431);
      if (!readMore()) return incomplete();
    }
    // The terminator may arrive in the same read that carries the head past the cap, so its
    // position is checked once more.
    if (headEnd > limits_.maxHeaderBytes) return reject(431);

    HttpRequest request;
    request.fromLoopback = loopback;
    request.clientAddress = connection.address;
    bool http10 = false;
    if (!parseRequestHead(std::string_view(buffer).substr(0, headEnd), request, http10)) {
      return reject(400);
    }
    // Drops the head and its blank line; what remains is the body and possibly the next request.
    buffer.erase(0, headEnd + 4);

    // Chunked bodies are not read, so any Transfer-Encoding is answered 501.
    if (request.header("transfer-encoding")) return reject(501);
    std::size_t length = 0;
    if (auto cl = request.header("content-length")) {
      // The digits-only rule rejects signs and spaces, and the 12-digit limit keeps stoull far
      // from overflow. A length over maxBodyBytes gets 413 before any body is read.
      if (cl->empty() || cl->size() > 12 ||
          cl->find_first_not_of("0123456789") != std::string_view::npos) {
        return reject(400);
      }
      length = std::stoull(std::string(*cl));
      if (length > limits_.maxBodyBytes) return reject(413);
    }
    auto expect = request.header("expect");
    // 100 Continue goes out only while the body is not yet fully buffered; if that send fails, the
    // connection ends without an answer.
    if (expect && toLower(*expect) == "100-continue" && buffer.size() < length) {
      if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    while (buffer.size() < length) {
      if (!readMore()) return incomplete();
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);

    auto wanted = request.header("connection");
    // HTTP/1.1 stays open unless it says "close", and HTTP/1.0 stays open only with "keep-alive".
    // For example, a 1.0 request without the header gives !http10 = false, so the connection
    // closes.
    bool keepAlive = wanted ? toLower(*wanted) != "close" : !http10;
    if (http10 && wanted && toLower(*wanted) != "keep-alive") keepAlive = false;

    setPhase(connection, Phase::handling);
    HttpResponse response;
    try {
      // A handler exception becomes a 500 on the same connection, so one failing request does not
      // end the thread.
      response = handler_(request);
    } catch (const std::exception& e) {
      logLine("gateway: " + request.method + " " + request.path + " failed: " + e.what());
      response = plainError(500);
    }
    // A large answer is held only within the budget, for as long as its
    // client takes to read it.
    std::size_t reserved = 0;
    // Answers up to responseAllowanceBytes need no reservation. Larger ones must fit the shared
    // budget, or they are replaced by a 503 with Retry-After.
    if (response.body.size() > limits_.responseAllowanceBytes) {
      if (reserveResponse(response.body.size())) {
        reserved = response.body.size();
      } else {
        logLine("gateway: " + request.method + " " + request.path + ": answer of " +
                std::to_string(response.body.size()) + " bytes over the response budget");
        response = plainError(503);
        response.headers.emplace_back("Retry-After", "5");
      }
    }
    setPhase(connection, Phase::writing);
    const bool sent = sendResponse(fd, response, keepAlive);
    // Released whether or not the send worked; for small answers reserved is 0, so this changes
    // nothing.
    responseBytes_ -= reserved;
    // Returning ends serve, and its thread then calls leave and closes the socket.
    if (!sent || !keepAlive) return;
    answeredOne = true;
    // Back to idle with a fresh timestamp, so evictFor ranks the connection by how long it waits
    // for its next request.
    setPhase(connection, Phase::idle);
  }
}

}  // namespace sm::gateway
