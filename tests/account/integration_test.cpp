// The account code against the local stand-in: sign-in by a code from its
// development outbox, pushes landing in the tables, a backend that drops out
// mid-push, a second device, and two users on one machine.

#include <gtest/gtest.h>

#include "account/account_store.h"
#include "account/auth_session.h"
#include "account/backend_client.h"
#include "account/curl_transport.h"
#include "account/device_store.h"
#include "account_support.h"
#include "fault_proxy.h"
#include "memory_vault.h"
#include "pump_loop.h"
#include "standin.h"

namespace sm::account::test {
namespace {

using sm::test::MemoryVault;

// One installation's backend objects: connection, session, REST.
struct Client {
  // Members are built in declaration order: auth, session and rest are made from the connection
  // and session, so that order must stay. The vault key comes from the URL, so two Clients on one
  // URL and one vault share a stored session.
  Client(const std::string& url, const std::string& key, HttpTransport& transport, PumpLoop& loop,
         Logger& log, MemoryVault& vault)
      : connection({{url, key, "http://127.0.0.1/app"}, checkAddress(url)}, transport, loop),
        auth(connection),
        vault(vault),
        session(auth, vault, sessionKey(url), loop, loop, log),
        rest(connection, session) {}
  BackendConnection connection;
  HttpAuthClient auth;
  MemoryVault& vault;  // the device's, outliving each run
  // The loop fills two of the session's parameters, being clock, event loop and dispatcher at
  // once.
  AuthSession session;
  RestClient rest;
};

// Each test gets a fresh loop, transport, log, vaults and temporary directory, while the backend
// is shared through sharedStandin(); without one every test is skipped.
class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = sharedStandin();
    if (!s) GTEST_SKIP() << "no stand-in (SHELF_MATES_STANDIN_ENV)";
    standin = *s;
  }

  // vaults[vaultName] makes an empty vault on first use and returns the same one later, so one
  // name plays one device across runs; std::map keeps the reference valid as other vaults are
  // added.
  std::unique_ptr<Client> connect(const std::string& url, const std::string& vaultName = "vault") {
    return std::make_unique<Client>(url, standin.key, transport, loop, log, vaults[vaultName]);
  }

  std::string signIn(Client& c, const std::string& email) {
    return signInByCode(c.session, standin, email, transport, loop);
  }

  // Each store sees only its user's part of the device plus the shared machine part; the zone is
  // fixed, and the settings test checks it in the timezone column.
  std::unique_ptr<AccountStore> makeStore(Client& c, DeviceStore& device, const std::string& uid) {
    return std::make_unique<AccountStore>(
        uid, AccountStoreDeps{c.rest, device.user(uid), device.machine(), loop, loop, log, nullptr,
                              "Europe/Berlin", /*startGrace=*/0});
  }

  // EXPECT rather than ASSERT lets a failed or timed-out start still return a state, normalised
  // from an empty object, so the caller carries on.
  AppState startStore(AccountStore& store) {
    std::optional<StartResult> r;
    store.start([&](StartResult x) { r = x; });
    EXPECT_TRUE(loop.runUntil([&] { return r.has_value(); }));
    EXPECT_TRUE(r && r->ok) << (r ? r->error : "timeout");
    return normaliseState(r ? r->state : Json::object(), loop.now());
  }

  // Synced means no push scheduled and none in flight at the same moment, waited for up to 30 s.
  void waitSynced(AccountStore& store) {
    EXPECT_TRUE(loop.runUntil([&] { return !store.pushScheduled() && !store.pushing(); }, 30000));
  }

  // Rows are filtered by user_id = uid; on an error or timeout the failure is recorded and an
  // empty list comes back.
  std::vector<Json> select(Client& c, const std::string& table, const std::string& uid) {
    std::optional<ApiResult> r;
    c.rest.select(table, "*", {{"user_id", "eq", {uid}}}, [&](ApiResult x) { r = x; });
    EXPECT_TRUE(loop.runUntil([&] { return r.has_value(); }));
    EXPECT_TRUE(r && r->ok()) << (r ? r->error : "timeout");
    std::vector<Json> rows;
    if (r && r->body.is_array())
      for (const auto& row : r->body) rows.push_back(row);
    return rows;
  }

  // The account's synced part equals the device copy's.
  void expectAccountEqualsDevice(Client& c, DeviceStore& device, const std::string& uid) {
    // The reader sits on an empty throwaway DeviceStore, so what loadRows returns comes from the
    // account and not from the device copy being compared.
    TempDir elsewhere;
    DeviceStore other(elsewhere.path());
    auto reader = makeStore(c, other, uid);
    std::optional<AccountRows> rows;
    reader->loadRows([&](std::optional<AccountRows> r, std::string) { rows = r; });
    ASSERT_TRUE(loop.runUntil([&] { return rows.has_value(); }));
    expectAccountEquals(*rows, deviceCopy(device, uid), loop.now());
  }

