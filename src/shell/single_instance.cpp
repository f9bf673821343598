/*
 * Decides which launch runs. Each launch opens a lock file in a private folder and tries a
 * non-blocking flock. The winner binds the socket and starts a listener thread. A loser connects,
 * writes its Handover and waits for a one-byte acknowledgement, retrying until kHandoverPatience
 * runs out. On the wire: kMagic, a uint32 string count, then length-prefixed strings (cwd, token,
 * arguments), all in host byte order. The listener passes each handover to the handler, or queues
 * it until onHandover sets one; a stop pipe wakes its poll for shutdown.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "base/log.h"

namespace sm::shell {
namespace fs = std::filesystem;

namespace {

constexpr char kMagic[4] = {'S', 'M', 'H', '2'};
constexpr char kAck = 'K';
// Caps what readHandover accepts from a peer, so a bad count or length cannot make it allocate
// without bound.
constexpr std::uint32_t kMaxStrings = 256;
constexpr std::uint32_t kMaxStringBytes = 64 * 1024;
// How long a second launch waits for a running instance that holds the lock
// but is not listening yet (it is still starting).
constexpr auto kHandoverPatience = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
// Applied as both send and receive timeouts on each connection, so a peer that stops mid-message
// stalls a call for at most this long.
constexpr int kIoTimeoutSeconds = 5;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void setCloseOnExec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

void setTimeouts(int fd) {
  timeval tv{kIoTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The folder holds the lock and the socket: it must be ours alone.
void ensurePrivateDir(const fs::path& dir) {
  std::error_code ec;
  // Parents are made with default permissions and their errors ignored; only the last folder is
  // made 0700 and then checked.
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create " + dir.string());
  struct stat st {};
  // lstat rather than stat, so a symbolic link in place of the folder fails the S_ISDIR check
  // instead of being followed.
  if (::lstat(dir.c_str(), &st) != 0) fail("cannot inspect " + dir.string());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    throw std::runtime_error(dir.string() + " is not a private folder of this user");
}

sockaddr_un socketAddress(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + s);
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
#ifdef MSG_NOSIGNAL
    // With MSG_NOSIGNAL, a closed peer gives an error instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
#else
    const ssize_t n = ::send(fd, p, size, 0);
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // recv answering 0 means the peer closed before the full size arrived, which counts as
    // failure, as does a timeout.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeString(int fd, const std::string& s) {
  const auto len = static_cast<std::uint32_t>(s.size());
  return writeAll(fd, &len, sizeof len) && writeAll(fd, s.data(), s.size());
}

std::optional<std::string> readString(int fd) {
  std::uint32_t len = 0;
  if (!readAll(fd, &len, sizeof len) || len > kMaxStringBytes) return std::nullopt;
  std::string s(len, '\0');
  if (!readAll(fd, s.data(), len)) return std::nullopt;
  return s;
}

std::optional<Handover> readHandover(int fd) {
  char magic[4];
  std::uint32_t count = 0;
  if (!readAll(fd, magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
    return std::nullopt;
  // Fewer than two strings cannot carry cwd and token, so such a count is malformed.
  if (!readAll(fd, &count, sizeof count) || count < 2 || count > kMaxStrings) return std::nullopt;
  Handover h;
  auto cwd = readString(fd);
  auto token = cwd ? readString(fd) : std::nullopt;
  if (!token) return std::nullopt;
  h.cwd = std::move(*cwd);
  h.activationToken = std::move(*token);
  for (std::uint32_t i = 2; i < count; ++i) {
    auto arg = readString(fd);
    if (!arg) return std::nullopt;
    h.args.push_back(std::move(*arg));
  }
  return h;
}

// True when the running instance took the handover.
bool handOver(const fs::path& socketPath, const Handover& mine) {
  const sockaddr_un addr = socketAddress(socketPath);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  setCloseOnExec(fd);
  setTimeouts(fd);
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  // The count covers cwd and token plus one per argument; for example, three arguments send 5.
  const auto count = static_cast<std::uint32_t>(mine.args.size() + 2);
  ok = ok && writeAll(fd, kMagic, sizeof kMagic) && writeAll(fd, &count, sizeof count) &&
       writeString(fd, mine.cwd) && writeString(fd, mine.activationToken);
  for (const auto& a : mine.args) ok = ok && writeString(fd, a);
  char ack = 0;
  // Only a 'K' read back counts as taken. A timeout or a close before it leaves this launch to
  // retry.
  ok = ok && readAll(fd, &ack, 1) && ack == kAck;
  ::close(fd);
  return ok;
}

int listenOn(const fs::path& socketPath) {
  const sockaddr_un addr = socketAddress(socketPath);
  ::unlink(socketPath.c_str());  // left behind by an instance that crashed
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) fail("cannot create socket");
  setCloseOnExec(fd);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    fail("cannot listen on " + socketPath.string());
  }
  return fd;
}

}  // namespace

namespace {

// Either holds the lock (answers its descriptor, still open) or has handed
// `mine` over (answers -1).
int lockOrHandOver(const fs::path& dir, const Handover& mine) {
  ensurePrivateDir(dir);
  const fs::path lockPath = dir / "instance.lock";
  const fs::path socketPath = dir / "instance.sock";
  const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (lockFd < 0) fail("cannot open " + lockPath.string());
  setCloseOnExec(lockFd);

  const auto deadline = std::chrono::steady_clock::now() + kHandoverPatience;
  for (;;) {
    // Success means no instance holds the lock. The descriptor is answered still open, since
    // closing it would release the lock.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0) return lockFd;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(lockFd);
      fail("cannot lock " + lockPath.string());
    }
    // The holder may still be starting and not yet in listenOn, so a failed handover is retried
    // every kRetryPause until the deadline.
    if (handOver(socketPath, mine)) {
      ::close(lockFd);
      return -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::close(lockFd);
      throw std::runtime_error("the running instance does not answer");
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const fs::path& dir, const Handover& mine) {
  const int lockFd = lockOrHandOver(dir, mine);
  if (lockFd < 0) return nullptr;
  const fs::path socketPath = dir / "instance.sock";
  int listenFd = -1;
  try {
    listenFd = listenOn(socketPath);
  } catch (...) {
    ::close(lockFd);
    throw;
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(lockFd, listenFd, socketPath));
}

bool SingleInstance::tellRunning(const fs::path& dir, const Handover& mine) {
  const int lockFd = lockOrHandOver(dir, mine);
  // When none runs, the lock is held only for a moment and the handover in mine goes nowhere.
  if (lockFd < 0) return true;
  ::close(lockFd);  // nobody held it: no instance runs
  return false;
}

SingleInstance::SingleInstance(int lockFd, int listenFd, fs::path socketPath)
    : lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath)) {
  if (::pipe(stopPipe_) != 0) fail("cannot create pipe");
  setCloseOnExec(stopPipe_[0]);
  setCloseOnExec(stopPipe_[1]);
  thread_ = std::thread([this] { listen(); });
}

SingleInstance::~SingleInstance() {
  const char stop = 1;
  (void)!::write(stopPipe_[1], &stop, 1);
  thread_.join();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  ::close(listenFd_);
  ::unlink(socketPath_.c_str());
  ::close(lockFd_);  // releases the lock last, after the socket is gone
}

void SingleInstance::onHandover(std::function<void(Handover)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  // Queued handovers run under the mutex, so one arriving meanwhile waits in deliver and comes
  // after them. The handler runs with mutex_ held, so it must not call onHandover.
  for (auto& h : early_) handler_(std::move(h));
  early_.clear();
}

void SingleInstance::deliver(Handover h) {
  std::lock_guard lock(mutex_);
  if (handler_)
    handler_(std::move(h));
  else
    early_.push_back(std::move(h));
}

void SingleInstance::listen() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      logWarning(std::string("single instance: poll failed: ") + std::strerror(errno));
      return;
    }
    if (fds[1].revents != 0) return;
    const int conn = ::accept(listenFd_, nullptr, nullptr);
    if (conn < 0) continue;
    setCloseOnExec(conn);
    setTimeouts(conn);
    if (auto h = readHandover(conn)) {
      deliver(std::move(*h));
      const char ack = kAck;
      // The ack goes out only after the handler has run, so the second launch ends once its
      // handover is taken. A failed write is ignored.
      writeAll(conn, &ack, 1);
    } else {
      // Nothing is sent back, so the sender sees no ack and keeps retrying until its deadline.
      logWarning("single instance: ignored a malformed handover");
    }
    ::close(conn);
  }
}

}  // namespace sm::shell
