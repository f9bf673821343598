// The account store's algorithms against the in-memory backend.

#include <gtest/gtest.h>

#include <algorithm>

#include "account/account_store.h"
#include "store_fixture.h"

namespace sm::account::test {
namespace {

using ::testing::Test;

// Builds a memos row for kUserA, a once-mode memo at 09:00 with no date or days, which the tests
// seed into the in-memory backend with put.
Json memoRow(const std::string& id, const std::string& text) {
  return {{"user_id", kUserA}, {"id", id},   {"text", text},       {"mode", "once"},
          {"date", nullptr},   {"days", {}}, {"times", {"09:00"}}, {"enabled", true}};
}

// Turns requests into "kind target" strings in their order, so a whole sequence of writes can be
// compared as one vector.
std::vector<std::string> targets(const std::vector<Request>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) out.push_back(r.kind + " " + r.target);
  return out;
}

// ---------------------------------------------------------------- start

TEST_F(StoreTest, StartJoinsThenReadsFiveTablesFromTheCutoff) {
  // 00:30 in Berlin is still the previous day in UTC, 400 days back as well.
  clock.set(atLocal({2024, 3, 5}, 0, 30));
  make();
  auto r = start();
  ASSERT_TRUE(r && r->ok);
  // One join call, one sync_mark call, then the six table reads; any extra or missing request
  // fails here before the payload checks.
  ASSERT_EQ(backend.requests.size(), 8u);
  EXPECT_EQ(backend.requests[0].kind + " " + backend.requests[0].target, "rpc join");
  // The account's change number and time, read before the rows.
  EXPECT_EQ(backend.requests[1].kind + " " + backend.requests[1].target, "rpc sync_mark");
  // Keyed by target, so the checks below do not depend on the order in which the six reads were
  // sent.
  std::map<std::string, Json> reads;
  for (std::size_t i = 2; i < 8; ++i)
    reads[backend.requests[i].target] = backend.requests[i].payload;
  Json mine = Json::array({"user_id", "eq", {kUserA}});
  // Worked cutoff: 00:30 in Berlin on 5 March is 23:30 UTC on 4 March, and 400 days before
  // 2024-03-04 is 2023-01-29; the Berlin date would give 2023-01-30.
  Json since = Json::array({"day", "gte", {"2023-01-29"}});
  EXPECT_EQ(reads["settings"], Json({{"columns", "*"}, {"filters", {mine}}}));
  EXPECT_EQ(reads["memos"], Json({{"columns", "*"}, {"filters", {mine}}}));
  EXPECT_EQ(reads["streaks"], Json({{"columns", "*"}, {"filters", {mine}}}));
  // Only the two per-day tables are bounded by the day cutoff and read named columns; settings,
  // memos and streaks read every column of the user's rows.
  EXPECT_EQ(reads["day_tallies"],
            Json({{"columns", "day,buddy,done,skipped"}, {"filters", {mine, since}}}));
  EXPECT_EQ(reads["day_summary"],
            Json({{"columns", "day,target_hit"}, {"filters", {mine, since}}}));
  // Tombstones get the user filter alone, with no day cutoff.
  EXPECT_EQ(reads["memo_tombstones"], Json({{"columns", "id,deleted_at"}, {"filters", {mine}}}));
}

TEST_F(StoreTest, OnlineStartMergesTheAccountWithThisDevicesLocalFields) {
  backend.put("settings", {{"user_id", kUserA},
                           {"work", {{"on", false}}},
                           {"streak_target", 7},
                           {"buddies", {{"water", {{"on", true}, {"every", 20}}}}}});
  backend.put("memos", memoRow("m1", "Call"));
  // A countdown two minutes ahead, so a kept value is distinguishable from one the store would
  // have made.
  Millis next = clock.now() + 120000;
  putCopy({{"target", 30},
           {"front", false},
           {"pausedUntil", 5},
           {"b", {{"water", {{"on", false}, {"every", 90}, {"next", next}}}}},
           {"_dirty", false}});
  make();
  auto r = start();
  ASSERT_TRUE(r && r->ok);
  EXPECT_EQ(r->state["target"], 7);  // a clean copy loses to the account
  // The account's on and every replace the copy's values for water, while next, a device-local
  // field, survives from the copy.
  EXPECT_EQ(r->state["b"]["water"], Json({{"on", true}, {"every", 20}, {"next", next}}));
  // front and pausedUntil exist only on the device, so they come from the copy whatever the
  // account holds.
  EXPECT_EQ(r->state["front"], false);
  EXPECT_EQ(r->state["pausedUntil"], 5);
  EXPECT_EQ(r->state["memos"][0]["text"], "Call");
  // A clean copy merged with the account leaves a baseline, against which later saves are diffed.
  EXPECT_TRUE(store->hasBaseline());
}

TEST_F(StoreTest, FirstSaveAfterStartPushesOnlyWhatTheEngineAdded) {
  backend.put("memos", memoRow("m1", "Call"));
  make();
  auto r = start();
  AppState s = normaliseState(r->state, clock.now());
  // Clears the start's eight requests so only what the first save sends is checked.
  backend.clearLog();
  store->save(s);
  loop.advance(kPushDelay);
  // The memo is unchanged; the engine's defaults fill the settings row.
  EXPECT_EQ(targets(backend.writes()), std::vector<std::string>{"upsert settings"});
  Json row = backend.rows("settings").at(0);
  EXPECT_EQ(row["user_id"], kUserA);
  EXPECT_EQ(row["timezone"], "Europe/Berlin");
  EXPECT_EQ(row["updated_at"], isoUtc(clock.now()));
  // The account had no settings row, so 10 is the engine's default target; timezone comes from the
  // deps and updated_at from the clock at push time.
  EXPECT_EQ(row["streak_target"], 10);
}

TEST_F(StoreTest, DirtyDeviceCopyWinsOverNewerAccountDataAndOverwritesIt) {
  backend.put("settings", {{"user_id", kUserA}, {"streak_target", 7}, {"work", {{"on", true}}}});
  backend.put("streaks", {{"user_id", kUserA}, {"current", 9}, {"best", 9}});
  putCopy({{"target", 30},
           {"streak", {{"cur", 1}, {"best", 4}, {"day", "2024-3-4"}}},
           {"memos", {{{"id", "local"}, {"text", "Mine"}}}},
           {"_dirty", true}});
  make();
  auto r = start();
  ASSERT_TRUE(r && r->ok);
  // The dirty copy's 30 beats the account's 7, and its best streak of 4 beats the account's 9.
  EXPECT_EQ(r->state["target"], 30);
  EXPECT_EQ(r->state["streak"]["best"], 4);
  // No baseline after a dirty copy wins, so the first save sends everything rather than a
  // difference.
  EXPECT_FALSE(store->hasBaseline());

  store->save(normaliseState(r->state, clock.now()));
  loop.advance(kPushDelay);
  EXPECT_EQ(backend.rows("settings").at(0)["streak_target"], 30);
  EXPECT_EQ(backend.rows("streaks").at(0)["best"], 4);
  EXPECT_EQ(backend.rows("memos").at(0)["id"], "local");
  // The dirty flag is cleared only after the push that overwrote the account succeeded.
  EXPECT_EQ(deviceCopy()->at("_dirty"), false);
}

TEST_F(StoreTest, OfflineStartUsesTheDeviceCopyAndPushesWhatTheAccountLacksOnceBack) {
  putCopy({{"target", 21},
           {"days", {{"2024-3-4", {{"water", {3, 0}}}}}},
           {"streak", {{"cur", 2}, {"best", 3}, {"day", "2024-3-4"}}},
           {"_dirty", false}});
  backend.down = true;
  make();
  auto r = start();
  ASSERT_TRUE(r && r->ok);
  EXPECT_EQ(r->state["target"], 21);
  // The _dirty marker belongs to the copy and is stripped from the state handed to the engine.
  EXPECT_FALSE(r->state.contains("_dirty"));
  // Exactly one warning: the offline warning with the connection error text that the push warning
  // repeats later.
  ASSERT_EQ(log.warnings.size(), 1u);
  EXPECT_EQ(log.warnings[0].first, kOfflineWarning);
  EXPECT_EQ(log.warnings[0].second, "Could not connect to server");
  EXPECT_TRUE(store->offline());

  AppState s = normaliseState(r->state, clock.now());
  store->save(s);
  // A save made while offline marks the copy dirty at once, before any push is tried.
  EXPECT_EQ(deviceCopy()->at("_dirty"), true);
  loop.advance(kPushDelay);
  EXPECT_EQ(log.warnings.back().first, kPushWarning);
  backend.down = false;
  backend.clearLog();
  // The retry after the first failure finds the backend up, so it succeeds and the store leaves
  // offline.
  loop.advance(kPushRetry);
  EXPECT_FALSE(store->offline());
  // All the (empty) account lacks: settings, four rows per day, the streak.
  EXPECT_EQ(backend.rows("settings").at(0)["streak_target"], 21);
  // The single day in the copy becomes one row for each of the four counted buddies; the water row
  // carries the copy's 3 done.
  ASSERT_EQ(backend.rows("day_tallies").size(), 4u);
  EXPECT_EQ(backend.rows("day_tallies")[3]["buddy"], "water");
  EXPECT_EQ(backend.rows("day_tallies")[3]["done"], 3);
  EXPECT_EQ(backend.rows("streaks").size(), 1u);
  EXPECT_EQ(deviceCopy()->at("_dirty"), false);

  // From then on only differences travel.
  backend.clearLog();
  s.target = 22;
  store->save(s);
  loop.advance(kPushDelay);
  // After the full push a baseline exists, so changing only the target sends only the settings
  // upsert.
  EXPECT_EQ(targets(backend.writes()), std::vector<std::string>{"upsert settings"});
}

// A network that hangs: with a device copy the buddies come from it after a
// moment, and the account's answer, when it comes, is merged then.
TEST_F(StoreTest, AHangingAccountLoadStartsFromTheCopyAndMergesWhenItAnswers) {
  for (bool changedElsewhere : {false, true}) {
    SCOPED_TRACE(changedElsewhere ? "changed elsewhere meanwhile" : "unchanged");
    // Each case gets its own device directory, so the copy seen below is the one made in this case
    // alone.
    TempDir fresh;
    DeviceStore local(fresh.path());
    backend.holding = false;
    {
      // This first store, destroyed at the end of the block, starts with a responsive backend and
      // pushes an empty state, leaving a device copy and an account row.
      AccountStore synced(kUserA, AccountStoreDeps{backend, local.user(kUserA), local.machine(),
                                                   clock, loop, log, nullptr, "Europe/Berlin"});
      synced.start([](StartResult) {});
      settle();
      synced.save(normaliseState(Json::object(), clock.now()));
      loop.advance(kPushDelay);
    }
    // From here the backend holds its answers, so the second store's account load hangs.
    backend.holding = true;
    accountMoves = 0;
    std::optional<StartResult> r;
    AccountStore one(kUserA, AccountStoreDeps{backend, local.user(kUserA), local.machine(), clock,
                                              loop, log, nullptr, "Europe/Berlin", kStartGrace,
                                              [this] { ++accountMoves; }});
    one.start([&](StartResult x) { r = std::move(x); });
    // The start waits exactly kStartGrace: one millisecond short yields nothing, the next yields a
    // result from the copy.
    loop.advance(kStartGrace - 1);
    EXPECT_FALSE(r) << "waits a moment for the account";
    loop.advance(1);
    ASSERT_TRUE(r && r->ok) << "then goes on from the copy";
    AppState s = normaliseState(r->state, clock.now());
    one.save(s);
    EXPECT_TRUE(one.offline());

    if (changedElsewhere)
      backend.put(
          "settings",
          {{"user_id", kUserA}, {"streak_target", 42}, {"updated_at", isoUtc(clock.now())}});
    backend.holding = false;
    // Releasing the held answers lets the account load finish and be merged into the running
    // store.
    backend.release();
    settle();
    // The account-move callback fires only when the account changed meanwhile; offline() ends
    // equal to changedElsewhere, false when the account matched.
    EXPECT_EQ(accountMoves, changedElsewhere ? 1 : 0);
    EXPECT_EQ(one.offline(), !changedElsewhere ? false : true);
  }
}

TEST_F(StoreTest, StartFailsWithoutAccountOrDeviceCopy) {
  putCopy({{"target", 21}}, kUserB);  // another user's copy is never read
  // The only copy for kUserA cannot be parsed, so with the backend down there is nothing to start
  // from.
  device.user(kUserA).put(deviceCopyKey(kUserA), "{not json");
  backend.down = true;
  make();
  auto r = start();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  // The failure is reported as the connection error, not as a parse error of the copy.
  EXPECT_EQ(r->error, "Could not connect to server");
}

// ---------------------------------------------------------------- legacy import

TEST_F(StoreTest, AnAnswerThatIsNotRowsFailsTheStartAsUnreadableNotAsTheConnection) {
  // The backend answers the memos read with something that is not rows.
  backend.garbled = {"memos"};
  make();
  auto r = start();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  EXPECT_TRUE(unreadableAnswer(r->error)) << r->error;
  backend.garbled.clear();
  backend.down = true;
  // The same store is started again with the backend down, so the error now comes from the
  // connection and is not classed unreadable.
  r = start();
  EXPECT_FALSE(unreadableAnswer(r->error)) << r->error;
}

TEST_F(StoreTest, LegacyRecordImportedOnYesIsPushedAndMovedAside) {
  Json legacy = {{"target", 15}, {"memos", {{{"id", "old"}, {"text", "Old memo"}}}}};
  // The legacy record lives in the machine store, not under a user.
  device.machine().put(kLegacyKey, legacy.dump());

  // Yes: the legacy state, pushed in full by the first save.
  make();
  std::optional<StartResult> result;
  store->start([&](StartResult r) { result = r; });
  settle();
  // With a legacy record and an empty account the start waits on the question, so no result yet.
  ASSERT_FALSE(result);
  ASSERT_EQ(questions, std::vector<std::string>{kImportQuestion});
  answerQuestion(true);
  answerQuestion(false);  // a second answer changes nothing
  ASSERT_TRUE(result && result->ok);
  EXPECT_EQ(result->state["target"], 15);
  // On yes the record moves from kLegacyKey to kLegacyImportedKey with its text unchanged.
  EXPECT_FALSE(device.machine().get(kLegacyKey));
  EXPECT_EQ(device.machine().get(kLegacyImportedKey), legacy.dump());
  // The imported state has no baseline, so the next save pushes all of it.
  EXPECT_FALSE(store->hasBaseline());
  store->save(normaliseState(result->state, clock.now()));
  loop.advance(kPushDelay);
  EXPECT_EQ(backend.rows("memos").at(0)["text"], "Old memo");
  EXPECT_EQ(backend.rows("settings").at(0)["streak_target"], 15);

  // The account is no longer empty: nobody is asked again.
  device.machine().put(kLegacyKey, legacy.dump());
  questions.clear();
  make();
  EXPECT_TRUE(start());
  EXPECT_TRUE(questions.empty());
}

TEST_F(StoreTest, LegacyImportDeclinedKeepsTheRecordAndAsksAgainNextStart) {
  device.machine().put(kLegacyKey, R"({"target": 15})");
  for (int run = 0; run < 2; ++run) {
    make();
    std::optional<StartResult> result;
    store->start([&](StartResult r) { result = r; });
    settle();
    answerQuestion(false);
    ASSERT_TRUE(result && result->ok);
    // Declining starts from the empty account, without the legacy target, and keeps a baseline.
    EXPECT_FALSE(result->state.contains("target"));
    EXPECT_TRUE(store->hasBaseline());
  }
  // Asked once on each of the two starts, since declining leaves the record where it was.
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_TRUE(device.machine().get(kLegacyKey));
  EXPECT_FALSE(device.machine().get(kLegacyImportedKey));
}

// ---------------------------------------------------------------- save and push

TEST_F(StoreTest, DeviceLocalChangesRewriteTheCopyAndScheduleNoPush) {
  AppState s = started();
  // Every field changed here is device-local: a countdown, the pause, front, focus and memo firing
  // marks.
  s.b["water"].next += 60000;
  s.pausedUntil = clock.now() + 3600000;
  s.front = false;
  s.focus.on = true;
  s.memoFired["m@09:00"] = 1;
  store->save(s);
  // Device-local changes rewrite the copy but leave it clean and start no push timer, so a minute
  // passes with no write.
  EXPECT_FALSE(store->pushScheduled());
  Json copy = *deviceCopy();
  EXPECT_EQ(copy["pausedUntil"], s.pausedUntil);
  EXPECT_EQ(copy["b"]["water"]["next"], s.b["water"].next);
  EXPECT_EQ(copy["_dirty"], false);
  loop.advance(60000);
  EXPECT_TRUE(backend.writes().empty());
}

// An answer moves one buddy's `next` and nothing else the copy holds; it must
// be on disk at once, also right after saves that moved every countdown.
TEST_F(StoreTest, AnAnswerThatMovesOnlyNextIsOnDiskAtOnce) {
  struct Case {
    const char* name;
    const char* buddy;
    bool afterAllMoved;
  };
  // The clock buddy is not counted for the account, water is; the third case moves every other
  // countdown first.
  for (const Case& c : {Case{.name = "Tick answered", .buddy = "clock", .afterAllMoved = false},
                        Case{.name = "Gulp answered", .buddy = "water", .afterAllMoved = false},
                        Case{.name = "Gulp answered after every countdown moved",
                        .buddy = "water",
                        .afterAllMoved = true}}) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    DeviceStore local(fresh.path());
    AccountStore one(kUserA, AccountStoreDeps{backend, local.user(kUserA), local.machine(), clock,
                                              loop, log, nullptr, "Europe/Berlin"});
    std::optional<StartResult> r;
    one.start([&](StartResult x) { r = std::move(x); });
    settle();
    ASSERT_TRUE(r && r->ok);
    AppState s = normaliseState(r->state, clock.now());
    one.save(s);
    // Three rounds, a second apart, where every buddy but clock moves its countdown by one second
    // and is saved.
    if (c.afterAllMoved)
      for (int i = 0; i < 3; ++i) {
        for (auto& [id, b] : s.b)
          if (id != "clock") b.next += 1000;
        one.save(s);
        loop.advance(1000);
      }
    s.b[c.buddy].next = clock.now() + 24 * 3600000LL;
    one.save(s);
    // Read straight from disk without advancing the loop, so the copy must already have been
    // written by save.
    auto text = local.user(kUserA).get(deviceCopyKey(kUserA));
    ASSERT_TRUE(text);
    EXPECT_EQ(Json::parse(*text)["b"][c.buddy]["next"], s.b[c.buddy].next);
  }
}