  Standin standin;
  TempDir dir;
  std::map<std::string, MemoryVault> vaults;  // by device
  PumpLoop loop;
  RecordingLogger log;
  CurlTransport transport{loop};  // destroyed first: no answer outlives the loop
};

// Restoring an empty vault reports one "none"; signing in reports the email; a second run on the
// same vault restores the same user; a sign-out from the first run then kills the second run's
// session as well.
TEST_F(StandinTest, SignInByCodeKeepsTheSessionUntilSignOutEverywhere) {
  auto first = connect(standin.url);
  std::vector<std::string> reports;
  first->session.listen([&](const Session* s) { reports.push_back(s ? s->email() : "none"); });
  first->session.restore();
  ASSERT_TRUE(loop.runUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports, std::vector<std::string>{"none"});

  const std::string email = uniqueEmail("signin");
  std::string uid = signIn(*first, email);
  EXPECT_TRUE(isAccountId(uid)) << uid;
  EXPECT_EQ(reports.back(), email);

  // The next run finds the session on the device.
  ASSERT_TRUE(loop.runUntil([&] { return first->vault.items.count(sessionKey(standin.url)) > 0; }));
  // The default vault name gives the second run the first run's vault, holding the session written
  // above.
  auto second = connect(standin.url);
  std::optional<std::string> restored;
  second->session.listen([&](const Session* s) { restored = s ? s->userId() : "none"; });
  second->session.restore();
  ASSERT_TRUE(loop.runUntil([&] { return restored.has_value(); }));
  EXPECT_EQ(*restored, uid);

  bool signedOut = false;
  first->session.signOut([&] { signedOut = true; });
  ASSERT_TRUE(loop.runUntil([&] { return signedOut; }));
  EXPECT_EQ(reports.back(), "none");

  // Scope global: the other run's refresh token is dead too.
  std::optional<std::string> error;
  // Asking for a token with the current one ends in an error for this run; the test expects the
  // session dropped and its listener told "none".
  second->session.accessToken(second->session.session()->accessToken,
                              [&](std::string, std::string e) { error = e; });
  ASSERT_TRUE(loop.runUntil([&] { return error.has_value(); }));
  EXPECT_FALSE(second->session.session());
  EXPECT_EQ(*restored, "none");
}

// The first save and sync push the starting state, the second only the changed target; the row
// must then hold 17 and the zone from makeStore, and the device copy must be clean.
TEST_F(StandinTest, AChangedTargetLandsInTheSettingsTable) {
  auto c = connect(standin.url);
  std::string uid = signIn(*c, uniqueEmail("target"));
  DeviceStore device(dir.path() / "data");
  auto store = makeStore(*c, device, uid);
  AppState s = startStore(*store);
  store->save(s);
  waitSynced(*store);
  s.target = 17;
  store->save(s);
  waitSynced(*store);
  auto rows = select(*c, "settings", uid);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["streak_target"], 17);
  EXPECT_EQ(rows[0]["timezone"], "Europe/Berlin");
  EXPECT_EQ(deviceCopy(device, uid)["_dirty"], false);
}

// A proxy between client and backend: after a clean first sync, a change of target, today's water
// tally (3 done, 1 skipped) and a memo is pushed into held requests, which are then dropped.
TEST_F(StandinTest, ABackendThatDropsOutMidPushLosesNothing) {
  FaultProxy proxy(portOf(standin.url));
  auto c = connect(proxy.url());
  std::string uid = signIn(*c, uniqueEmail("flaky"));
  DeviceStore device(dir.path() / "data");
  auto store = makeStore(*c, device, uid);
  AppState s = startStore(*store);
  store->save(s);
  waitSynced(*store);

  std::string today = dayKey(localDate(loop.now()));
  s.target = 12;
  s.days[today]["water"] = {3, 1};
  s.memos.push_back(normaliseMemo({{"id", "m1"}, {"text", "Water the plants"}}, loop.now()));
  proxy.setRule([](const FaultProxy::Seen&) { return FaultProxy::hang(); });
  // Counting from here makes the wait below see a request of this push, not one from the first
  // sync.
  std::size_t before = proxy.seen().size();
  store->save(s);
  ASSERT_TRUE(loop.runUntil([&] { return store->pushing() && proxy.seen().size() > before; }));
  // Gone: the held requests and every one after them closed unanswered.
  proxy.setRule([](const FaultProxy::Seen&) { return FaultProxy::drop(); });
  ASSERT_TRUE(loop.runUntil([&] { return !store->pushing(); }));
  // A failed push must log kPushWarning last and leave the device copy marked dirty, so the change
  // is still waiting to go.
  ASSERT_FALSE(log.warnings.empty());
  EXPECT_EQ(log.warnings.back().first, kPushWarning);
  EXPECT_EQ(deviceCopy(device, uid)["_dirty"], true);

  // Back again; the next change brings the retry forward.
  proxy.setRule(nullptr);
  s.streak.best = 2;
  store->save(s);
  // With the proxy passing again, the new save's push must carry the earlier change too: the copy
  // turns clean and the account matches the device, memo included.
  ASSERT_TRUE(loop.runUntil([&] { return deviceCopy(device, uid)["_dirty"] == false; }, 30000));
  expectAccountEqualsDevice(*c, device, uid);
  EXPECT_EQ(select(*c, "memos", uid).size(), 1u);
}

