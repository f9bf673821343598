// Fuzz target: whatever the backend answers. The input is the device copy
// followed by the backend's answers, one per request in the order the
// program sends them, separated by lines "--"; an answer is a status line
// and a body ("200\n[...]"), anything else a connection that failed. The
// real client runs over it: the code sign-in (session JSON), the account
// store's start (the join, the five tables' row arrays, token refreshes on
// a 401, error bodies), an engine made from what it merged, a push and a
// check for changes made elsewhere. Nothing may throw or crash, and what
// the store hands over and writes must stay a readable record.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "account/account_store.h"
#include "account/auth_session.h"
#include "account/backend_client.h"
#include "account/device_store.h"
#include "engine/engine.h"
#include "engine/local_time.h"
#include "memory_vault.h"
#include "queue_dispatcher.h"
#include "sim/blank_screens.h"
#include "sim/fake_time.h"
#include "sim/scenario.h"

namespace {

using sm::Dispatcher;
using sm::Json;
using sm::Logger;
using namespace sm::account;
using sm::test::MemoryVault;

[[noreturn]] void fail(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "%s\n  %s\n", what.c_str(), detail.substr(0, 2000).c_str());
  std::abort();
}

struct Canned {
  long status = 0;  // 0: no answer
  std::string body;
};

// Answers each request with the next canned answer, on the main thread.
class CannedTransport : public HttpTransport {
 public:
  CannedTransport(Dispatcher& d, std::deque<Canned> answers)
      : d_(d), answers_(std::move(answers)) {}
  void send(HttpRequest, std::function<void(HttpResponse)> done) override {
    HttpResponse r;
    if (answers_.empty()) {
      r.error = "Could not connect to server";
    } else {
      Canned c = std::move(answers_.front());
      answers_.pop_front();
      if (c.status == 0)
        r.error = "Connection reset by peer";
      else
        r.status = c.status, r.body = std::move(c.body);
    }
    d_.post([done, r] { done(r); });
  }

 private:
  Dispatcher& d_;
  std::deque<Canned> answers_;
};

class QuietLogger : public Logger {
 public:
  void warn(const std::string&, const std::string& detail) override { (void)Json(detail).dump(); }
  void error(const std::string&, const std::string&) override {}
};

std::vector<std::string> split(std::string_view input) {
  std::vector<std::string> parts;
  const std::string_view sep = "\n--\n";
  for (;;) {
    auto at = input.find(sep);
    parts.emplace_back(input.substr(0, at));
    if (at == std::string_view::npos) return parts;
    input.remove_prefix(at + sep.size());
  }
}

Canned canned(const std::string& part) {
  auto eol = part.find('\n');
  std::string first = part.substr(0, eol);
  if (first.empty() || first.size() > 3 ||
      first.find_first_not_of("0123456789") != std::string::npos)
    return {};
  return {std::stol(first), eol == std::string::npos ? "" : part.substr(eol + 1)};
}

// A folder of this process's own for the device store, removed at exit.
const std::filesystem::path& scratch() {
  static const struct Folder {
    Folder() {
      std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-backend-XXXXXX").string();
      path = ::mkdtemp(tmpl.data());
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
  } folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sm::sim::useTimeZone("Europe/Berlin");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const sm::LocaleText text("en_GB");
  static KvStore userStore(scratch() / "user.db");
  static KvStore machineStore{std::filesystem::path(), /*readOnly=*/true};  // none
  std::vector<std::string> parts =
      split(std::string_view(reinterpret_cast<const char*>(data), size));
  std::deque<Canned> answers;
  for (std::size_t i = 1; i < parts.size(); ++i) answers.push_back(canned(parts[i]));

  // The parsers on their own, on every body.
  const sm::Millis now = sm::atLocal({2025, 3, 4}, 10, 0) + 1234;
  for (const Canned& a : answers) {
    (void)errorMessage(a.status, a.body);
    (void)Session::fromJson(Json::parse(a.body, nullptr, false), now);
  }

  sm::test::QueueDispatcher dispatcher;
  sm::sim::FakeClock clock(now);
  sm::sim::FakeLoop loop(clock);
  CannedTransport transport(dispatcher, std::move(answers));
  BackendConnection connection({{"http://127.0.0.1:54321", "sb_publishable_fuzz", ""}, ""},
                               transport, dispatcher);
  HttpAuthClient auth(connection);
  MemoryVault vault;
  QuietLogger log;
  AuthSession session(auth, vault, "sb-127-auth-token", clock, loop, log);
  RestClient rest(connection, session);
  auto settle = [&] {
    for (int i = 0; i < 100; ++i) {
      loop.advance(0);
      if (dispatcher.runPending() == 0) break;
    }
  };

  session.verifyCode("sam@example.com", "123456", [](std::string) {});
  settle();
  if (!session.session()) return 0;
  const std::string uid = session.session()->userId();
  const std::string key = deviceCopyKey(uid);
  if (!parts[0].empty())
    userStore.put(key, parts[0]);
  else
    userStore.remove(key);

  {
    AccountStore store(uid, {.api = rest,
                             .userStore = userStore,
                             .machineStore = machineStore,
                             .clock = clock,
                             .loop = loop,
                             .log = log,
                             .askYesNo = [](const std::string&,
                                            std::function<void(bool)> answer) { answer(true); },
                             .timeZone = "Europe/Berlin",
                             .accountMoved = {},
                             .copyProblem = {}});
    std::optional<StartResult> started;
    store.start([&](StartResult r) { started = std::move(r); });
    settle();
    if (started && started->ok) {
      if (!started->state.is_object()) fail("the start handed over", started->state.dump());
      sm::sim::BlankShell shell;
      sm::sim::BlankScreens screens;
      sm::Engine engine(
          started->state,
          sm::EngineDeps{clock, loop, text, screens, shell,
                         sm::EngineHooks{[&](const sm::AppState& s) { store.save(s); }}, 1});
      // The first push, a retry if it failed, and the window coming back.
      for (sm::Millis step : {kPushDelay, kPushRetry}) {
        loop.advance(step);
        settle();
      }
      store.changedElsewhere(engine.S(), [](bool) {});
      settle();
      sm::toJson(engine.S()).dump();
    }
  }
  if (auto copy = userStore.get(key); copy && parts[0] != *copy) {
    Json written = Json::parse(*copy, nullptr, false);
    if (!written.is_object() || !written.contains("_dirty") || !written["_dirty"].is_boolean())
      fail("the device copy written", *copy);
  }
  userStore.remove(key);
  return 0;
}
