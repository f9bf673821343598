// The account code against a backend that misbehaves: the stand-in behind a
// proxy that answers errors, refuses a token as expired or hangs, and a
// stand-in of the test's own that is killed and restarted in the middle of
// a push. Whatever happens, nothing saved on the device is lost and the
// account ends equal to the device copy.
//
// The real HTTP client, session and store run here; their timers run on a
// fake clock the test moves (the push delay and the 15 s retry come at once),
// the network on real time.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "account/account_store.h"
#include "account/answer_limits.h"
#include "account/auth_session.h"
#include "account/backend_client.h"
#include "account/curl_transport.h"
#include "account/device_store.h"
#include "account_support.h"
#include "engine/local_time.h"
#include "fault_proxy.h"
#include "memory_vault.h"
#include "pump_loop.h"
#include "sim/fake_time.h"
#include "standin.h"

namespace sm::account::test {
namespace {

using sm::test::MemoryVault;

// One installation talking to `url`, plus a second connection straight to
// the stand-in for the test's own look at the account.
class Installation {
 public:
  Installation(const Standin& standin, const std::string& url, PumpLoop& pump, const Clock& clock,
               EventLoop& timers, Logger& log, HttpTransport& transport)
      : connection({{url, standin.key, "http://127.0.0.1/app"}, checkAddress(url)}, transport,
                   pump),
        direct({{standin.url, standin.key, "http://127.0.0.1/app"}, checkAddress(standin.url)},
               transport, pump),
        auth(connection),
        session(auth, vault, sessionKey(url), clock, timers, log),
        rest(connection, session),
        directRest(direct, session) {}

  BackendConnection connection, direct;
  HttpAuthClient auth;
  MemoryVault vault;
  AuthSession session;
  RestClient rest, directRest;
};

class BackendFaultTest : public ::testing::Test {
 protected:
  // Real time for the network, the fake clock's for timers.
  bool pumpUntil(const std::function<bool()>& done, Millis timeoutMs = 20000) {
    return pump.runUntil(done, timeoutMs);
  }
  void fire(Millis ms) { timers.advance(ms); }

  std::unique_ptr<Installation> install(const Standin& standin, const std::string& url) {
    return std::make_unique<Installation>(standin, url, pump, clock, timers, log, transport);
  }

  std::string signIn(const Standin& standin, Installation& c, const std::string& email) {
    return signInByCode(c.session, standin, email, transport, pump);
  }

  std::unique_ptr<AccountStore> makeStore(RestApi& api, DeviceStore& device,
                                          const std::string& uid) {
    return std::make_unique<AccountStore>(
        uid, AccountStoreDeps{api, device.user(uid), device.machine(), clock, timers, log, nullptr,
                              "Europe/Berlin", /*startGrace=*/0});
  }

  std::optional<StartResult> start(AccountStore& store) {
    std::optional<StartResult> r;
    store.start([&](StartResult x) { r = x; });
    EXPECT_TRUE(pumpUntil([&] { return r.has_value(); }));
    return r;
  }

  // Started, with its first save pushed: the baseline the faults start from.
  AppState running(AccountStore& store) {
    auto r = start(store);
    EXPECT_TRUE(r && r->ok) << (r ? r->error : "no answer");
    AppState s = normaliseState(r && r->ok ? r->state : Json::object(), clock.now());
    store.save(s);
    pushed(store);
    return s;
  }

  // Fires the waiting push and waits for it and any it leads to.
  void pushed(AccountStore& store, Millis after = kPushDelay) {
    fire(after);
    EXPECT_TRUE(pumpUntil([&] { return !store.pushing(); }));
  }

  // Changes in every table the store writes.
  void change(AppState& s) {
    const std::string today = dayKey(localDate(clock.now()));
    s.target += 1;
    s.days[today]["water"] = {s.target, 1};
    s.hit[today] = 1;
    s.streak = {4, 9, today};
    s.memos.push_back(normaliseMemo(
        {{"id", "m" + std::to_string(s.memos.size())}, {"text", "Water the plants"}}, clock.now()));
  }

