/*
 * A single-thread loopback TCP proxy whose mode the test switches: Pass relays bytes both ways,
 * Hold keeps connections open but buffers client bytes without reaching upstream, and Down closes
 * every connection. run() polls all connection pairs in one loop, and setMode and the destructor
 * write a byte to a pipe so the poll wakes at once instead of after its 200 ms timeout. A mode
 * change takes effect at the top of the next pass: entering Down or Hold closes the open pairs,
 * and a return to Pass connects each held pair and sends its buffered bytes.
 */
#include "flaky_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace sm::account::test {
namespace {

// One accepted client connection and its upstream connection.
struct Pair {
  int client = -1;
  int server = -1;      // -1 while held
  std::string pending;  // client bytes not yet forwarded
};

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

bool sendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

FlakyProxy::FlakyProxy(int upstreamPort) : upstream_(upstreamPort) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listenFd_, 64);
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  ::pipe(wakeFd_);
  // The pipe must exist before the thread starts, since run() polls its read end.
  thread_ = std::thread([this] { run(); });
}

FlakyProxy::~FlakyProxy() {
  stop_ = true;
  char c = 0;
  ::write(wakeFd_[1], &c, 1);
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
}

void FlakyProxy::setMode(Mode m) {
  mode_ = m;
  char c = 0;
  ::write(wakeFd_[1], &c, 1);
}

void FlakyProxy::run() {
  std::vector<Pair> pairs;
  auto closePair = [](Pair& p) {
    if (p.client >= 0) ::close(p.client);
    if (p.server >= 0) ::close(p.server);
    p.client = p.server = -1;
  };
  // last holds the previous pass's mode, so Hold closes connections only on entry; pairs accepted
  // during Hold stay open and wait.
  Mode last = Mode::Pass;
  while (!stop_) {
    Mode mode = mode_;
    // Going down, or starting to hold, drops every open connection, so that
    // kept-alive ones cannot slip past.
    if (mode == Mode::Down || (mode == Mode::Hold && last != Mode::Hold))
      for (auto& p : pairs) closePair(p);
    last = mode;
    if (mode == Mode::Pass)
      for (auto& p : pairs)
        if (p.client >= 0 && p.server < 0) {
          p.server = connectTo(upstream_);
          // Failing to connect or to send the buffered bytes closes the pair, and the client sees
          // its connection end.
          if (p.server < 0 || !sendAll(p.server, p.pending.data(), p.pending.size())) closePair(p);
          p.pending.clear();
        }
    // Closed pairs go before the poll set is built, so pair i maps to fds[2 + 2i] and fds[3 + 2i].
    std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });

    std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    for (auto& p : pairs) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});  // -1 is ignored by poll
    }
    ::poll(fds.data(), fds.size(), 200);
    if (fds[1].revents) {
      // The wake bytes are drained so the next poll does not return at once.
      char buf[64];
      ::read(wakeFd_[0], buf, sizeof buf);
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      Pair& p = pairs[i];
      const pollfd& cf = fds[2 + 2 * i];
      const pollfd& sf = fds[3 + 2 * i];
      char buf[16384];
      // POLLHUP and POLLERR are included so a closed client surfaces through recv returning zero
      // or less, which closes the pair.
      if (p.client >= 0 && (cf.revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::recv(p.client, buf, sizeof buf, 0);
        if (n <= 0)
          closePair(p);
        else if (p.server >= 0 && !sendAll(p.server, buf, static_cast<std::size_t>(n)))
          closePair(p);
        else if (p.server < 0)
          p.pending.append(buf, static_cast<std::size_t>(n));
      }
      if (p.server >= 0 && (sf.revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::recv(p.server, buf, sizeof buf, 0);
        if (n <= 0 || !sendAll(p.client, buf, static_cast<std::size_t>(n))) closePair(p);
      }
    }
    // A new connection is taken only after the relay, so its pair first joins the poll set on the
    // next pass; accepted_ counts every connection, including those Down closes at once.
    if (fds[0].revents & POLLIN) {
      int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        ++accepted_;
        if (mode_ == Mode::Down)
          ::close(c);
        else
          pairs.push_back({c, mode_ == Mode::Pass ? connectTo(upstream_) : -1, ""});
      }
    }
  }
  // Pairs still open when the loop ends are closed here.
  for (auto& p : pairs) closePair(p);
}

}  // namespace sm::account::test