TEST_F(StoreTest, TwoChangesOneSecondApartGiveOnePushAfterTheSecond) {
  AppState s = started();
  s.target = 11;
  store->save(s);
  loop.advance(1000);
  s.target = 12;
  store->save(s);
  // The second save restarted the push delay: the first save's delay expired 1000 ms ago, yet
  // nothing was written.
  loop.advance(kPushDelay - 1);
  EXPECT_TRUE(backend.writes().empty());
  loop.advance(1);
  ASSERT_EQ(backend.writes().size(), 1u);
  EXPECT_EQ(backend.writes()[0].payload["streak_target"], 12);
}

// Identical saves do not restart the delay, so the push still comes kPushDelay after the first
// save within these ten seconds.
TEST_F(StoreTest, RepeatedSavesOfTheSameChangeDoNotHoldItBack) {
  AppState s = started();
  s.target = 11;
  for (int i = 0; i < 10; ++i) {  // say, a countdown restarted each second
    store->save(s);
    loop.advance(1000);
  }
  ASSERT_EQ(backend.writes().size(), 1u);
  EXPECT_EQ(backend.writes()[0].payload["streak_target"], 11);
}

TEST_F(StoreTest, SaveDuringARunningPushGetsItsOwnPushAfterwards) {
  AppState s = started();
  backend.holding = true;
  s.target = 11;
  store->save(s);
  loop.advance(kPushDelay);
  // The first push is held by the backend and still counts as running.
  ASSERT_TRUE(store->pushing());
  s.target = 12;
  store->save(s);
  loop.advance(kPushDelay);  // its timer fires while the first push still runs
  // The second save's push waits for the running one instead of starting alongside it.
  EXPECT_EQ(backend.writes().size(), 1u);
  backend.holding = false;
  // Releasing lets the first push finish; with holding off, the queued second push then completes
  // within settle.
  backend.release();
  settle();
  auto w = backend.writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].payload["streak_target"], 11);
  EXPECT_EQ(w[1].payload["streak_target"], 12);
  EXPECT_EQ(backend.rows("settings").at(0)["streak_target"], 12);
  EXPECT_EQ(deviceCopy()->at("_dirty"), false);
}