  // The synced part of the account, read past any proxy, equals the copy's.
  void expectAccountEqualsDevice(Installation& c, DeviceStore& device, const std::string& uid) {
    TempDir elsewhere;
    DeviceStore other(elsewhere.path());
    auto reader = makeStore(c.directRest, other, uid);
    std::optional<AccountRows> rows;
    std::string error;
    reader->loadRows([&](std::optional<AccountRows> r, std::string e) {
      rows = r ? r : AccountRows{};
      error = e;
    });
    ASSERT_TRUE(pumpUntil([&] { return rows.has_value(); }));
    ASSERT_EQ(error, "");
    expectAccountEquals(*rows, deviceCopy(device, uid), clock.now());
  }

  TempDir dir;
  RecordingLogger log;
  PumpLoop pump;
  sim::FakeClock clock{pump.now()};
  sim::FakeLoop timers{clock};
  CurlTransport transport{pump};  // destroyed first: no answer outlives the loop
};

// ---------------------------------------------------------------- through the proxy

class ProxiedBackendTest : public BackendFaultTest {
 protected:
  void SetUp() override {
    auto s = sharedStandin();
    if (!s) GTEST_SKIP() << "no stand-in (SHELF_MATES_STANDIN_ENV)";
    standin = *s;
    proxy = std::make_unique<FaultProxy>(portOf(standin.url));
    c = install(standin, proxy->url());
    uid = signIn(standin, *c, uniqueEmail("faults"));
    ASSERT_TRUE(isAccountId(uid));
  }

  // A token is signed with its issue time in whole seconds, so one refreshed
  // within the second it was issued comes back the same.
  void waitPastIssue() {
    const Session* now = c->session.session();
    const long long issued = now->expiresAt - now->expiresIn;
    ASSERT_TRUE(pumpUntil([&] { return pump.now() / 1000 > issued; }, 3000));
  }

  static bool isWrite(const FaultProxy::Seen& r, const std::string& table) {
    return r.method == "POST" && r.target == "/rest/v1/" + table;
  }

  Standin standin;
  std::unique_ptr<FaultProxy> proxy;
  std::unique_ptr<Installation> c;
  std::string uid;
};

TEST_F(ProxiedBackendTest, ServerErrorsKeepTheCopyDirtyUntilTheRetryLands) {
  struct Case {
    int status;
    std::string body;
    std::string logged;  // the warning's detail
  } cases[] = {
      {.status = 500,
       .body = R"({"code":"XX000","details":null,"hint":null,"message":"internal error"})",
       .logged = "internal error"},
      {.status = 502,
       .body = "<html><body><h1>502 Bad Gateway</h1></body></html>",
       .logged = "HTTP 502"},
      {.status = 503, .body = "", .logged = "HTTP 503"},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.status);
    DeviceStore device(dir.path() / std::to_string(++n));
    auto store = makeStore(c->rest, device, uid);
    AppState s = running(*store);
    proxy->setRule([&](const FaultProxy::Seen& r) {
      return isWrite(r, "rpc/add_tallies") ? FaultProxy::answer(k.status, k.body)
                                           : FaultProxy::pass();
    });
    change(s);
    store->save(s);
    pushed(*store);
    ASSERT_FALSE(log.warnings.empty());
    EXPECT_EQ(log.warnings.back(), std::make_pair(std::string(kPushWarning), k.logged));
    EXPECT_EQ(deviceCopy(device, uid)["_dirty"], true);
    EXPECT_TRUE(store->pushScheduled());

    proxy->setRule(nullptr);
    pushed(*store, kPushRetry);
    EXPECT_FALSE(store->pushScheduled());
    EXPECT_EQ(deviceCopy(device, uid)["_dirty"], false);
    expectAccountEqualsDevice(*c, device, uid);
  }
}

const char* kExpired = R"({"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})";

