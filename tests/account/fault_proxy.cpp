/*
 * A loopback HTTP proxy for tests that decides each request's fate through a rule the test sets.
 * The acceptor thread starts one worker per connection; the worker reads a whole request, records
 * its method, target and bearer token, and asks the rule what to do. Passed and lost requests go
 * upstream with Connection: close, answered ones get a JSON reply made here, and held ones wait
 * until setRule raises the generation and are judged again. The rule, the seen list and the worker
 * list share one mutex, and stop_ ends every loop.
 */
#include "fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace sm::account::test {
namespace {

// send may write only part of the data, so the loop goes on until all is sent; MSG_NOSIGNAL makes
// a closed peer return an error rather than raise SIGPIPE.
bool sendAll(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t n = data.size();
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string lower(std::string s) {
  // tolower takes unsigned char values, hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads one request: head and Content-Length body. Empty on failure.
std::string readRequest(int fd, const std::atomic<bool>& stop) {
  std::string data;
  // The full request length, unknown (npos) until the blank line ending the head has arrived.
  std::size_t want = std::string::npos;
  char buf[16384];
  while (!stop) {
    if (want == std::string::npos) {
      auto end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t length = 0;
        std::istringstream head(data.substr(0, end));
        for (std::string line; std::getline(head, line);)
          if (lower(line).rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
        want = end + 4 + length;
      }
    }
    if (want != std::string::npos && data.size() >= want) return data;
    pollfd p{fd, POLLIN, 0};
    // The 100 ms timeout lets stop_ be checked while the client is silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // If the client closes or fails before the request is complete, the request counts as unread.
    if (n <= 0) return "";
    data.append(buf, static_cast<std::size_t>(n));
  }
  return "";
}

// The request with its Connection header replaced by "close".
std::string closing(const std::string& request) {
  auto end = request.find("\r\n\r\n");
  std::istringstream head(request.substr(0, end));
  std::string out;
  for (std::string line; std::getline(head, line);) {
    // getline splits only on '\n', so the '\r' of each CRLF is removed here and added back below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lower(line).rfind("connection:", 0) == 0) continue;
    out += line + "\r\n";
  }
  return out + "Connection: close\r\n\r\n" + request.substr(end + 4);
}

// The first line splits on whitespace into method and target; the bearer token follows the
// 22-character prefix, which matches in any case, while the token keeps its own case.
FaultProxy::Seen describe(const std::string& request) {
  FaultProxy::Seen s;
  std::istringstream head(request.substr(0, request.find("\r\n\r\n")));
  std::string line;
  std::getline(head, line);
  std::istringstream first(line);
  first >> s.method >> s.target;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lower(line).rfind("authorization: bearer ", 0) == 0) s.bearer = line.substr(22);
  }
  return s;
}

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Binding port 0 lets the kernel pick a free port, which getsockname then reads back for url();
// the acceptor starts only once port_ is set.
FaultProxy::FaultProxy(int upstreamPort) : upstream_(upstreamPort) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listenFd_, 64);
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FaultProxy::~FaultProxy() {
  // Setting stop_ first lets the accept loop and every worker notice within their poll timeouts,
  // so the joins return.
  stop_ = true;
  acceptor_.join();
  for (auto& w : workers_) w.join();
  ::close(listenFd_);
}

void FaultProxy::setRule(Rule rule) {
  std::lock_guard lock(mu_);
  rule_ = std::move(rule);
  // Raising the generation releases every request held by hang() for a fresh judgement.
  ++generation_;
}

std::vector<FaultProxy::Seen> FaultProxy::seen() const {
  std::lock_guard lock(mu_);
  // Returns a copy taken under the lock.
  return seen_;
}

void FaultProxy::acceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mu_);
    // Once the acceptor has been joined, no worker can be added, so the destructor can walk
    // workers_.
    workers_.emplace_back([this, client] { serve(client); });
  }
}

// Recorded and judged under one lock: a request seen() lists before a
// setRule met the rule before it.
FaultProxy::Fate FaultProxy::judge(const Seen& seen, bool arriving, unsigned& generation) {
  std::lock_guard lock(mu_);
  // Only the first judgement records the request, so one that is held and judged again appears in
  // seen() once.
  if (arriving) seen_.push_back(seen);
  generation = generation_;
  return rule_ ? rule_(seen) : pass();
}

// True once the rule changes; false when the client gives up (closes) or the
// proxy goes first.
bool FaultProxy::heldUntilNewRule(int client, unsigned generation) {
  char buf[4096];
  // generation_ is atomic and is read without the lock; any bytes the client sends while it waits
  // are discarded, and a recv of zero or less means the client has closed.
  while (!stop_ && generation_ == generation) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0 && ::recv(client, buf, sizeof buf, 0) <= 0) return false;
  }
  return !stop_;
}

void FaultProxy::serve(int client) {
  std::string request = readRequest(client, stop_);
  if (request.empty()) {
    ::close(client);
    return;
  }
  const Seen seen = describe(request);
  unsigned generation = 0;
  Fate fate = judge(seen, true, generation);
  // A new rule may hang the request again, so judging repeats until the fate is something else.
  while (fate.kind == Fate::Hang) {
    if (!heldUntilNewRule(client, generation)) {
      ::close(client);
      return;
    }
    fate = judge(seen, false, generation);
  }
  if (fate.kind == Fate::Answer) {
    // The reply carries the rule's status and body and closes the connection after it.
    sendAll(client, "HTTP/1.1 " + std::to_string(fate.status) +
                        " Fault\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(fate.body.size()) + "\r\nConnection: close\r\n\r\n" +
                        fate.body);
  } else if (fate.kind == Fate::Pass || fate.kind == Fate::Lose) {
    // Lose still forwards the request, so upstream acts on it, but every byte of the answer is
    // read and discarded.
    const bool lose = fate.kind == Fate::Lose;
    if (int server = connectTo(upstream_); server >= 0) {
      if (sendAll(server, closing(request))) {
        char buf[16384];
        while (!stop_) {
          pollfd p{server, POLLIN, 0};
          if (::poll(&p, 1, 100) <= 0) continue;
          ssize_t n = ::recv(server, buf, sizeof buf, 0);
          // Upstream closes after its answer because of the Connection: close header, and recv
          // returns 0 here.
          if (n <= 0) break;
          if (!lose && !sendAll(client, std::string(buf, static_cast<std::size_t>(n)))) break;
        }
      }
      ::close(server);
    }
  }
  ::close(client);  // and a dropped one closed unanswered
}

}  // namespace sm::account::test