TEST_F(StoreTest, DirtyFlagStaysWhenTheCopyChangedDuringThePush) {
  AppState s = started();
  backend.holding = true;
  s.target = 11;
  store->save(s);
  loop.advance(kPushDelay);
  // A synced change saved after the first push began, so it is not covered by that push.
  s.sound = false;
  store->save(s);  // not pushed yet when the first push ends
  backend.holding = false;
  backend.release();
  settle();
  // The flag stays set because the copy changed while the push ran; the later push clears it.
  EXPECT_EQ(deviceCopy()->at("_dirty"), true);
  loop.advance(kPushDelay);
  EXPECT_EQ(deviceCopy()->at("_dirty"), false);
}

TEST_F(StoreTest, PageHidePushDuringARunningPushRunsRightAfterIt) {
  AppState s = started();
  backend.holding = true;
  s.target = 11;
  // push sends without the save delay; the second call queues behind the held first one.
  store->push(s);
  s.target = 12;
  store->push(s);
  bool idle = false;
  // whenIdle fires only once no push is running or queued.
  store->whenIdle([&] { idle = true; });
  EXPECT_EQ(backend.held(), 1u);
  // Releasing the first push lets the queued one start, whose request is now the one held.
  backend.release();
  settle();
  EXPECT_FALSE(idle);
  EXPECT_EQ(backend.held(), 1u);
  backend.holding = false;
  backend.release();
  settle();
  EXPECT_TRUE(idle);
  EXPECT_EQ(backend.rows("settings").at(0)["streak_target"], 12);
}

