// Merging the account with a device copy changed while out of touch: each
// row or member from the side that changed it, the later change where both
// did, and tallies that add up what each side counted.

#include "account/merge.h"

#include <gtest/gtest.h>

#include "base/utc_time.h"

namespace sm::account {
namespace {

// Day key in the state's unpadded form; the rows use ISO dates.
constexpr const char* kToday = "2024-3-5";
constexpr Millis kAt1000 = 1709632800000;  // 2024-03-05T10:00:00Z

AccountSnapshot snap(Json state) { return toSnapshot(state); }

// The account's rows for a state, each stamped `updatedAt`.
AccountRows rowsAt(const Json& state, const std::string& updatedAt) {
  // rowsOf turns a snapshot into rows; only settings, streak and memo rows get the stamp, tallies
  // and summary keep none.
  AccountRows rows = rowsOf(toSnapshot(state));
  rows.settings["updated_at"] = updatedAt;
  rows.streak["updated_at"] = updatedAt;
  for (auto& m : rows.memos) m["updated_at"] = updatedAt;
  return rows;
}

// Memos differ only in id and text, so a change to either is what the merge has to keep or drop.
Json memo(const char* id, const char* text) {
  return {{"id", id}, {"text", text}, {"mode", "once"}, {"date", "2024-03-06"}, {"on", true}};
}

TEST(MergeWithAccount, EachSideKeepsWhatOnlyItChangedAndTheLaterChangeWinsWhereBothDid) {
  const Json base = {{"target", 10},
                     {"sound", true},
                     {"memos", {memo("a", "Call mum"), memo("b", "Plants")}},
                     {"days", {{"2024-3-5", {{"water", {2, 0}}}}}},
                     {"streak", {{"cur", 1}, {"best", 3}, {"day", "2024-3-4"}}}};
  struct Case {
    const char* name;
    Json here, remote;
    Millis hereAt;         // this device's edit time for every row it changed
    const char* remoteAt;  // the account's updated_at
    Json expect;           // members of the merged state to check
  };
  // Top-level members of `changes` replace the base's whole; nested members are not merged.
  auto with = [&](Json changes) {
    Json s = base;
    for (auto it = changes.begin(); it != changes.end(); ++it) s[it.key()] = it.value();
    return s;
  };
  const Case cases[] = {
      {.name = "target changed elsewhere only",
       .here = base,
       .remote = with({{"target", 42}}),
       .hereAt = kAt1000,
       .remoteAt = "2024-03-05T09:00:00+00:00",
       .expect = {{"target", 42}}},
      {.name = "target changed here only",
       .here = with({{"target", 15}}),
       .remote = base,
       .hereAt = kAt1000,
       .remoteAt = "2024-03-05T11:00:00+00:00",
       .expect = {{"target", 15}}},
      {.name = "different members of one row",
       .here = with({{"sound", false}}),
       .remote = with({{"target", 42}}),
       .hereAt = kAt1000,
       .remoteAt = "2024-03-05T11:00:00.000Z",
       .expect = {{"target", 42}, {"sound", false}}},
      {.name = "both changed, the account later",
       .here = with({{"target", 15}}),
       .remote = with({{"target", 42}}),
       .hereAt = kAt1000,
       .remoteAt = "2024-03-05T10:00:01+00:00",
       .expect = {{"target", 42}}},
      {.name = "both changed, this device later",
       .here = with({{"target", 15}}),
       .remote = with({{"target", 42}}),
       .hereAt = kAt1000,
       .remoteAt = "2024-03-05T09:59:59.999+00:00",
       .expect = {{"target", 15}}},
      {.name = "memo edited here, another added elsewhere",
       .here = with({{"memos", {memo("a", "Call dad"), memo("b", "Plants")}}}),
       .remote = with({{"memos", {memo("a", "Call mum"), memo("b", "Plants"), memo("c", "Bins")}}}),
       .hereAt = kAt1000,
       .remoteAt = "2024-03-05T11:00:00Z",
       .expect = {{"memos", {memo("a", "Call dad"), memo("b", "Plants"), memo("c", "Bins")}}}},
      {.name = "memo removed elsewhere, untouched here",
       .here = base,
       .remote = with({{"memos", {memo("a", "Call mum")}}}),
       .hereAt = kAt1000,
       .remoteAt = "2024-03-05T11:00:00Z",
       .expect = {{"memos", {memo("a", "Call mum")}}}},
      {.name = "memo removed here, edited later elsewhere",
       .here = with({{"memos", {memo("a", "Call mum")}}}),
       .remote = with({{"memos", {memo("a", "Call mum"), memo("b", "Plants!")}}}),
       .hereAt = kAt1000,
       .remoteAt = "2024-03-05T11:00:00Z",
       .expect = {{"memos", {memo("a", "Call mum"), memo("b", "Plants!")}}}},
      {.name = "both counted today: the counts add up",
       .here = with({{"days", {{"2024-3-5", {{"water", {3, 0}}}}}}}),
       .remote = with({{"days", {{"2024-3-5", {{"water", {4, 1}}, {"eyes", {1, 0}}}}}}}),
       .hereAt = kAt1000,
       .remoteAt = "2024-03-05T11:00:00Z",
       .expect =
           {{"days",
             {{"2024-3-5",
               {{"water", {5, 1}}, {"eyes", {1, 0}}, {"stretch", {0, 0}}, {"posture", {0, 0}}}}}}}},
      {.name = "streak moved on both, the account later",
       .here = with({{"streak", {{"cur", 2}, {"best", 3}, {"day", "2024-3-5"}}}}),
       .remote = with({{"streak", {{"cur", 5}, {"best", 5}, {"day", "2024-3-5"}}}}),
       .hereAt = kAt1000,
       .remoteAt = "2024-03-05T12:00:00Z",
       .expect = {{"streak", {{"cur", 5}, {"best", 5}, {"day", "2024-3-5"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditTimes edits;
    // Each row this device changed from base gets its edit time, as a real device would have
    // recorded it.
    for (const auto& row : changedRows(snap(base), snap(c.here))) edits[row] = c.hereAt;
    AccountSnapshot merged =
        mergeWithAccount(snap(base), snap(c.here), edits, rowsAt(c.remote, c.remoteAt), kToday);
    // The merge is turned back into state form; memos and streak are compared through the
    // snapshot, where their order and names are canonical, other members directly.
    const Json state = fromRows(rowsOf(merged), kToday);
    for (auto it = c.expect.begin(); it != c.expect.end(); ++it) {
      if (it.key() == "memos") {
        EXPECT_EQ(canonicalJson(toSnapshot(state).memos), canonicalJson(snap(c.expect).memos));
      } else if (it.key() == "streak") {
        EXPECT_EQ(canonicalJson(toSnapshot(state).streak), canonicalJson(snap(c.expect).streak));
      } else {
        EXPECT_EQ(state[it.key()], it.value()) << it.key();
      }
    }
  }
}

// Each buddy and each part of the working hours is its own member, with its
// own time on the account (changed_at); a removed memo has its removal's
// time (a tombstone).
TEST(MergeWithAccount, BuddiesWorkingHoursAndRemovalsMergeOnTheirOwnTimes) {
  // merge_patch changes only the named leaves, so every 30 for water keeps its on: true. Every
  // account row is stamped 12:00, after this device's 10:00 edits, yet member stamps in
  // changed_at, such as buddies.water at 09:00, decide over that row stamp; a memo edited here at
  // 10:00:00 loses to a removal at 10:00:01 and survives one at 09:59:59.
  const Json base = {
      {"b", {{"water", {{"on", true}, {"every", 45}}}, {"stretch", {{"on", true}, {"every", 60}}}}},
      {"work", {{"on", true}, {"start", "09:00"}, {"end", "17:30"}}},
      {"memos", {memo("a", "Plants")}}};
  auto with = [&](Json changes) {
    Json s = base;
    s.merge_patch(changes);
    return s;
  };
  struct Case {
    const char* name;
    Json here, remote;
    Json changedAt;           // the account's member stamps
    const char* tombstoneAt;  // when the account removed memo "a", if it did
    Json expect;              // members of the merged state
  };
  const Case cases[] = {
      {"one buddy here, another on the account",
       with({{"b", {{"water", {{"every", 30}}}}}}),
       with({{"b", {{"stretch", {{"every", 50}}}}}}),
       {{"buddies.stretch", "2024-03-05T11:00:00Z"}},
       nullptr,
       {{"b",
         {{"water", {{"on", true}, {"every", 30}}}, {"stretch", {{"on", true}, {"every", 50}}}}}}},
      {"the same buddy on both: the account's stamp is later",
       with({{"b", {{"water", {{"every", 30}}}}}}),
       with({{"b", {{"water", {{"every", 20}}}}}}),
       {{"buddies.water", "2024-03-05T10:00:01Z"}},
       nullptr,
       {{"b",
         {{"water", {{"on", true}, {"every", 20}}}, {"stretch", {{"on", true}, {"every", 60}}}}}}},
      {"the same buddy on both: this device later, though the row changed after",
       with({{"b", {{"water", {{"every", 30}}}}}}),
       with({{"b", {{"water", {{"every", 20}}}}}, {"hats", false}}),
       {{"buddies.water", "2024-03-05T09:00:00Z"}, {"hats", "2024-03-05T12:00:00Z"}},
       nullptr,
       {{"b",
         {{"water", {{"on", true}, {"every", 30}}}, {"stretch", {{"on", true}, {"every", 60}}}}},
        {"hats", false}}},
      {"start of the working day here, end on the account",
       with({{"work", {{"start", "08:00"}}}}),
       with({{"work", {{"end", "16:00"}}}}),
       {{"work.end", "2024-03-05T11:00:00Z"}},
       nullptr,
       {{"work", {{"on", true}, {"start", "08:00"}, {"end", "16:00"}}}}},
      {"memo edited here before its removal on the account",
       with({{"memos", {memo("a", "Water the plants")}}}),
       with({{"memos", Json::array()}}),
       Json::object(),
       "2024-03-05T10:00:01Z",
       {{"memos", Json::array()}}},
      {"memo edited here after its removal on the account",
       with({{"memos", {memo("a", "Water the plants")}}}),
       with({{"memos", Json::array()}}),
       Json::object(),
       "2024-03-05T09:59:59Z",
       {{"memos", {memo("a", "Water the plants")}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditTimes edits;
    for (const auto& row : changedRows(snap(base), snap(c.here))) edits[row] = kAt1000;
    // All account rows are stamped 12:00, later than every local edit.
    AccountRows rows = rowsAt(c.remote, "2024-03-05T12:00:00Z");
    // Member stamps replace whatever changed_at rowsOf produced.
    rows.settings["changed_at"] = c.changedAt;
    if (c.tombstoneAt) rows.tombstones = {{{"id", "a"}, {"deleted_at", c.tombstoneAt}}};
    const Json state =
        fromRows(rowsOf(mergeWithAccount(snap(base), snap(c.here), edits, rows, kToday)), kToday);
    for (auto it = c.expect.begin(); it != c.expect.end(); ++it) {
      // Buddies and working hours are compared in the snapshot's account form, where b appears as
      // settings.buddies.
      if (it.key() == "memos")
        EXPECT_EQ(canonicalJson(toSnapshot(state).memos), canonicalJson(snap(c.expect).memos));
      else if (it.key() == "b")
        EXPECT_EQ(canonicalJson(toSnapshot(state).settings["buddies"]),
                  canonicalJson(toSnapshot(c.expect).settings["buddies"]));
      else if (it.key() == "work")
        EXPECT_EQ(canonicalJson(toSnapshot(state).settings["work"]),
                  canonicalJson(toSnapshot(c.expect).settings["work"]));
      else
        EXPECT_EQ(state[it.key()], it.value()) << it.key();
    }
  }
}

TEST(MergeWithAccount, AnAccountWithoutRowsTakesNothingAwayFromThisDevice) {
  const Json here = {{"target", 21},
                     {"days", {{"2024-3-4", {{"water", {3, 0}}}}}},
                     {"streak", {{"cur", 2}, {"best", 3}, {"day", "2024-3-4"}}}};
  // No edits and default rows: the merge must return this device's snapshot unchanged.
  AccountSnapshot merged = mergeWithAccount(snap(here), snap(here), {}, AccountRows{}, kToday);
  EXPECT_EQ(canonicalText(merged), canonicalText(snap(here)));
}

// Z, fractions and offsets given as ±HH:MM, ±HHMM or ±HH are read, and a missing zone counts as
// UTC: 12:00+02:00, 05:30-04:30 and 11:00+01 all equal 10:00Z. A one-digit offset or plain text
// gives 0.
TEST(ParseIsoUtc, ReadsTheAccountsTimestamps) {
  EXPECT_EQ(parseIsoUtc("2024-03-05T10:00:00Z"), kAt1000);
  EXPECT_EQ(parseIsoUtc("2024-03-05T10:00:00.250+00:00"), kAt1000 + 250);
  EXPECT_EQ(parseIsoUtc("2024-03-05T10:00:00"), kAt1000);
  // A database whose session zone is not UTC writes its offset.
  EXPECT_EQ(parseIsoUtc("2024-03-05T12:00:00+02:00"), kAt1000);
  EXPECT_EQ(parseIsoUtc("2024-03-05T05:30:00.000-0430"), kAt1000);
  EXPECT_EQ(parseIsoUtc("2024-03-05T11:00:00+01"), kAt1000);
  EXPECT_EQ(parseIsoUtc("2024-03-05T10:00:00+2"), 0);
  EXPECT_EQ(parseIsoUtc("yesterday"), 0);
}

}  // namespace
}  // namespace sm::account
