// Two devices of one account, both running, against the in-memory backend:
// what each does reaches the account and the other device, whatever the
// order, the network and the devices' clocks. Each device restarts its
// session when its store says the account moved, as the program does.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "account/account_store.h"
#include "account/device_store.h"
#include "account_support.h"
#include "engine/local_time.h"
#include "fake_backend.h"

namespace sm::account::test {
namespace {

// One device's way to the shared backend; its network can drop alone.
class Link : public RestApi {
 public:
  // Forwards each RestApi call to the shared FakeBackend unless offline. Every call, passed or
  // not, is counted in requests.
  Link(FakeBackend& backend, sim::FakeLoop& loop) : backend_(backend), loop_(loop) {}
  bool offline = false;
  int requests = 0;
  void select(const std::string& t, const std::string& c, const std::vector<Filter>& f,
              ApiCallback done) override {
    if (!pass(done)) return;
    backend_.select(t, c, f, std::move(done));
  }
  void upsert(const std::string& t, const Json& rows, ApiCallback done) override {
    if (!pass(done)) return;
    backend_.upsert(t, rows, std::move(done));
  }
  void remove(const std::string& t, const std::vector<Filter>& f, ApiCallback done) override {
    if (!pass(done)) return;
    backend_.remove(t, f, std::move(done));
  }
  void rpc(const std::string& name, const Json& args, ApiCallback done) override {
    if (!pass(done)) return;
    backend_.rpc(name, args, std::move(done));
  }

 private:
  // done is taken by reference so the caller can still move it onward when pass returns true; when
  // offline, a copy is captured instead.
  bool pass(ApiCallback& done) {
    ++requests;
    if (!offline) return true;
    // The callback is still called, but through the loop with delay 0 rather than at once, with
    // status 0 and a resolve error. meaning() maps status 0 to retry.
    loop_.after(0, [done] { done({0, nullptr, "Could not resolve host"}); });
    return false;
  }
  FakeBackend& backend_;
  sim::FakeLoop& loop_;
};

// A device's own clock: the shared time plus how wrong this device is.
class DeviceClock : public Clock {
 public:
  explicit DeviceClock(const Clock& real) : real_(real) {}
  // Only this device sees its `wrong` offset; the backend and the other device keep the shared
  // time.
  Millis now() const override { return real_.now() + wrong; }
  Millis wrong = 0;

 private:
  const Clock& real_;
};

struct Device {
  Device(const std::filesystem::path& dir, FakeBackend& backend, sim::FakeLoop& loop,
         const Clock& real, Logger& log)
      : link(backend, loop), clock(real), store(dir), loop(loop), log(log) {}

  void start() {
    moved = false;
    // Unlike the standin test, the deps also pass a trailing callback that keeps the latest
    // problem text. The refusal test reads this text and expects it to be emptied once the row is
    // fixed.
    accountStore = std::make_unique<AccountStore>(
        kUserA,
        AccountStoreDeps{link, store.user(kUserA), store.machine(), clock, loop, log, nullptr,
                         "Europe/Berlin", /*startGrace=*/0, [this] { moved = true; }, nullptr,
                         [this](const std::string& t) { problem = t; }});
    std::optional<StartResult> r;
    accountStore->start([&](StartResult x) { r = std::move(x); });
    // advance(0) runs the tasks already due; against the in-memory backend, start is expected to
    // have answered by then.
    loop.advance(0);
    ASSERT_TRUE(r && r->ok) << (r ? r->error : "no answer");
    state = normaliseState(r->state, clock.now());
    accountStore->save(state);
  }
  // The session starts again when the account moved, as the program's does.
  void follow() {
    if (moved) start();
  }
  void answer(const char* buddy) {
    auto& pair = state.days[dayKey(localDate(clock.now()))][buddy];
    pair[0] += 1;
    accountStore->save(state);
  }
  void save() { accountStore->save(state); }
  // Gives 0 when the day or the buddy is absent; otherwise the done count at index 0.
  long long done(const std::string& day, const char* buddy) {
    auto d = state.days.find(day);
    if (d == state.days.end()) return 0;
    auto b = d->second.find(buddy);
    return b == d->second.end() ? 0 : b->second[0];
  }