TEST_F(ProxiedBackendTest, AnExpiredTokenIsRefreshedOnceAndEveryRequestSentAgain) {
  DeviceStore device(dir.path());
  auto store = makeStore(c->rest, device, uid);
  AppState s = running(*store);
  const std::string stale = c->session.session()->accessToken;
  waitPastIssue();
  proxy->setRule([&](const FaultProxy::Seen& r) {
    return r.target.rfind("/rest/v1/", 0) == 0 && r.bearer == stale
               ? FaultProxy::answer(401, kExpired)
               : FaultProxy::pass();
  });
  std::size_t before = proxy->seen().size();
  change(s);
  store->save(s);
  pushed(*store);

  EXPECT_TRUE(log.warnings.empty());
  EXPECT_EQ(deviceCopy(device, uid)["_dirty"], false);
  ASSERT_TRUE(c->session.session());
  EXPECT_NE(c->session.session()->accessToken, stale);
  // The push's requests all met the refusal together; one refresh served
  // them all, and each was sent once more with the new token.
  int refreshes = 0, refused = 0, resent = 0;
  auto seen = proxy->seen();
  for (std::size_t i = before; i < seen.size(); ++i) {
    if (seen[i].target.rfind("/auth/v1/token", 0) == 0) ++refreshes;
    if (seen[i].target.rfind("/rest/v1/", 0) == 0) ++(seen[i].bearer == stale ? refused : resent);
  }
  EXPECT_EQ(refreshes, 1);
  EXPECT_GE(refused, 4);
  EXPECT_EQ(resent, refused);
  expectAccountEqualsDevice(*c, device, uid);
}

TEST_F(ProxiedBackendTest, ARefusedRefreshSignsOutAndTheNextSignInSendsTheChange) {
  DeviceStore device(dir.path());
  auto store = makeStore(c->rest, device, uid);
  AppState s = running(*store);
  const std::string stale = c->session.session()->accessToken;
  const Json kept = c->session.session()->toJson();
  proxy->setRule([&](const FaultProxy::Seen& r) {
    if (r.target.rfind("/auth/v1/token", 0) == 0)
      return FaultProxy::answer(
          400, R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token: )"
               R"(Refresh Token Not Found"})");
    return r.bearer == stale ? FaultProxy::answer(401, kExpired) : FaultProxy::pass();
  });
  change(s);
  store->save(s);
  pushed(*store);
  EXPECT_FALSE(c->session.session()) << "signed out";
  ASSERT_FALSE(log.warnings.empty());
  EXPECT_EQ(log.warnings.back().first, kPushWarning);
  Json copy = deviceCopy(device, uid);
  EXPECT_EQ(copy["_dirty"], true);
  EXPECT_EQ(copy["target"], s.target);

  // Signed in again (here with the session the refusal never reached the
  // service with): the copy's change wins over the account and is sent.
  store.reset();
  proxy->setRule(nullptr);
  auto again = install(standin, proxy->url());
  again->vault.store(sessionKey(proxy->url()), kept.dump());
  again->session.restore();
  ASSERT_TRUE(again->session.session());
  auto restarted = makeStore(again->rest, device, uid);
  AppState t = running(*restarted);
  EXPECT_EQ(t.target, s.target);
  EXPECT_EQ(t.memos.size(), s.memos.size());
  EXPECT_EQ(deviceCopy(device, uid)["_dirty"], false);
  expectAccountEqualsDevice(*again, device, uid);
}