TEST_F(StoreTest, MemoChangesSendOnlyThoseMemosAndRemovalDeletesTheRow) {
  backend.put("memos", memoRow("m1", "Call"));
  backend.put("memos", memoRow("m2", "Gym"));
  // An id holding a comma checks that the removal filter carries it as one list item.
  backend.put("memos", memoRow("m,3", "Odd id"));
  AppState s = started();
  ASSERT_EQ(s.memos.size(), 3u);
  auto byId = [&](const char* id) {
    return std::find_if(s.memos.begin(), s.memos.end(), [&](const Memo& m) { return m.id == id; });
  };
  byId("m2")->text = "Gym at six";
  s.memos.erase(byId("m,3"));
  store->save(s);
  loop.advance(kPushDelay);
  auto w = backend.writes();
  // Changed memos are upserted before removed ones are deleted, in that order.
  ASSERT_EQ(targets(w), (std::vector<std::string>{"upsert memos", "remove memos"}));
  // Only the edited memo travels; unchanged m1 is not resent.
  ASSERT_EQ(w[0].payload.size(), 1u);
  EXPECT_EQ(w[0].payload[0]["id"], "m2");
  EXPECT_EQ(w[1].payload, Json::parse(std::string(R"([["user_id","eq",[")") + kUserA +
                                      R"("]],["id","in",["m,3"]]])"));
  auto rows = backend.rows("memos");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["id"], "m1");
  EXPECT_EQ(rows[1]["text"], "Gym at six");
}