// Two device stores share one session: each sees no change elsewhere right after its own sync, and
// the laptop sees the desktop's target 23 both through changedElsewhere and after a fresh start.
TEST_F(StandinTest, AnotherDevicesChangeIsSeenWhenThePageReturns) {
  auto c = connect(standin.url);
  std::string uid = signIn(*c, uniqueEmail("twodevices"));
  DeviceStore laptop(dir.path() / "laptop"), desktop(dir.path() / "desktop");
  auto here = makeStore(*c, laptop, uid);
  AppState s = startStore(*here);
  here->save(s);
  waitSynced(*here);

  auto ask = [&](AccountStore& store, const AppState& state) {
    std::optional<bool> answer;
    store.changedElsewhere(state, [&](bool v) { answer = v; });
    EXPECT_TRUE(loop.runUntil([&] { return answer.has_value(); }));
    return answer.value_or(false);
  };
  EXPECT_FALSE(ask(*here, s));

  auto there = makeStore(*c, desktop, uid);
  AppState t = startStore(*there);
  t.target = 23;
  there->save(t);
  waitSynced(*there);

  EXPECT_TRUE(ask(*here, s));
  EXPECT_FALSE(ask(*there, t));
  // After the reload this device starts from the account.
  auto reloaded = makeStore(*c, laptop, uid);
  EXPECT_EQ(startStore(*reloaded).target, 23);
}