// A backend that refuses every REST request: with a token that is refused
// even right after a successful refresh, the session ends (the gate) instead
// of looping refresh → request → 401; with server errors, each failed push
// waits longer than the last. Prints the request rates.
TEST_F(ProxiedBackendTest, ARefusingBackendIsNotHammered) {
  DeviceStore device(dir.path());
  auto store = makeStore(c->rest, device, uid);
  AppState s = running(*store);

  // 503 on every write for ten minutes of timers: the push backs off.
  proxy->setRule([&](const FaultProxy::Seen& r) {
    return r.target.rfind("/rest/", 0) == 0 ? FaultProxy::answer(503, "") : FaultProxy::pass();
  });
  std::size_t before = proxy->seen().size();
  change(s);
  store->save(s);
  pushed(*store);
  std::vector<Millis> retries;
  Millis elapsed = kPushDelay;
  while (elapsed < 600000) {
    fire(1000);
    elapsed += 1000;
    std::size_t seen = proxy->seen().size();
    ASSERT_TRUE(pumpUntil([&] { return !store->pushing(); }));
    if (proxy->seen().size() != seen) retries.push_back(elapsed);
  }
  const std::size_t failing = proxy->seen().size() - before;
  std::printf("503 for 10 min: %zu requests in %zu pushes, retries at", failing,
              retries.size() + 1);
  for (Millis t : retries) std::printf(" %llds", static_cast<long long>(t / 1000));
  std::printf("\n");
  ASSERT_GE(retries.size(), 3u);
  EXPECT_LE(retries.size(), 7u) << "a fixed 15 s retry would make 39";
  for (std::size_t i = 2; i < retries.size(); ++i)
    EXPECT_GT(retries[i] - retries[i - 1], retries[i - 1] - retries[i - 2]) << "each wait longer";

  // 401 for every REST request, even with a fresh token.
  proxy->setRule([&](const FaultProxy::Seen& r) {
    return r.target.rfind("/rest/", 0) == 0 ? FaultProxy::answer(401, kExpired)
                                            : FaultProxy::pass();
  });
  waitPastIssue();
  before = proxy->seen().size();
  const Millis started = pump.now();
  store->push(s);
  ASSERT_TRUE(pumpUntil([&] { return !c->session.session(); }, 5000)) << "back to the gate";
  pump.runFor(2000);
  const std::size_t refused = proxy->seen().size() - before;
  std::printf("401 after refresh: %zu requests in %lld ms, then none\n", refused,
              static_cast<long long>(pump.now() - started));
  EXPECT_TRUE(c->session.refusedByService());
  // The push's five writes, one refresh, the five sent once more; no loop.
  EXPECT_LE(refused, 11u);
  fire(kPushRetryMax);
  pump.runFor(200);
  EXPECT_EQ(proxy->seen().size() - before, refused) << "no session, no requests";
}

