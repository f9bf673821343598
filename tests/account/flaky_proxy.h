#pragma once
// A loopback TCP proxy in front of the stand-in that a test can take down:
// passing, holding (connections accepted, nothing forwarded) or down (every
// connection closed at once).

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace sm::account::test {

class FlakyProxy {
 public:
  enum class Mode { Pass, Hold, Down };
  explicit FlakyProxy(int upstreamPort);
  ~FlakyProxy();
  int port() const { return port_; }
  void setMode(Mode m);
  // Connections that have reached the proxy so far.
  int accepted() const { return accepted_; }

 private:
  void run();
  int upstream_;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<Mode> mode_{Mode::Pass};
  std::atomic<int> accepted_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sm::account::test
