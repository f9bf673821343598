// The pure conversions between the state, its synced part and the rows.

#include "account/snapshot.h"

#include <gtest/gtest.h>

namespace sm::account {
namespace {

// Day keys are unpadded, ISO dates padded; an impossible date such as 2023-2-29 or month 13 gives
// an empty string both ways, and a full timestamp is cut to its date.
TEST(DateKeys, ConvertBetweenDayKeyAndIsoDate) {
  struct Case {
    std::string in, iso, dayKey;
  } cases[] = {
      {.in = "2024-3-5", .iso = "2024-03-05", .dayKey = "2024-3-5"},
      {.in = "2024-03-05", .iso = "2024-03-05", .dayKey = "2024-3-5"},
      {.in = "2024-12-31", .iso = "2024-12-31", .dayKey = "2024-12-31"},
      {.in = "2024-2-29", .iso = "2024-02-29", .dayKey = "2024-2-29"},
      {.in = "2023-2-29", .iso = "", .dayKey = ""},  // not a calendar date
      {.in = "2024-13-1", .iso = "", .dayKey = ""},
      {.in = "hello", .iso = "", .dayKey = ""},
      {.in = "2024-3", .iso = "", .dayKey = ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toIsoDate(c.in), c.iso) << c.in;
    EXPECT_EQ(toDayKey(c.in), c.dayKey) << c.in;
    // A valid date survives day key to ISO and back unchanged.
    if (!c.iso.empty()) EXPECT_EQ(toDayKey(toIsoDate(c.dayKey)), c.dayKey) << c.in;
  }
  EXPECT_EQ(toDayKey("2024-03-05T23:59:59.000Z"), "2024-3-5");
}

// Keys are sorted and whole floats written as integers (2.0 as 2), so equal data gives equal text;
// null members stay.
TEST(CanonicalJson, EqualDataGivesEqualTextWhateverTheOrder) {
  Json a = Json::parse(R"({"b":{"y":1,"x":[3,1]},"a":2.0,"c":null})");
  Json b = Json::parse(R"({"c":null,"a":2,"b":{"x":[3,1],"y":1.0}})");
  EXPECT_EQ(canonicalJson(a), canonicalJson(b));
  EXPECT_EQ(canonicalJson(a), R"({"a":2,"b":{"x":[3,1],"y":1},"c":null})");
  // Arrays keep their order; fractions stay.
  EXPECT_NE(canonicalJson(Json::parse("[1,3]")), canonicalJson(Json::parse("[3,1]")));
  EXPECT_EQ(canonicalJson(Json::parse("[1.5]")), "[1.5]");
}

// The snapshot drops device-local members (next, front, pausedUntil) and the buddy ghost; renames
// target and on; turns an empty memo date into null, the id 17 into "17" and missing lists into
// []; a memo without on is enabled; drops a day key that is not a date; and writes hats and
// last_perfect_week as null when unset.
TEST(Snapshot, HoldsOnlyTheSyncedFieldsInAccountForm) {
  Json state = Json::parse(R"({
    "work": {"on": true, "start": "09:00", "end": "17:30", "days": [1,2]},
    "b": {"water": {"on": false, "every": 30, "next": 123},
          "clock": {"on": true, "every": 60, "at": "17:30", "days": [1], "next": 9},
          "ghost": {"on": true}},
    "target": 12, "sound": false, "front": false, "pausedUntil": 99,
    "memos": [{"id": "m1", "text": "Call", "mode": "once", "date": "", "on": false},
              {"id": 17, "text": "Gym", "mode": "weekly", "days": [1], "times": ["08:00"]}],
    "days": {"2024-3-5": {"water": [2, 1]}, "not-a-day": {"water": [1, 0]}},
    "hit": {"2024-3-4": 1},
    "streak": {"cur": 3, "best": 7, "day": "2024-3-5"},
    "weekParty": ""
  })");
  Json snap = toJson(toSnapshot(state));
  EXPECT_EQ(snap["settings"], Json::parse(R"({
    "work": {"on": true, "start": "09:00", "end": "17:30", "days": [1,2]},
    "buddies": {"water": {"on": false, "every": 30},
                "clock": {"on": true, "at": "17:30", "days": [1]}},
    "streak_target": 12, "sound": false, "hats": null})"));
  EXPECT_EQ(snap["memos"], Json::parse(R"([
    {"id": "m1", "text": "Call", "mode": "once", "date": null, "days": [], "times": [],
     "enabled": false},
    {"id": "17", "text": "Gym", "mode": "weekly", "date": null, "days": [1],
     "times": ["08:00"], "enabled": true}])"));
  // A day as the account holds it: the four counted buddies.
  EXPECT_EQ(snap["days"], Json::parse(R"({"2024-03-05": {"water": [2, 1], "stretch": [0, 0],
                                                         "eyes": [0, 0], "posture": [0, 0]}})"));
  EXPECT_EQ(snap["hit"], Json::parse(R"({"2024-03-04": true})"));
  EXPECT_EQ(snap["streak"], Json::parse(R"({"current": 3, "current_day": "2024-03-05",
    "best": 7, "last_perfect_week": null})"));
}