TEST_F(StoreTest, AChangedDaySendsAllFourBuddiesAndAHitDaySendsOneSummary) {
  AppState s = started();
  s.days[today()]["water"] = {1, 0};
  s.days[today()]["clock"] = {1, 0};  // not a counted buddy: no row
  s.hit[today()] = 1;
  s.streak.best = 7;
  s.streak.cur = 7;
  store->save(s);
  loop.advance(kPushDelay);
  EXPECT_EQ(targets(backend.writes()),
            (std::vector<std::string>{"upsert day_summary", "upsert streaks"}));
  // The counts go to the account's adding function, as what grew, under an
  // id of this push.
  auto calls = backend.requests;
  // Tallies do not show as writes: they go through the add_tallies call, kept here by filtering on
  // target.
  std::erase_if(calls, [](const Request& r) { return r.target != "add_tallies"; });
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].payload["p_pushes"].size(), 1u);
  // Each push carries an id 32 characters long.
  EXPECT_EQ(calls[0].payload["p_pushes"][0]["id"].get<std::string>().size(), 32u);
  Json tallies = calls[0].payload["p_pushes"][0]["rows"];
  // All four counted buddies are sent for the changed day, zero-count ones included; clock is left
  // out.
  ASSERT_EQ(tallies.size(), 4u);
  std::vector<std::string> buddies;
  for (const auto& row : tallies) {
    buddies.push_back(row["buddy"]);
    EXPECT_EQ(row["day"], todayIso());
    EXPECT_EQ(row["done"], row["buddy"] == "water" ? 1 : 0);
    EXPECT_EQ(row["skipped"], 0);
  }
  EXPECT_EQ(buddies, (std::vector<std::string>{"stretch", "water", "eyes", "posture"}));
  // The hit day gives one summary row carrying the current best streak of 7.
  EXPECT_EQ(
      backend.writes()[0].payload,
      Json::array(
          {{{"user_id", kUserA}, {"day", todayIso()}, {"target_hit", true}, {"best_streak", 7}}}));

  // Losing the hit or ageing a day out deletes nothing.
  backend.clearLog();
  // Removing the hit and today's counts from the state sends no delete.
  s.hit.clear();
  s.days.erase(today());
  store->save(s);
  loop.advance(kPushDelay);
  EXPECT_TRUE(backend.writes().empty());
}

