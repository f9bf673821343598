#pragma once
// A loopback HTTP proxy in front of the stand-in that reads each request and
// lets the test decide its fate: pass it on, answer it with an error of the
// test's choosing, hang (hold it unanswered) or drop it (close the connection
// without an answer). One request per connection, so every request is seen
// and no kept-alive connection slips past a new rule.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sm::account::test {

class FaultProxy {
 public:
  struct Seen {
    std::string method;
    std::string target;  // path and query
    std::string bearer;  // the Authorization token, if any
  };
  struct Fate {
    enum Kind { Pass, Answer, Hang, Drop, Lose } kind = Pass;
    int status = 0;
    std::string body;
  };
  using Rule = std::function<Fate(const Seen&)>;

  explicit FaultProxy(int upstreamPort);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Applies to requests that arrive from now on and to those held by hang(),
  // which are judged again; unset passes everything.
  void setRule(Rule rule);
  // Every request so far, in order of arrival.
  std::vector<Seen> seen() const;

  static Fate pass() { return {}; }
  static Fate answer(int status, std::string body) { return {Fate::Answer, status, body}; }
  static Fate hang() { return {Fate::Hang, 0, ""}; }
  static Fate drop() { return {Fate::Drop, 0, ""}; }
  // Passed on and carried out, but the answer never comes back.
  static Fate lose() { return {Fate::Lose, 0, ""}; }

 private:
  void acceptLoop();
  void serve(int client);
  Fate judge(const Seen& seen, bool arriving, unsigned& generation);
  bool heldUntilNewRule(int client, unsigned generation);

  int upstream_;
  int listenFd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  Rule rule_;
  std::atomic<unsigned> generation_{0};  // bumped by every setRule
  std::vector<Seen> seen_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
};

}  // namespace sm::account::test