  Link link;
  DeviceClock clock;
  DeviceStore store;
  sim::FakeLoop& loop;
  Logger& log;
  std::unique_ptr<AccountStore> accountStore;
  AppState state;
  bool moved = false;
  std::string problem;
};

// The account and two devices on it, fresh.
struct World {
  // backend is declared before a and b, so it exists when their Links are bound to it.
  World(const std::filesystem::path& dir, sim::FakeLoop& loop, const sim::FakeClock& clock,
        Logger& log)
      : backend(loop, &clock),
        a(dir / "a", backend, loop, clock, log),
        b(dir / "b", backend, loop, clock, log) {}
  FakeBackend backend;
  Device a, b;
};

class TwoDevices : public ::testing::Test {
 protected:
  // The TZ guard is declared first, so Berlin time is in force before atLocal computes the clock's
  // start below.
  ScopedTz tz{"Europe/Berlin"};
  sim::FakeClock clock{atLocal({2024, 3, 5}, 10, 0)};
  sim::FakeLoop loop{clock};
  RecordingLogger log;
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<World> world;
  // These point into the current World and are reset by fresh, so A(), B() and backend() always
  // reach the latest one.
  FakeBackend* backendPtr = nullptr;
  Device* aPtr = nullptr;
  Device* bPtr = nullptr;

  void SetUp() override { fresh(); }
  // A new account and two new devices; B's clock `bWrong` off.
  void fresh(Millis bWrong = 0) {
    // The old World is destroyed before its TempDir is replaced, because its device stores live in
    // that directory.
    world.reset();
    dir = std::make_unique<TempDir>();
    world = std::make_unique<World>(dir->path(), loop, clock, log);
    backendPtr = &world->backend;
    aPtr = &world->a;
    bPtr = &world->b;
    world->b.clock.wrong = bWrong;
    // A starts, and a push window passes, before B starts, so B begins from an account A has
    // already written to.
    world->a.start();
    loop.advance(kPushDelay);
    world->b.start();
    loop.advance(kPushDelay);
  }
  FakeBackend& backend() { return *backendPtr; }
  Device& A() { return *aPtr; }
  Device& B() { return *bPtr; }