TEST_F(StoreTest, FailedPushKeepsTheCopyDirtyAndRetries) {
  AppState s = started();
  backend.down = true;
  s.target = 11;
  store->save(s);
  loop.advance(kPushDelay);
  EXPECT_EQ(log.warnings.back(),
            std::make_pair(std::string(kPushWarning), std::string("Could not connect to server")));
  EXPECT_EQ(deviceCopy()->at("_dirty"), true);
  std::size_t attempts = backend.requests.size();
  // One millisecond before kPushRetry no new request has been sent; at kPushRetry the retry
  // starts.
  loop.advance(kPushRetry - 1);
  EXPECT_EQ(backend.requests.size(), attempts);
  loop.advance(1);
  EXPECT_GT(backend.requests.size(), attempts);

  // A new change moves the retry to 1500 ms after it.
  loop.advance(5000);
  s.target = 12;
  store->save(s);
  backend.down = false;
  // The new save's push, kPushDelay after it, now reaches the backend.
  loop.advance(kPushDelay);
  EXPECT_EQ(backend.rows("settings").at(0)["streak_target"], 12);
  EXPECT_EQ(deviceCopy()->at("_dirty"), false);
}

// The figures, not the constants: a change to the first wait, the doubling or
// the cap shows here.
TEST(PushRetryDelay, FifteenSecondsThenDoublingSpreadUpToAQuarterAndAtMostFiveMinutes) {
  struct Row {
    int failures;
    double spread;
    Millis wait;
  };
  // Worked rows: base 15000 doubling per failure; spread adds up to a quarter from the second
  // failure on (2 failures, spread 1: 30000 × 1.25 = 37500); 5 failures give 240000, capped at
  // 300000; spreads below 0 or above 1 act as 0 or 1.
  for (const Row& r :
       {Row{1, 0, 15000}, Row{1, 1, 15000}, Row{2, 0, 30000}, Row{2, 1, 37500}, Row{3, 0, 60000},
        Row{3, 0.5, 67500}, Row{4, 0, 120000}, Row{5, 0, 240000}, Row{5, 1, 300000},
        Row{6, 0, 300000}, Row{60, 0.9, 300000}, Row{2, -3, 30000}, Row{2, 7, 37500}})
    EXPECT_EQ(pushRetryDelay(r.failures, r.spread), r.wait)
        << r.failures << " failures, spread " << r.spread;
}