// Timer positions, pause, front, focus and memoFired may all differ; the synced text must not.
TEST(Snapshot, DeviceLocalFieldsDoNotChangeIt) {
  Json a = Json::parse(R"({"b": {"water": {"on": true, "every": 30, "next": 1}},
                          "pausedUntil": 0, "front": true, "focus": {"on": false}})");
  Json b = a;
  b["b"]["water"]["next"] = 5000;
  b["pausedUntil"] = 777;
  b["front"] = false;
  b["focus"]["on"] = true;
  b["memoFired"] = {{"x", 1}};
  EXPECT_EQ(canonicalText(toSnapshot(a)), canonicalText(toSnapshot(b)));
}

// Null buddies, sound and memo days, tallies on two days and one summary day missed, to exercise
// each fallback in fromRows.
AccountRows sampleRows() {
  AccountRows rows;
  rows.settings = Json::parse(R"({"user_id": "u", "work": {"on": false}, "buddies": null,
    "streak_target": 8, "sound": null, "hats": false})");
  rows.memos = {Json::parse(R"({"id": "m1", "text": "Call", "mode": "once",
    "date": "2024-03-09", "days": null, "times": ["09:00"], "enabled": true})")};
  rows.tallies = {
      Json::parse(R"({"day": "2024-03-05", "buddy": "water", "done": 4, "skipped": 1})"),
      Json::parse(R"({"day": "2024-03-05", "buddy": "eyes", "done": 0, "skipped": 2})"),
      Json::parse(R"({"day": "2024-03-01", "buddy": "water", "done": 9, "skipped": 0})")};
  rows.summary = {Json::parse(R"({"day": "2024-03-01", "target_hit": true})"),
                  Json::parse(R"({"day": "2024-03-02", "target_hit": false})")};
  rows.streak = Json::parse(R"({"current": 2, "current_day": "2024-03-05", "best": 5,
    "last_perfect_week": null})");
  return rows;
}

// Null members are left out for the engine's defaults; tallies group by day key; only summary days
// with target_hit true enter hit; today's tallies also fill tally; weekParty is "" and hist empty.
TEST(FromRows, BuildsThePartialStateTheEngineCompletes) {
  Json st = fromRows(sampleRows(), "2024-3-5");
  EXPECT_EQ(st["work"], Json::parse(R"({"on": false})"));
  EXPECT_FALSE(st.contains("b"));  // null buddies leave the engine's defaults
  EXPECT_FALSE(st.contains("sound"));
  EXPECT_EQ(st["target"], 8);
  EXPECT_EQ(st["hats"], false);
  EXPECT_EQ(st["memos"], Json::parse(R"([{"id": "m1", "text": "Call", "mode": "once",
    "date": "2024-03-09", "days": [], "times": ["09:00"], "on": true}])"));
  EXPECT_EQ(st["days"], Json::parse(R"({"2024-3-5": {"water": [4, 1], "eyes": [0, 2]},
                                        "2024-3-1": {"water": [9, 0]}})"));
  EXPECT_EQ(st["hit"], Json::parse(R"({"2024-3-1": 1})"));
  EXPECT_EQ(st["streak"], Json::parse(R"({"cur": 2, "best": 5, "day": "2024-3-5"})"));
  EXPECT_EQ(st["weekParty"], "");
  EXPECT_EQ(st["tally"], Json::parse(R"({"date": "2024-3-5",
    "counts": {"water": 4, "eyes": 0}, "skips": {"water": 1, "eyes": 2}})"));
  EXPECT_EQ(st["hist"], Json::object());
}

