// Two devices of one account, both running, against the local stand-in (its
// PostgreSQL, schema and gateway): each device has its own network (a proxy
// that can drop or lose answers), its own clock and its own device store,
// and starts its session again when its store says the account moved, as
// the program does. Every case ends with both devices holding the same and
// the account holding it too; the time they took to agree is printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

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

// Checks run often here, so that a case takes seconds rather than minutes.
constexpr Millis kTestCheckEvery = 1000;

// Adds a per-device offset to the loop's time, so devices sharing one loop can each run a wrong
// clock.
class OffsetClock : public Clock {
 public:
  explicit OffsetClock(const Clock& real) : real_(real) {}
  Millis now() const override { return real_.now() + offset; }
  Millis offset = 0;

 private:
  const Clock& real_;
};

struct Device {
  // Members are built in declaration order, so the FaultProxy exists before the connection is
  // given its url, and vault and auth exist before the session. The initializers use the loop and
  // log parameters, not the later-declared members of the same names.
  Device(const std::string& name, const Standin& standin, const std::filesystem::path& dir,
         HttpTransport& transport, PumpLoop& loop, Logger& log)
      : network(portOf(standin.url)),
        connection(
            {{network.url(), standin.key, "http://127.0.0.1/app"}, checkAddress(network.url())},
            transport, loop),
        auth(connection),
        session(auth, vault, sessionKey(network.url()), loop, loop, log),
        rest(connection, session),
        clock(loop),
        store(dir / name),
        loop(loop),
        log(log) {}

  // Replaces any old AccountStore with a new one for the user and waits on the loop for its start
  // answer. It then normalises the loaded state against this device's clock and saves it back.
  // follow calls it again after the store reports the account moved.
  void start(const std::string& id) {
    uid = id;
    moved = false;
    accountStore.reset();
    AccountStoreDeps deps{rest,
                          store.user(uid),
                          store.machine(),
                          clock,
                          loop,
                          log,
                          nullptr,
                          "Europe/Berlin",
                          /*startGrace=*/0,
                          [this] { moved = true; }};
    deps.checkEvery = kTestCheckEvery;
    accountStore = std::make_unique<AccountStore>(uid, std::move(deps));
    std::optional<StartResult> r;
    accountStore->start([&](StartResult x) { r = std::move(x); });
    // A failed ASSERT here only returns from start; the calling test carries on.
    ASSERT_TRUE(loop.runUntil([&] { return r.has_value(); }));
    ASSERT_TRUE(r->ok) << r->error;
    state = normaliseState(r->state, clock.now());
    accountStore->save(state);
  }
  void follow() {
    // The moved callback only sets a flag; the restart happens when the test polls follow, not
    // inside the store's callback.
    if (moved) start(uid);
  }
  void save() { accountStore->save(state); }
  void answer(const char* buddy) {
    // Index 0 of the [done, skipped] pair is raised on this device's own local day, so an offset
    // clock can put the answer on another date.
    state.days[dayKey(localDate(clock.now()))][buddy][0] += 1;
    save();
  }
  // Idle means no restart is pending, and the store has no push scheduled or running and no check
  // running.
  bool idle() const {
    return !moved && !accountStore->pushScheduled() && !accountStore->pushing() &&
           !accountStore->checking();
  }
  // The synced part as canonical text, with memos sorted by id first because each device may hold
  // them in its own order.
  std::string synced() const {
    AccountSnapshot snap = toSnapshot(toJson(state));
    std::sort(snap.memos.begin(), snap.memos.end(),
              [](const Json& x, const Json& y) { return x["id"] < y["id"]; });
    return canonicalText(snap);
  }

  FaultProxy network;
  MemoryVault vault;
  BackendConnection connection;
  HttpAuthClient auth;
  AuthSession session;
  RestClient rest;
  OffsetClock clock;
  DeviceStore store;
  PumpLoop& loop;
  Logger& log;
  std::string uid;
  std::unique_ptr<AccountStore> accountStore;
  AppState state;
  bool moved = false;
};

class TwoDevicesOnTheStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = sharedStandin();
    // The whole fixture is skipped when sharedStandin() gives nothing.
    if (!s) GTEST_SKIP() << "no stand-in (SHELF_MATES_STANDIN_ENV)";
    standin = *s;
  }

  // A new account with both devices signed in and started.
  void fresh(const std::string& name, Millis aOffset = 0, Millis bOffset = 0) {
    b.reset();
    a.reset();
    a = std::make_unique<Device>("a-" + name, standin, dir.path(), transport, loop, log);
    b = std::make_unique<Device>("b-" + name, standin, dir.path(), transport, loop, log);
    a->clock.offset = aOffset;
    b->clock.offset = bOffset;
    // Only A signs in by code. B gets A's session JSON written into its vault under its own proxy
    // url's key and restores from it, so both devices act for the same user.
    const std::string uid = signInByCode(a->session, standin, uniqueEmail("two"), transport, loop);
    b->vault.store(sessionKey(b->network.url()), a->session.session()->toJson().dump());
    b->session.restore();
    ASSERT_TRUE(loop.runUntil([&] { return b->session.session() != nullptr; }));
    a->start(uid);
    // Each start waits for its device to go idle, up to 30 s, so B starts from an account A has
    // finished writing to.
    ASSERT_TRUE(loop.runUntil([&] { return a->idle(); }, 30000));
    b->start(uid);
    ASSERT_TRUE(loop.runUntil([&] { return b->idle(); }, 30000));
  }

  // Until both hold the same and have nothing to send or take; how long.
  Millis agree(const char* name) {
    const Millis from = loop.now();
    // Polls the loop for up to 60 s, letting either device restart after a move, until both are
    // idle and their synced text matches. It prints and returns the loop time this took.
    const bool agreed = loop.runUntil(
        [&] {
          a->follow();
          b->follow();
          return a->idle() && b->idle() && a->synced() == b->synced();
        },
        60000);
    EXPECT_TRUE(agreed) << "the devices did not agree within a minute";
    const Millis took = loop.now() - from;
    std::printf("[two devices] %s: agreed after %lld ms\n", name, static_cast<long long>(took));
    return took;
  }

  // The account's synced part, as a third device would load it.
  AccountSnapshot account() {
    std::optional<AccountRows> rows;
    // The rows are read through A's store, with today taken from the loop's clock rather than
    // either device's offset clock. The result does not depend on what the devices hold.
    a->accountStore->loadRows([&](std::optional<AccountRows> r, std::string) { rows = r; });
    EXPECT_TRUE(loop.runUntil([&] { return rows.has_value(); }));
    return toSnapshot(fromRows(rows.value_or(AccountRows{}), dayKey(localDate(loop.now()))));
  }
  static long long done(const AccountSnapshot& s, const std::string& day, const char* buddy) {
    // Gives 0 when the day is missing or the buddy's member is not an array; otherwise the done
    // count at index 0.
    auto d = s.days.find(day);
    if (d == s.days.end()) return 0;
    const Json& pair = member(d->second, buddy);
    return pair.is_array() ? pair[0].get<long long>() : 0;
  }
  std::string todayIso() const { return isoDate(localDate(loop.now())); }

  Standin standin;
  TempDir dir;
  PumpLoop loop;
  RecordingLogger log;
  CurlTransport transport{loop};
  std::unique_ptr<Device> a, b;
};

