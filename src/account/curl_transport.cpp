/*
 * Runs every HTTP request on one worker thread driving a libcurl multi handle. send queues a
 * heap-allocated Job under the mutex and wakes the worker; run configures an easy handle per job,
 * drives the transfers, and posts each finished response with its callback to the dispatcher.
 */
#include "account/curl_transport.h"

#include <curl/curl.h>

#include <map>

namespace sm::account {

// A Job lives from send until its transfer finishes or the worker stops, and CURLOPT_PRIVATE and
// WRITEDATA point back to it.
struct CurlTransport::Job {
  HttpRequest request;
  std::function<void(HttpResponse)> done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  bool tooLarge = false;
  char error[CURL_ERROR_SIZE] = {};
};

namespace {

// With nothing under way the thread sleeps until a request or the stop wakes
// it (curl_multi_wakeup); transfers under way wake it on libcurl's own
// timeouts or this, whichever comes first.
constexpr int kIdleWaitMs = 60 * 60 * 1000;
constexpr int kBusyWaitMs = 1000;

// Refusing the bytes past the limit ends the transfer with a write error.
size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* job = static_cast<CurlTransport::Job*>(user);
  // The limit covers the whole answer: with maxAnswer 1000 and 900 bytes held, a 200-byte chunk is
  // refused and tooLarge marks why.
  if (job->body.size() + size * n > job->request.maxAnswer) {
    job->tooLarge = true;
    return 0;
  }
  job->body.append(data, size * n);
  return size * n;
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

CurlTransport::CurlTransport(Dispatcher& dispatcher) : dispatcher_(dispatcher) {
  // A function-local static, so curl_global_init runs once per process, before the first multi
  // handle.
  static CurlGlobal global;
  multi_ = curl_multi_init();
  // The worker starts only after multi_ exists, since run uses it at once.
  worker_ = std::thread([this] { run(); });
}

CurlTransport::~CurlTransport() {
  // The wakeup breaks a long idle poll so the loop sees stop_; joining first keeps the worker off
  // the multi handle before it is cleaned up.
  stop_ = true;
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  worker_.join();
  for (Job* j : incoming_) delete j;
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void CurlTransport::send(HttpRequest request, std::function<void(HttpResponse)> done) {
  auto* job = new Job{std::move(request), std::move(done)};
  {
    std::lock_guard lock(mu_);
    incoming_.push_back(job);
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void CurlTransport::run() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::map<CURL*, Job*> running;
  // The callback is moved out before the job is deleted, then posted so it runs on the
  // dispatcher's thread.
  auto finish = [&](Job* job, HttpResponse r) {
    curl_multi_remove_handle(multi, job->easy);
    curl_easy_cleanup(job->easy);
    curl_slist_free_all(job->headers);
    auto done = std::move(job->done);
    delete job;
    dispatcher_.post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
  };
  while (!stop_) {
    std::deque<Job*> fresh;
    {
      std::lock_guard lock(mu_);
      fresh.swap(incoming_);
    }
    for (Job* job : fresh) {
      const HttpRequest& rq = job->request;
      CURL* e = curl_easy_init();
      job->easy = e;
      for (const auto& h : rq.headers) job->headers = curl_slist_append(job->headers, h.c_str());
      // An empty Expect keeps curl from waiting for "100 Continue".
      job->headers = curl_slist_append(job->headers, "Expect:");
      curl_easy_setopt(e, CURLOPT_URL, rq.url.c_str());
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, job->headers);
      curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
      curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(rq.timeout));
      // Connecting gets the shorter of the two limits: the default 30000 ms request allows 10000
      // to connect.
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(std::min(rq.timeout, kConnectTimeout)));
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, job);
      // curl refuses early an answer announcing a larger size; collect catches the rest.
      curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(rq.maxAnswer));
      curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job->error);
      curl_easy_setopt(e, CURLOPT_PRIVATE, job);
      if (rq.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      } else {
        // POST always sends its body, even empty; other non-GET methods send one only if present.
        // The pointer stays valid while the Job holds the request.
        if (rq.method == "POST" || !rq.body.empty()) {
          curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body.size()));
          curl_easy_setopt(e, CURLOPT_POSTFIELDS, rq.body.c_str());
        }
        if (rq.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
      }
      if (curl_multi_add_handle(multi, e) != CURLM_OK) {
        finish(job, {0, "", "could not start the request"});
        continue;
      }
      running[e] = job;
    }
    int stillRunning = 0;
    curl_multi_perform(multi, &stillRunning);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = running.find(msg->easy_handle);
      if (it == running.end()) continue;
      Job* job = it->second;
      running.erase(it);
      HttpResponse r;
      if (msg->data.result == CURLE_OK) {
        curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &r.status);
        r.body = std::move(job->body);
        if (job->request.parseJson) {
          // Here rather than on the main thread: a large answer would freeze it.
          r.json = parseAnswer(r.body, r.error);
          r.parsed = true;
        }
      } else if (job->tooLarge || msg->data.result == CURLE_FILESIZE_EXCEEDED) {
        r.error = kAnswerTooLarge;
      } else {
        // curl's own message when it wrote one, else the generic text for the result code.
        r.error = job->error[0] ? job->error : curl_easy_strerror(msg->data.result);
      }
      finish(job, std::move(r));
    }
    // Idle, the thread sleeps up to an hour unless woken; busy, it passes at least once a second.
    curl_multi_poll(multi, nullptr, 0, running.empty() ? kIdleWaitMs : kBusyWaitMs, nullptr);
  }
  // Transfers still running at stop are freed without answering.
  for (auto& [easy, job] : running) {
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(job->headers);
    delete job;
  }
}

}  // namespace sm::account