// Device B starts while the network is down; device A changes the target
// meanwhile; B may change it too, before or after A, and adds a memo. Once B
// is back, the later target wins, B's memo is kept, and an untouched B never
// writes its old target back.
TEST_F(StandinTest, ADeviceStartedOfflineMergesWithChangesMadeElsewhere) {
  // For each case: 42 is A's target and 15 B's. B editing before A loses to A's later edit, B
  // editing after A wins, and an untouched B keeps A's 42.
  enum class BTarget { Untouched, BeforeA, AfterA };
  struct Case {
    const char* name;
    BTarget b;
    int expected;
  };
  for (const Case& c :
       {Case{.name = "B changes nothing", .b = BTarget::Untouched, .expected = 42},
        Case{.name = "B changes the target before A", .b = BTarget::BeforeA, .expected = 42},
        Case{.name = "B changes the target after A", .b = BTarget::AfterA, .expected = 15}}) {
    SCOPED_TRACE(c.name);
    // Every case gets its own proxy, vault names, user and device directories, named by the case,
    // so no state leaks between them.
    FaultProxy network(portOf(standin.url));
    auto laptop = connect(network.url(), std::string("vault-b-") + c.name);
    std::string uid = signIn(*laptop, uniqueEmail("merge"));
    DeviceStore bDevice(dir.path() / (std::string("b-") + c.name));
    {
      // B first syncs online, so its device copy starts clean and equal to the account; the store
      // is gone at the end of the block.
      auto synced = makeStore(*laptop, bDevice, uid);
      AppState s = startStore(*synced);
      synced->save(s);
      waitSynced(*synced);
    }

    // B starts offline: its copy is used and stays clean.
    network.setRule([](const FaultProxy::Seen&) { return FaultProxy::drop(); });
    // With every request dropped, the start is still expected to succeed from the device copy and
    // report offline.
    auto b = makeStore(*laptop, bDevice, uid);
    AppState bs = startStore(*b);
    EXPECT_TRUE(b->offline());
    b->save(bs);
    EXPECT_EQ(deviceCopy(bDevice, uid)["_dirty"], false) << "nothing changed on B yet";
    auto changeOnB = [&] {
      bs.target = 15;
      bs.memos.push_back(normaliseMemo({{"id", "from-b"}, {"text", "Stretch"}}, loop.now()));
      b->save(bs);
      EXPECT_EQ(deviceCopy(bDevice, uid)["_dirty"], true);
      // The 20 ms pause keeps B's edit time apart from A's, since the later stamp decides.
      loop.runFor(20);
    };
    if (c.b == BTarget::BeforeA) changeOnB();

    // A, online with the same account, sets the target to 42.
    auto desktop = connect(standin.url, std::string("vault-a-") + c.name);
    // A reuses B's signed-in session, copied into its own vault under the key for the direct URL,
    // so it is the same user without a second sign-in.
    desktop->vault.store(sessionKey(standin.url), laptop->session.session()->toJson().dump());
    desktop->session.restore();
    ASSERT_TRUE(loop.runUntil([&] { return desktop->session.session() != nullptr; }));
    DeviceStore aDevice(dir.path() / (std::string("a-") + c.name));
    {
      auto a = makeStore(*desktop, aDevice, uid);
      AppState as = startStore(*a);
      as.target = 42;
      a->save(as);
      waitSynced(*a);
    }
    // Waits again so that an edit made by B after this point is stamped later than A's.
    loop.runFor(20);
    if (c.b == BTarget::AfterA) changeOnB();
    if (c.b == BTarget::Untouched) b->save(bs);

    // B is back (pushing at once rather than at its next retry).
    network.setRule(nullptr);
    b->push(bs);
    // The wait ends on either outcome: B back online, or B finding the account moved, which is
    // handled by starting a new store.
    ASSERT_TRUE(loop.runUntil([&] { return !b->offline() || b->accountMoved(); }, 30000));
    if (b->accountMoved()) {
      // The session starts again, now with the account.
      b.reset();
      b = makeStore(*laptop, bDevice, uid);
      bs = startStore(*b);
      b->save(bs);
    }
    waitSynced(*b);
    EXPECT_EQ(bs.target, c.expected);
    auto settings = select(*desktop, "settings", uid);
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0]["streak_target"], c.expected);
    auto memos = select(*desktop, "memos", uid);
    // B's memo exists only when B made its change; an untouched B adds none.
    EXPECT_EQ(memos.size(), c.b == BTarget::Untouched ? 0u : 1u);
    expectAccountEqualsDevice(*desktop, bDevice, uid);
  }
}

// Both users share one DeviceStore but have their own vaults; Bob must start from defaults (target
// 10, no memos), and Alice's device copy must be found only under her own user.
TEST_F(StandinTest, TwoUsersOnOneMachineNeverSeeEachOthersData) {
  DeviceStore device(dir.path() / "data");
  auto alice = connect(standin.url, "vault-a");
  std::string a = signIn(*alice, uniqueEmail("alice"));
  auto aliceStore = makeStore(*alice, device, a);
  AppState sa = startStore(*aliceStore);
  sa.target = 31;
  sa.memos.push_back(normaliseMemo({{"id", "secret"}, {"text", "Alice's memo"}}, loop.now()));
  aliceStore->save(sa);
  waitSynced(*aliceStore);

  auto bob = connect(standin.url, "vault-b");
  std::string b = signIn(*bob, uniqueEmail("bob"));
  ASSERT_NE(a, b);
  auto bobStore = makeStore(*bob, device, b);
  AppState sb = startStore(*bobStore);
  EXPECT_EQ(sb.target, 10);
  EXPECT_TRUE(sb.memos.empty());
  EXPECT_FALSE(device.user(b).get(deviceCopyKey(a)));
  EXPECT_NE(device.user(a).get(deviceCopyKey(a)), std::nullopt);

  // Row security on the backend: Bob's token reads none of Alice's rows and
  // cannot write in her name.
  EXPECT_TRUE(select(*bob, "memos", a).empty());
  EXPECT_TRUE(select(*bob, "settings", a).empty());
  // Bob's token is used to write a settings row in Alice's name; the write must fail and Alice's
  // target stay 31.
  std::optional<ApiResult> write;
  bob->rest.upsert("settings", {{"user_id", a}, {"streak_target", 3}},
                   [&](ApiResult r) { write = r; });
  ASSERT_TRUE(loop.runUntil([&] { return write.has_value(); }));
  EXPECT_FALSE(write->ok());
  EXPECT_EQ(select(*alice, "settings", a).at(0)["streak_target"], 31);
}

}  // namespace
}  // namespace sm::account::test