  // Runs both devices until neither has anything to send or take (and both
  // hold the same, unless `differ`), and answers how long that took.
  Millis agree(Millis most = 2 * kCheckEvery + kPushRetryMax, bool differ = false) {
    // Steps the loop one second at a time, letting each device restart after a move, and returns
    // the elapsed loop time. By default it allows two check periods plus the longest retry wait.
    // On timeout it records a failure and returns most.
    const Millis from = clock.now();
    for (Millis t = 0; t <= most; t += 1000) {
      loop.advance(1000);
      A().follow();
      B().follow();
      if (idle(A()) && idle(B()) && (differ || same())) return clock.now() - from;
    }
    ADD_FAILURE() << "the devices did not agree within " << most << " ms";
    return most;
  }
  static bool idle(Device& d) {
    return !d.accountStore->pushScheduled() && !d.accountStore->pushing() &&
           !d.accountStore->checking() && !d.moved;
  }
  bool same() {
    // The synced part; memos in any order (each device keeps its own).
    auto synced = [](const AppState& s) {
      AccountSnapshot snap = toSnapshot(toJson(s));
      std::sort(snap.memos.begin(), snap.memos.end(),
                [](const Json& x, const Json& y) { return x["id"] < y["id"]; });
      return canonicalText(snap);
    };
    return synced(A().state) == synced(B().state);
  }
  // The done value of the backend's day_tallies row for that day and buddy, or 0 when there is
  // none.
  long long account(const std::string& day, const char* buddy) {
    for (const auto& row : backend().rows("day_tallies"))
      if (row["day"] == day && row["buddy"] == buddy) return row["done"];
    return 0;
  }
  // today() and todayIso() name the same day in two forms. Device state is keyed by dayKey, the
  // backend's rows by isoDate.
  std::string today() const { return dayKey(localDate(clock.now())); }
  std::string todayIso() const { return isoDate(localDate(clock.now())); }
};

TEST_F(TwoDevices, AnswersOnBothDevicesAddUpInTheAccountAndOnBoth) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, const char*>> answers;  // device, buddy, in this order
    Millis apart;                                       // between answers
    std::map<std::string, long long> expect;
  };
  const Case cases[] = {
      {"A Gulp, B Tilly, A Specs, seconds apart",
       {{'a', "water"}, {'b', "stretch"}, {'a', "eyes"}},
       3000,
       {{"water", 1}, {"stretch", 1}, {"eyes", 1}}},
      {"both answer Gulp in the same minute",
       {{'a', "water"}, {'b', "water"}},
       200,
       {{"water", 2}}},
      {"both at the same moment, twice each",
       {{'a', "posture"}, {'b', "posture"}, {'a', "posture"}, {'b', "posture"}},
       0,
       {{"posture", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    for (const auto& [who, buddy] : c.answers) {
      (who == 'a' ? A() : B()).answer(buddy);
      // With apart 0, all answers are saved before the loop advances, so both devices push
      // together.
      loop.advance(c.apart);
    }
    agree();
    for (const auto& [buddy, n] : c.expect) {
      // Each count must match on the backend and on both devices, so no answer was lost or doubled
      // by pushes running at the same time.
      EXPECT_EQ(account(todayIso(), buddy.c_str()), n) << buddy;
      EXPECT_EQ(A().done(today(), buddy.c_str()), n) << buddy;
      EXPECT_EQ(B().done(today(), buddy.c_str()), n) << buddy;
    }
  }
}

TEST_F(TwoDevices, APushRetriedAfterItsAnswerWasLostCountsOnce) {
  // losingAnswers lets the push reach the backend but withholds the reply, so A treats it as
  // failed.
  backend().losingAnswers = true;
  A().answer("water");
  loop.advance(kPushDelay);
  EXPECT_EQ(account(todayIso(), "water"), 1) << "it landed, only the answer was lost";
  backend().losingAnswers = false;
  A().answer("eyes");  // and another answer before the retry
  agree();
  // Water stays at 1 although A sent it again alongside the new eyes answer.
  EXPECT_EQ(account(todayIso(), "water"), 1);
  EXPECT_EQ(account(todayIso(), "eyes"), 1);
  EXPECT_EQ(B().done(today(), "water"), 1);
}

TEST_F(TwoDevices, AKilledDeviceResendsItsUnansweredPushUnderTheSameId) {
  backend().losingAnswers = true;
  A().answer("water");
  loop.advance(kPushDelay);
  backend().losingAnswers = false;
  // Killed before the retry: the next start sends the kept push first.
  A().accountStore.reset();
  A().start();
  agree();
  // 1, not 2: the kept push resent after the restart is counted once.
  EXPECT_EQ(account(todayIso(), "water"), 1);
  EXPECT_EQ(A().done(today(), "water"), 1);
  EXPECT_EQ(B().done(today(), "water"), 1);
}

TEST_F(TwoDevices, ADayCrossingMidnightOnOneDeviceOnlyCountsOnEachDevicesDay) {
  // Shared time is 23:59:40, 20 s before midnight. B's extra 40 s puts it at 00:00:20 on the next
  // day.
  clock.set(atLocal({2024, 3, 5}, 23, 59) + 40000);
  B().clock.wrong = 40000;  // B is already past midnight
  A().answer("water");
  B().answer("water");
  agree();
  // Each day holds one water, from the device whose day it was, and both devices end up holding
  // both days.
  EXPECT_EQ(account("2024-03-05", "water"), 1);
  EXPECT_EQ(account("2024-03-06", "water"), 1);
  for (Device* d : {&A(), &B()}) {
    EXPECT_EQ(d->done("2024-3-5", "water"), 1);
    EXPECT_EQ(d->done("2024-3-6", "water"), 1);
  }
}

TEST_F(TwoDevices, ANetworkDropWhileRunningMergesWhenItReturns) {
  B().link.offline = true;
  A().state.target = 42;
  A().save();
  loop.advance(kPushDelay);
  B().state.hats = false;
  B().save();
  // Covers B's first push and one retry, both failing while offline.
  loop.advance(kPushDelay + kPushRetry);  // B fails, and fails again
  B().link.offline = false;
  B().accountStore->check();  // the host's heartbeat answers again
  loop.advance(1000);
  EXPECT_TRUE(B().moved) << "B merges with the account at once, not at its next retry";
  const Millis took = agree();
  // A needs at most one check period to pick up B's change.
  EXPECT_LE(took, kCheckEvery) << "A learns of it at its next check";
  // The single settings row holds A's target and B's hats: the two changes merged field by field.
  EXPECT_EQ(backend().rows("settings").at(0)["streak_target"], 42);
  EXPECT_EQ(backend().rows("settings").at(0)["hats"], false);
  EXPECT_EQ(A().state.target, 42);
  EXPECT_FALSE(A().state.hats);
  EXPECT_EQ(B().state.target, 42);
}

TEST_F(TwoDevices, EachBuddyAndEachPartOfTheWorkingHoursMergesOnItsOwn) {
  B().link.offline = true;
  // A changes water's interval and the start of the working hours; B changes stretch's interval
  // and the end. Each touches a different member, so all four survive.
  A().state.b["water"].every = 30;
  A().state.work.start = "08:00";
  A().save();
  loop.advance(kPushDelay);
  B().state.b["stretch"].every = 50;
  B().state.work.end = "16:00";
  B().save();
  loop.advance(kPushDelay);
  B().link.offline = false;
  agree();
  for (Device* d : {&A(), &B()}) {
    EXPECT_EQ(d->state.b["water"].every, 30);
    EXPECT_EQ(d->state.b["stretch"].every, 50);
    EXPECT_EQ(d->state.work.start, "08:00");
    EXPECT_EQ(d->state.work.end, "16:00");
  }
}

// The later change wins by the account's time, however wrong B's clock is.
TEST_F(TwoDevices, DeviceClocksDoNotDecideWhichChangeIsLater) {
  struct Case {
    const char* name;
    Millis bWrong;
    bool bFirst;  // B changes the target before A does
    int expect;
  };
  const Case cases[] = {
      {"B ten minutes ahead, changed first", 600000, true, 42},
      {"B ten minutes behind, changed last", -600000, false, 15},
      {"B right, changed first", 0, true, 42},
      {"B right, changed last", 0, false, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(c.bWrong);
    B().link.offline = true;
    // B's 15 is saved offline and a push window passes; the push fails, so the change waits on B.
    auto changeB = [&] {
      B().state.target = 15;
      B().save();
      loop.advance(kPushDelay);
    };
    if (c.bFirst) changeB();
    // The changes are a minute apart in shared time, while B's clock may be ten minutes off. Going
    // by B's clock would reverse the order in the first two cases.
    loop.advance(60000);
    A().state.target = 42;
    A().save();
    loop.advance(kPushDelay);
    loop.advance(60000);
    if (!c.bFirst) changeB();
    B().link.offline = false;
    agree();
    EXPECT_EQ(backend().rows("settings").at(0)["streak_target"], c.expect);
    EXPECT_EQ(A().state.target, c.expect);
    EXPECT_EQ(B().state.target, c.expect);
  }
}

TEST_F(TwoDevices, ARemovedMemoStaysRemovedUnlessEditedAfterTheRemoval) {
  // Each pass starts a fresh World. An offline edit made before A's removal leaves the memo
  // removed; an edit made after it brings the memo back.
  for (bool editAfter : {false, true}) {
    SCOPED_TRACE(editAfter ? "B edits after the removal" : "B edits before the removal");
    fresh();
    A().state.memos.push_back(normaliseMemo({{"id", "m1"}, {"text", "Plants"}}, clock.now()));
    A().save();
    agree();
    ASSERT_EQ(B().state.memos.size(), 1u);

    B().link.offline = true;
    auto editOnB = [&] {
      B().state.memos[0].text = "Water the plants";
      B().save();
      loop.advance(kPushDelay);
    };
    if (!editAfter) editOnB();
    loop.advance(60000);
    A().state.memos.clear();
    A().save();
    loop.advance(kPushDelay);
    loop.advance(60000);
    if (editAfter) editOnB();
    B().link.offline = false;
    agree();
    EXPECT_EQ(backend().rows("memos").size(), editAfter ? 1u : 0u);
    EXPECT_EQ(A().state.memos.size(), editAfter ? 1u : 0u);
    EXPECT_EQ(B().state.memos.size(), editAfter ? 1u : 0u);
  }
}

TEST_F(TwoDevices, AHiddenDeviceLearnsOfChangesWithinACheckAndAsksLittleMeanwhile) {
  // One check period passes the start-up checks, so the next full period measures a quiet B.
  loop.advance(kCheckEvery);  // past the first checks
  int before = B().link.requests;
  loop.advance(kCheckEvery);
  EXPECT_EQ(B().link.requests - before, 1) << "nothing changed: one small read";

  A().state.sound = false;
  A().save();
  const Millis took = agree();
  // B sees A's change within one check period plus the push delay.
  EXPECT_LE(took, kCheckEvery + kPushDelay);
  EXPECT_FALSE(B().state.sound);
}

TEST_F(TwoDevices, ARefusedRowDoesNotHoldBackTheOthersAndIsSaid) {
  // Memos whose text contains a NUL byte are refused. The bad memo's text is built with an
  // explicit length of 4 so the NUL stays in the string.
  backend().refuses = [](const std::string& table, const Json& row) {
    return table == "memos" && row["text"].get<std::string>().find('\0') != std::string::npos;
  };
  A().state.memos.push_back(normaliseMemo({{"id", "ok"}, {"text", "Stretch"}}, clock.now()));
  A().state.memos.push_back(
      normaliseMemo({{"id", "bad"}, {"text", std::string("Te\0a", 4)}}, clock.now()));
  A().state.target = 42;
  A().save();
  // differ is true because A keeps the refused memo and B never gets it, so their synced text
  // stays different.
  agree(kCheckEvery, true);
  loop.advance(kCheckEvery);
  B().follow();
  EXPECT_EQ(backend().rows("settings").at(0)["streak_target"], 42);
  ASSERT_EQ(backend().rows("memos").size(), 1u);
  EXPECT_EQ(backend().rows("memos")[0]["id"], "ok");
  // The problem text quotes the start of the memo's text and the backend's reason.
  EXPECT_NE(A().problem.find("the memo “Te"), std::string::npos) << A().problem;
  EXPECT_NE(A().problem.find("violates check constraint"), std::string::npos) << A().problem;
  EXPECT_EQ(A().state.memos.size(), 2u) << "kept on this device";
  EXPECT_EQ(B().state.target, 42);

  // Not sent again while unchanged; fixed, it goes and the note goes.
  int before = A().link.requests;
  A().state.target = 43;
  A().save();
  loop.advance(kPushDelay);
  EXPECT_EQ(backend().rows("memos").size(), 1u);
  // The changed text no longer matches the refused row, so the memo is sent and accepted, and the
  // problem text becomes empty.
  A().state.memos[1].text = "Tea";
  A().save();
  agree();
  EXPECT_GT(A().link.requests, before);
  EXPECT_EQ(backend().rows("memos").size(), 2u);
  EXPECT_EQ(A().problem, "");
}

}  // namespace
}  // namespace sm::account::test
