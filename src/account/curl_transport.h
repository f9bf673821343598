#pragma once
// HTTP over libcurl on one worker thread (curl multi), answers handed to the
// main thread through the dispatcher. Certificates are always checked; only
// http and https are spoken and redirects are not followed.

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "account/http.h"
#include "base/dispatch.h"

namespace sm::account {

class CurlTransport : public HttpTransport {
 public:
  explicit CurlTransport(Dispatcher& dispatcher);
  // Stops the worker; requests still running are abandoned unanswered.
  // Destroy this before the dispatcher.
  ~CurlTransport() override;

  void send(HttpRequest request, std::function<void(HttpResponse)> done) override;

  struct Job;

 private:
  void run();

  Dispatcher& dispatcher_;
  void* multi_ = nullptr;  // CURLM*
  std::mutex mu_;
  std::deque<Job*> incoming_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace sm::account
