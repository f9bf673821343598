#pragma once
// One running instance per user. The first launch holds a lock file for its
// whole life and listens on a Unix socket beside it; a later launch finds the
// lock taken, sends its arguments and working directory through the socket and
// ends. Only the lock holder binds the socket, so two launches at once cannot
// both win, and a socket or lock file left behind by a crash is simply reused
// (the kernel drops a dead process's lock).

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sm::shell {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
  // The launcher's XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID: with it the
  // running instance may bring its window forward.
  std::string activationToken;
  friend bool operator==(const Handover&, const Handover&) = default;
};

class SingleInstance {
 public:
  // Becomes the running instance (answers it), or hands `mine` over to the
  // one already running (answers nullptr). Throws std::runtime_error when
  // neither works: the folder is unsafe, or the running one never answers.
  static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& dir,
                                                 const Handover& mine);
  // Hands `mine` to the running instance without ever becoming one: false
  // when none runs. Throws as acquire() does.
  static bool tellRunning(const std::filesystem::path& dir, const Handover& mine);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Handovers that arrived earlier are delivered at once, later ones as they
  // come. The handler runs on the listener thread.
  void onHandover(std::function<void(Handover)> handler);

 private:
  SingleInstance(int lockFd, int listenFd, std::filesystem::path socketPath);
  void listen();
  void deliver(Handover h);

  int lockFd_;
  int listenFd_;
  int stopPipe_[2] = {-1, -1};
  std::filesystem::path socketPath_;
  std::mutex mutex_;
  std::function<void(Handover)> handler_;
  std::vector<Handover> early_;
  std::thread thread_;
};

}  // namespace sm::shell