// Answers no account could give: nested far too deep, or far too large. They
// fail the request with a clear error and cost neither the stack nor the
// memory; a large but plausible answer is still read.
TEST_F(ProxiedBackendTest, AnswersTooDeepOrTooLargeAreRefused) {
  auto rowsOf = [](std::size_t bytes) {
    std::string body = "[";
    const std::string row = R"({"id":"m","text":")" + std::string(1000, 'x') + R"("},)";
    while (body.size() + row.size() < bytes) body += row;
    if (body.back() == ',')
      body.back() = ']';
    else
      body += ']';
    return body;
  };
  struct Case {
    const char* name;
    std::string body;
    std::string error;  // empty: read
  } cases[] = {
      {.name = "nested 50,000 deep",
       .body = std::string(50000, '[') + std::string(50000, ']'),
       .error = kAnswerTooDeep},
      {.name = "nested 65 deep",
       .body = std::string(65, '[') + std::string(65, ']'),
       .error = kAnswerTooDeep},
      {.name = "5 MiB", .body = rowsOf(5u << 20), .error = kAnswerTooLarge},
      {.name = "just under 4 MiB", .body = rowsOf(kMaxAnswerBytes - 1), .error = ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    proxy->setRule([&](const FaultProxy::Seen& r) {
      return r.target.rfind("/rest/v1/memos", 0) == 0 ? FaultProxy::answer(200, k.body)
                                                      : FaultProxy::pass();
    });
    std::optional<ApiResult> got;
    c->rest.select("memos", "*", {}, [&](ApiResult r) { got = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->error, k.error);
    if (k.error.empty()) {
      EXPECT_GT(got->body.size(), 4000u);
    }
  }
  std::printf("largest answer read: %zu bytes\n", kMaxAnswerBytes);
}

TEST_F(ProxiedBackendTest, AHangingBackendTimesOutAndNothingIsLost) {
  DeviceStore device(dir.path());
  auto store = makeStore(c->rest, device, uid);
  AppState s = running(*store);
  c->connection.setTimeout(300);
  proxy->setRule([](const FaultProxy::Seen&) { return FaultProxy::hang(); });

  change(s);
  store->save(s);
  pushed(*store);
  ASSERT_FALSE(log.warnings.empty());
  EXPECT_EQ(log.warnings.back().first, kPushWarning);
  EXPECT_NE(log.warnings.back().second.find("imed out"), std::string::npos)
      << log.warnings.back().second;
  EXPECT_EQ(deviceCopy(device, uid)["_dirty"], true);

  // Starting while it hangs: from the device copy, or not at all without one.
  auto offline = makeStore(c->rest, device, uid);
  auto r = start(*offline);
  ASSERT_TRUE(r && r->ok);
  EXPECT_EQ(log.warnings.back().first, kOfflineWarning);
  EXPECT_EQ(normaliseState(r->state, clock.now()).target, s.target);
  TempDir empty;
  DeviceStore fresh(empty.path());
  auto nothing = makeStore(c->rest, fresh, uid);
  r = start(*nothing);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  EXPECT_FALSE(r->error.empty());
  offline.reset();
  nothing.reset();

  c->connection.setTimeout(kRequestTimeout);
  proxy->setRule(nullptr);
  pushed(*store, kPushRetry);
  EXPECT_EQ(deviceCopy(device, uid)["_dirty"], false);
  expectAccountEqualsDevice(*c, device, uid);
}

// ---------------------------------------------------------------- killed and restarted

// A stand-in of this test's own (the shared one must stay up for the others),
// on ports it keeps across a restart, with its data kept in between.
class OwnStandinTest : public BackendFaultTest {
 protected:
  void SetUp() override {
    script_ = STANDIN_SCRIPT;
    setenv("SHELF_MATES_GATEWAY", STANDIN_GATEWAY, 1);
    instance_ = dir.path() / "standin";
    setenv("SHELF_MATES_STANDIN_DIR", instance_.c_str(), 1);
    setenv("SHELF_MATES_STANDIN_PORT", std::to_string(freePort()).c_str(), 1);
    setenv("SHELF_MATES_STANDIN_DB_PORT", std::to_string(freePort()).c_str(), 1);
    std::istringstream out(run("start --dev"));
    standin = parseStandin(out);
    ASSERT_FALSE(standin.url.empty()) << "the stand-in did not start";
  }
  void TearDown() override {
    if (!instance_.empty()) run("stop --test '" + instance_.string() + "'");
  }

  // Runs the stand-in script; its standard output.
  std::string run(const std::string& args) {
    std::string out;
    FILE* p = ::popen(("'" + script_ + "' " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
  }

  pid_t gatewayPid() {
    std::ifstream in(instance_ / "run" / "gateway.pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

  static int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }

  std::string script_;
  std::filesystem::path instance_;
  Standin standin;
};

TEST_F(OwnStandinTest, ABackendKilledAndRestartedMidPushLosesNothing) {
  auto c = install(standin, standin.url);
  std::string uid = signIn(standin, *c, uniqueEmail("restart"));
  ASSERT_TRUE(isAccountId(uid));
  DeviceStore device(dir.path() / "data");
  auto store = makeStore(c->rest, device, uid);
  AppState s = running(*store);

  // Frozen first, so the push's requests are taken in and then cut off.
  pid_t gateway = gatewayPid();
  ASSERT_GT(gateway, 0);
  ASSERT_EQ(::kill(gateway, SIGSTOP), 0);
  change(s);
  store->save(s);
  fire(kPushDelay);
  pump.runFor(300);
  EXPECT_TRUE(store->pushing());
  ::kill(gateway, SIGKILL);
  ASSERT_TRUE(pumpUntil([&] { return !store->pushing(); }));
  ASSERT_FALSE(log.warnings.empty());
  EXPECT_EQ(log.warnings.back().first, kPushWarning);
  EXPECT_EQ(deviceCopy(device, uid)["_dirty"], true);

  run("stop");
  std::istringstream out(run("start --dev"));
  ASSERT_EQ(parseStandin(out).url, standin.url);
  pushed(*store, kPushRetry);
  EXPECT_FALSE(store->pushScheduled());
  EXPECT_EQ(deviceCopy(device, uid)["_dirty"], false);
  expectAccountEqualsDevice(*c, device, uid);
}

}  // namespace
}  // namespace sm::account::test