TEST_F(StoreTest, RetriesWaitAsPushRetryDelaySaysWithTheSpreadGiven) {
  // A fixed spread of 1 makes each wait the largest the formula allows.
  retrySpread = [] { return 1.0; };
  AppState s = started();
  backend.down = true;
  s.target = 11;
  store->save(s);
  loop.advance(kPushDelay);  // the first failure
  // Each retry first reads the account to merge (it may have missed changes),
  // so a retry shows as requests, not only writes.
  for (Millis wait : {15000, 37500, 75000, 150000, 300000, 300000}) {
    const std::size_t attempts = backend.requests.size();
    loop.advance(wait - 1);
    EXPECT_EQ(backend.requests.size(), attempts) << wait;
    loop.advance(1);
    EXPECT_GT(backend.requests.size(), attempts) << wait;
  }
}

TEST_F(StoreTest, AChangeUndoneBeforeItsPushLeavesTheAccountAsItWas) {
  AppState s = started();
  s.target = 11;
  store->save(s);
  loop.advance(500);
  s.target = 10;
  store->save(s);
  loop.advance(kPushDelay);
  // Set back to 10 before the push, the account keeps 10 and the copy ends clean.
  EXPECT_EQ(backend.rows("settings").at(0)["streak_target"], 10);
  EXPECT_EQ(deviceCopy()->at("_dirty"), false);
}