TEST_F(TwoDevicesOnTheStandin, AnswersAddUpWhateverTheOrderAndTheNetwork) {
  struct Case {
    const char* name;
    std::function<void(Device& a, Device& b)> act;
    std::map<const char*, long long> expect;  // today's done counts on the account
  };
  // Builds an act that answers in the given order and runs the loop `apart` ms after each answer.
  // With 0, all answers are saved before the loop runs at all.
  auto answers = [](std::vector<std::pair<char, const char*>> order, Millis apart) {
    return [order, apart](Device& a, Device& b) {
      for (const auto& [who, buddy] : order) {
        (who == 'a' ? a : b).answer(buddy);
        if (apart) a.loop.runFor(apart);
      }
    };
  };
  const Case cases[] = {
      {"A Gulp, B Tilly, A Specs, seconds apart",
       answers({{'a', "water"}, {'b', "stretch"}, {'a', "eyes"}}, 2000),
       {{"water", 1}, {"stretch", 1}, {"eyes", 1}}},
      {"both answer Gulp in the same moment",
       answers({{'a', "water"}, {'b', "water"}}, 0),
       {{"water", 2}}},
      {"A's push lands but its answer is lost, then A answers again",
       [](Device& a, Device&) {
         // add_tallies reaches the server but its answer is lost, so A cannot tell that the push
         // landed.
         a.network.setRule([](const FaultProxy::Seen& r) {
           return r.target == "/rest/v1/rpc/add_tallies" ? FaultProxy::lose() : FaultProxy::pass();
         });
         a.answer("water");
         ASSERT_TRUE(a.loop.runUntil([&] { return !a.accountStore->pushing(); }, 30000));
         // After the lost answer, A is given time to try again before the rule is lifted. The
         // expected water count of 1 shows the repeated push is not counted twice.
         a.loop.runFor(kPushDelay + 500);
         a.network.setRule(nullptr);
         a.answer("posture");
       },
       {{"water", 1}, {"posture", 1}}},
      {"B offline answers Gulp twice while A answers Gulp once",
       [](Device& a, Device& b) {
         // Every request from B is dropped, so B's two water answers wait on B while A's answer
         // reaches the account. The expected 3 shows B's answers are added to A's rather than
         // replacing them.
         b.network.setRule([](const FaultProxy::Seen&) { return FaultProxy::drop(); });
         b.answer("water");
         b.answer("water");
         a.answer("water");
         a.loop.runFor(kPushDelay + 1000);
         b.network.setRule(nullptr);
         b.accountStore->check();  // the heartbeat answers again
       },
       {{"water", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.name);
    c.act(*a, *b);
    agree(c.name);
    // After agreement, each expected count must hold both on the account and in A's state.
    AccountSnapshot held = account();
    for (const auto& [buddy, n] : c.expect) {
      EXPECT_EQ(done(held, todayIso(), buddy), n) << buddy;
      EXPECT_EQ(a->state.days[dayKey(localDate(loop.now()))][buddy][0], n) << buddy;
    }
  }
}

TEST_F(TwoDevicesOnTheStandin, ADayCrossingMidnightOnOneDeviceOnlyKeepsEachDevicesDay) {
  // A's clock just before midnight, B's just after (whatever the real time).
  const Millis now = loop.now();
  // Milliseconds from now to the next local midnight. Offsets of 20 s either side of it put A on
  // today and B on tomorrow.
  const Millis toMidnight = atLocal(addDays(localDate(now), 1), 0, 0) - now;
  fresh("midnight", toMidnight - 20000, toMidnight + 20000);
  const std::string aDay = isoDate(localDate(a->clock.now()));
  const std::string bDay = isoDate(localDate(b->clock.now()));
  // If both clocks fell on one day, the case would not cross midnight.
  ASSERT_NE(aDay, bDay);
  a->answer("water");
  b->answer("water");
  agree("midnight on B only");
  EXPECT_EQ(a->synced(), b->synced());
  // Both days as each device counted them, on the account and both devices.
  std::optional<ApiResult> r;
  // day_tallies is read directly for A's user, bypassing the stores, to see each day's stored row.
  a->rest.select("day_tallies", "day,buddy,done", {{"user_id", "eq", {a->uid}}},
                 [&](ApiResult x) { r = x; });
  ASSERT_TRUE(loop.runUntil([&] { return r.has_value(); }));
  std::map<std::string, long long> water;
  for (const auto& row : r->body)
    if (row["buddy"] == "water") water[row["day"].get<std::string>()] = row["done"];
  EXPECT_EQ(water[aDay], 1);
  EXPECT_EQ(water[bDay], 1);
}

TEST_F(TwoDevicesOnTheStandin, ChangesWhileOneDeviceIsOffMergeByMemberAndByTheAccountsTime) {
  struct Case {
    const char* name;
    Millis bOffset;
    std::function<void(Device& a, Device& b)> act;
    std::function<void(const Device& d)> expect;
  };
  // An empty Rule removes the fault; otherwise every request of the device is dropped.
  auto offline = [](Device& d, bool off) {
    d.network.setRule(
        off ? FaultProxy::Rule([](const FaultProxy::Seen&) { return FaultProxy::drop(); })
            : FaultProxy::Rule());
  };
  // Long enough for a scheduled push to go out, or to fail while offline.
  auto settle = [](Device& d) { d.loop.runFor(kPushDelay + 500); };
  const Case cases[] = {
      {"A sets the target to 42 while B, offline, turns hats off", 0,
       [&](Device& a, Device& b) {
         offline(b, true);
         a.state.target = 42;
         a.save();
         settle(a);
         b.state.hats = false;
         b.save();
         settle(b);
         offline(b, false);
         b.accountStore->check();
       },
       [](const Device& d) {
         EXPECT_EQ(d.state.target, 42);
         EXPECT_FALSE(d.state.hats);
       }},
      {"A sets Gulp to 30 while B, offline, sets Tilly to 50", 0,
       [&](Device& a, Device& b) {
         offline(b, true);
         a.state.b["water"].every = 30;
         a.save();
         settle(a);
         b.state.b["stretch"].every = 50;
         b.save();
         settle(b);
         offline(b, false);
         b.accountStore->check();
       },
       [](const Device& d) {
         EXPECT_EQ(d.state.b.at("water").every, 30);
         EXPECT_EQ(d.state.b.at("stretch").every, 50);
       }},
      {"B, ten minutes ahead and offline, sets 15 before A sets 42", 600000,
       [&](Device& a, Device& b) {
         // B's clock is ten minutes ahead, yet A's 42, saved later in loop time, must win. Order
         // is not taken from B's clock.
         offline(b, true);
         b.state.target = 15;
         b.save();
         settle(b);
         a.loop.runFor(1000);
         a.state.target = 42;
         a.save();
         settle(a);
         offline(b, false);
         b.accountStore->check();
       },
       [](const Device& d) { EXPECT_EQ(d.state.target, 42); }},
      {"B, ten minutes behind and offline, sets 15 after A sets 42", -600000,
       [&](Device& a, Device& b) {
         // B's clock is ten minutes behind, yet its 15 comes last in loop time and must win.
         offline(b, true);
         a.state.target = 42;
         a.save();
         settle(a);
         a.loop.runFor(1000);
         b.state.target = 15;
         b.save();
         settle(b);
         offline(b, false);
         b.accountStore->check();
       },
       [](const Device& d) { EXPECT_EQ(d.state.target, 15); }},
      {"B, offline, edits a memo that A then deletes", 0,
       [&](Device& a, Device& b) {
         a.state.memos.push_back(normaliseMemo({{"id", "m1"}, {"text", "Plants"}}, a.clock.now()));
         a.save();
         // B learns of the memo either by being told the account moved or by already holding it.
         // follow then applies any pending restart.
         ASSERT_TRUE(a.loop.runUntil([&] { return b.moved || !b.state.memos.empty(); }, 30000));
         b.follow();
         ASSERT_EQ(b.state.memos.size(), 1u);
         offline(b, true);
         b.state.memos[0].text = "Water the plants";
         b.save();
         settle(b);
         a.loop.runFor(1000);
         // A's removal comes after B's offline edit, so both devices must end with no memos.
         a.state.memos.clear();
         a.save();
         settle(a);
         offline(b, false);
         b.accountStore->check();
       },
       [](const Device& d) { EXPECT_TRUE(d.state.memos.empty()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.name, 0, c.bOffset);
    c.act(*a, *b);
    agree(c.name);
    c.expect(*a);
    c.expect(*b);
    // The account holds the same as both devices.
    AccountSnapshot held = account();
    AccountSnapshot mine = toSnapshot(toJson(a->state));
    // Settings are compared as canonical JSON; memos are compared only by count.
    EXPECT_EQ(canonicalJson(held.settings), canonicalJson(mine.settings));
    EXPECT_EQ(held.memos.size(), mine.memos.size());
  }
}

}  // namespace
}  // namespace sm::account::test