// Going back to the snapshot zero-fills the other buddies on 2024-03-01 and keeps the memo's ISO
// date.
TEST(FromRows, RoundTripsThroughTheSnapshot) {
  Json st = fromRows(sampleRows(), "2024-3-5");
  AccountSnapshot snap = toSnapshot(st);
  EXPECT_EQ(snap.days.at("2024-03-01"), Json::parse(R"({"water": [9, 0], "stretch": [0, 0],
                                                        "eyes": [0, 0], "posture": [0, 0]})"));
  EXPECT_EQ(snap.hit, std::set<std::string>{"2024-03-01"});
  EXPECT_EQ(snap.memos.at(0)["date"], "2024-03-09");
}

// A settings row with a target but no work, and a best streak of 0, still count as empty; a best
// of 1 or a single memo does not.
TEST(IsEmptyAccount, OnlyWithoutWorkMemosTalliesAndBestStreak) {
  AccountRows empty;
  EXPECT_TRUE(isEmptyAccount(empty));
  AccountRows settingsWithoutWork;
  settingsWithoutWork.settings = Json::parse(R"({"work": null, "streak_target": 5})");
  settingsWithoutWork.streak = Json::parse(R"({"best": 0})");
  EXPECT_TRUE(isEmptyAccount(settingsWithoutWork));

  AccountRows full = sampleRows();
  EXPECT_FALSE(isEmptyAccount(full));
  AccountRows onlyStreak;
  onlyStreak.streak = Json::parse(R"({"best": 1})");
  EXPECT_FALSE(isEmptyAccount(onlyStreak));
  AccountRows onlyMemo;
  onlyMemo.memos = full.memos;
  EXPECT_FALSE(isEmptyAccount(onlyMemo));
}

// Tallies of earlier days and the order of memos leave the key alone; today's tally, today's hit,
// the target, the best streak and a memo's text each change it.
TEST(CompareKey, CountsSettingsMemosStreakAndTodayOnly) {
  Json st = fromRows(sampleRows(), "2024-3-5");
  const std::string today = "2024-03-05";
  std::string key = compareKey(toSnapshot(st), today);

  Json earlier = st;
  earlier["days"]["2024-3-1"]["water"] = {10, 0};
  EXPECT_EQ(compareKey(toSnapshot(earlier), today), key);

  Json reordered = st;
  reordered["memos"].push_back({{"id", "a0"}, {"text", "x"}, {"mode", "once"}});
  Json reordered2 = st;
  // reordered2 puts the same added memo first instead of last.
  reordered2["memos"].insert(reordered2["memos"].begin(), reordered["memos"][1]);
  EXPECT_EQ(compareKey(toSnapshot(reordered), today), compareKey(toSnapshot(reordered2), today));

  // The unary + turns each captureless lambda into a function pointer, so the braced list has a
  // single element type.
  for (auto change :
       {+[](Json& s) { s["target"] = 9; },
        +[](Json& s) {
          s["days"]["2024-3-5"]["water"] = {5, 1};
        },
        +[](Json& s) { s["hit"]["2024-3-5"] = 1; }, +[](Json& s) { s["streak"]["best"] = 6; },
        +[](Json& s) { s["memos"][0]["text"] = "Call Mum"; }}) {
    Json changed = st;
    change(changed);
    EXPECT_NE(compareKey(toSnapshot(changed), today), key) << changed.dump();
  }
}

}  // namespace
}  // namespace sm::account