TEST_F(StoreTest, WhatAPartlyFailedPushCarriedIsSentAgainEvenIfUndone) {
  AppState s = started();
  s.target = 11;
  s.memos.push_back(normaliseMemo({{"id", "m1"}, {"text", "New"}}, clock.now()));
  // The memos write fails while the settings write goes through, so the push is only partly done.
  backend.failing = {"memos"};
  store->save(s);
  loop.advance(kPushDelay);
  ASSERT_EQ(backend.rows("settings").at(0)["streak_target"], 11);  // this part landed
  // Undone while the retry waits: the account must follow, not keep 11.
  s.target = 10;
  s.memos.clear();
  store->save(s);
  backend.failing.clear();
  loop.advance(kPushRetry);
  EXPECT_EQ(backend.rows("settings").at(0)["streak_target"], 10);
  // The retry sends the undone values too: the target goes back to 10 and the memo the failed push
  // carried is absent.
  EXPECT_TRUE(backend.rows("memos").empty());
  EXPECT_EQ(deviceCopy()->at("_dirty"), false);
}

TEST_F(StoreTest, NothingChangedMeansNoRequests) {
  AppState s = started();
  // push with a state equal to the baseline sends no request at all.
  store->push(s);
  settle();
  EXPECT_TRUE(backend.requests.empty());
}

// ---------------------------------------------------------------- changed elsewhere

TEST_F(StoreTest, ChangedElsewhereSeesAnotherDevicesTarget) {
  AppState s = started();
  auto ask = [&] {
    std::optional<bool> out;
    // The answer arrives through the loop, so settle runs before the check.
    store->changedElsewhere(s, [&](bool v) { out = v; });
    settle();
    EXPECT_TRUE(out);
    return out.value_or(false);
  };
  EXPECT_FALSE(ask());

  // An earlier day alone does not count.
  backend.put("day_tallies", {{"user_id", kUserA},
                              {"day", "2024-03-01"},
                              {"buddy", "water"},
                              {"done", 5},
                              {"skipped", 0}});
  EXPECT_FALSE(ask());

  // Another device's settings row differs from this state's target, which counts as a change
  // elsewhere.
  backend.put("settings", {{"user_id", kUserA}, {"streak_target", 20}});
  EXPECT_TRUE(ask());

  // Never on failure, and not while this device has a change waiting.
  backend.down = true;
  // A failed load answers false, and so does any check while this device has an unpushed change.
  EXPECT_FALSE(ask());
  backend.down = false;
  s.sound = false;
  store->save(s);
  EXPECT_FALSE(ask());
}

TEST_F(StoreTest, ChangedElsewhereIsFalseWithoutABaseline) {
  putCopy({{"target", 21}, {"_dirty", true}});
  make();
  auto r = start();
  std::optional<bool> out;
  store->changedElsewhere(normaliseState(r->state, clock.now()), [&](bool v) { out = v; });
  // Without a baseline the answer is false at once, before settle, and no request follows the
  // start's eight.
  EXPECT_EQ(out, false);
  EXPECT_TRUE(backend.requests.size() == 8u) << "no load was made";
}

TEST_F(StoreTest, AnswersArrivingAfterTheStoreIsGoneAreDropped) {
  AppState s = started();
  backend.holding = true;
  s.target = 11;
  store->save(s);
  loop.advance(kPushDelay);
  // The store is destroyed while its push is held; the backend still applies the write once
  // released.
  store.reset();
  backend.holding = false;
  backend.release();
  settle();  // must not touch the destroyed store
  EXPECT_EQ(backend.rows("settings").at(0)["streak_target"], 11);
}

}  // namespace
}  // namespace sm::account::test
