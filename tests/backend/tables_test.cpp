// Reads, upserts and deletes on the five tables, in the shapes the app sends.

#include <gtest/gtest.h>

#include "standin_client.h"

namespace sm::test {
namespace {

using nlohmann::json;

// One table's round trip: row is written and read back, then replaced by changed, then deleted
// through identity.
struct TableCase {
  const char* table;
  json row;              // without user_id
  json changed;          // the same identity with other values
  const char* identity;  // filter that picks the row, besides user_id
  const char* columns;   // select list to compare
};

// Settings and streaks have an empty identity, so user_id alone picks their row; the other tables
// add their key columns. updated_at is written but is not in columns, so it is never compared.
const TableCase kTables[] = {
    {.table = "settings",
     .row = {{"work",
              {{"on", true},
               {"start", "09:00"},
               {"end", "17:30"},
               {"days", json::array({1, 2, 3, 4, 5})}}},
             {"buddies",
              {{"stretch", {{"on", true}, {"every", 60}}},
               {"clock", {{"on", true}, {"at", "17:30"}, {"days", json::array({1, 5})}}}}},
             {"streak_target", 10},
             {"sound", true},
             {"hats", false},
             {"timezone", "Europe/Berlin"},
             {"updated_at", "2025-01-31T09:30:00.000Z"}},
     .changed = {{"work", nullptr},
                 {"buddies", json::object()},
                 {"streak_target", 12},
                 {"sound", false},
                 {"hats", true},
                 {"timezone", "Asia/Tokyo"},
                 {"updated_at", "2025-02-01T10:00:00.000Z"}},
     .identity = "",
     .columns = "work,buddies,streak_target,sound,hats,timezone"},
    {.table = "memos",
     .row = {{"id", "1706693400000"},
             {"text", "Call Mum"},
             {"mode", "weekly"},
             {"date", nullptr},
             {"days", json::array({1, 3})},
             {"times", json::array({"09:30", "14:00"})},
             {"enabled", true},
             {"updated_at", "2025-01-31T09:30:00.000Z"}},
     .changed = {{"id", "1706693400000"},
                 {"text", "Call Dad"},
                 {"mode", "once"},
                 {"date", "2025-02-03"},
                 {"days", json::array()},
                 {"times", json::array()},
                 {"enabled", false},
                 {"updated_at", "2025-02-01T10:00:00.000Z"}},
     .identity = "&id=eq.1706693400000",
     .columns = "id,text,mode,date,days,times,enabled"},
    {.table = "day_tallies",
     .row = {{"day", "2025-01-31"}, {"buddy", "water"}, {"done", 3}, {"skipped", 1}},
     .changed = {{"day", "2025-01-31"}, {"buddy", "water"}, {"done", 4}, {"skipped", 1}},
     .identity = "&day=eq.2025-01-31&buddy=eq.water",
     .columns = "day,buddy,done,skipped"},
    {.table = "day_summary",
     .row = {{"day", "2025-01-31"}, {"target_hit", true}, {"best_streak", 12}},
     .changed = {{"day", "2025-01-31"}, {"target_hit", true}, {"best_streak", 14}},
     .identity = "&day=eq.2025-01-31",
     .columns = "day,target_hit,best_streak"},
    {.table = "streaks",
     .row = {{"current", 4},
             {"current_day", "2025-01-31"},
             {"best", 12},
             {"last_perfect_week", nullptr},
             {"updated_at", "2025-01-31T09:30:00.000Z"}},
     .changed = {{"current", 0},
                 {"current_day", nullptr},
                 {"best", 12},
                 {"last_perfect_week", "2025-01-26"},
                 {"updated_at", "2025-02-01T10:00:00.000Z"}},
     .identity = "",
     .columns = "current,current_day,best,last_perfect_week"},
};

// Takes the row by value and returns a copy with user_id set, leaving kTables untouched.
json withUser(json row, const std::string& userId) {
  row["user_id"] = userId;
  return row;
}

// The row as read back: only the compared columns.
json expected(const json& row, const std::string& columns) {
  json out = json::object();
  std::size_t start = 0;
  // Splits on commas: "day,buddy" copies day and buddy from row. at() throws if a listed column is
  // missing from row.
  while (start < columns.size()) {
    auto comma = columns.find(',', start);
    // When no comma is left, npos as the length takes the rest of the string.
    std::string name = columns.substr(start, comma == std::string::npos ? comma : comma - start);
    out[name] = row.at(name);
    start = comma == std::string::npos ? columns.size() : comma + 1;
  }
  return out;
}

TEST(Tables, EachTableReadsUpsertsRepeatsAndDeletes) {
  Session s = signIn("tables");
  for (const auto& t : kTables) {
    SCOPED_TRACE(t.table);
    // mine selects every row of this user; one narrows it with the identity filter.
    const std::string mine =
        std::string(t.table) + "?select=" + t.columns + "&user_id=eq." + s.userId;
    const std::string one = mine + t.identity;

    // The first write creates the row (201); the same write again merges onto it (200).
    Reply inserted = restUpsert(t.table, withUser(t.row, s.userId), s.accessToken);
    EXPECT_EQ(inserted.status, 201) << inserted.body;
    Reply repeated = restUpsert(t.table, withUser(t.row, s.userId), s.accessToken);
    EXPECT_EQ(repeated.status, 200) << repeated.body;

    Reply read = restGet(one, s.accessToken);
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.json(), json::array({expected(t.row, t.columns)}));

    // Reading with mine rather than one after the change also checks that the upsert did not add a
    // second row.
    Reply changed = restUpsert(t.table, withUser(t.changed, s.userId), s.accessToken);
    EXPECT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(restGet(mine, s.accessToken).json(), json::array({expected(t.changed, t.columns)}));

    Reply removed =
        restDelete(std::string(t.table) + "?user_id=eq." + s.userId + t.identity, s.accessToken);
    EXPECT_EQ(removed.status, 204) << removed.body;
    EXPECT_EQ(restGet(mine, s.accessToken).json(), json::array());
  }
}

TEST(Tables, UserIdDefaultsToTheCaller) {
  Session s = signIn("default");
  // Neither write names user_id. The second still lands on the same row (200, not 201), and the
  // read shows the caller's id.
  ASSERT_EQ(restUpsert("settings", {{"streak_target", 7}}, s.accessToken).status, 201);
  ASSERT_EQ(restUpsert("settings", {{"streak_target", 8}}, s.accessToken).status, 200);
  Reply read = restGet("settings?select=user_id,streak_target", s.accessToken);
  EXPECT_EQ(read.json(), json::array({{{"user_id", s.userId}, {"streak_target", 8}}}));
}

TEST(Tables, DayRowsAreReadFromACutoffDay) {
  Session s = signIn("cutoff");
  json rows = json::array();
  // Two days times four buddies gives eight rows in one upsert; the gte filter keeps the four of
  // the later day.
  for (const char* day : {"2025-01-30", "2025-01-31"}) {
    for (const char* buddy : {"stretch", "water", "eyes", "posture"}) {
      rows.push_back(
          {{"user_id", s.userId}, {"day", day}, {"buddy", buddy}, {"done", 1}, {"skipped", 0}});
    }
  }
  ASSERT_EQ(restUpsert("day_tallies", rows, s.accessToken).status, 201);
  Reply read = restGet(
      "day_tallies?select=day,buddy&user_id=eq." + s.userId + "&day=gte.2025-01-31", s.accessToken);
  ASSERT_EQ(read.status, 200);
  ASSERT_EQ(read.json().size(), 4u);
  for (const auto& row : read.json()) EXPECT_EQ(row["day"], "2025-01-31");
  // Rows 0 to 3 of the reply, with no total counted.
  EXPECT_EQ(read.header("content-range"), "0-3/*");
}

TEST(Tables, MemosAreDeletedByAnIdList) {
  Session s = signIn("memolist");
  json memos = json::array();
  // The id "2,5" holds a comma, so the in-list must quote it. urlEncode turns the quoted value
  // into %222%2C5%22, and the delete removes ids 1 and 2,5, leaving 3.
  for (const char* id : {"1", "2,5", "3"}) {
    memos.push_back({{"user_id", s.userId},
                     {"id", id},
                     {"text", "t"},
                     {"mode", "once"},
                     {"date", nullptr},
                     {"days", json::array()},
                     {"times", json::array({"08:00"})},
                     {"enabled", true}});
  }
  ASSERT_EQ(restUpsert("memos", memos, s.accessToken).status, 201);

  Reply removed = restDelete(
      "memos?user_id=eq." + s.userId + "&id=in.(1," + urlEncode("\"2,5\"") + ")", s.accessToken);
  EXPECT_EQ(removed.status, 204) << removed.body;
  EXPECT_EQ(restGet("memos?select=id&user_id=eq." + s.userId, s.accessToken).json(),
            json::array({{{"id", "3"}}}));
}

TEST(Tables, ValuesOutsideTheColumnRulesAreRefused) {
  Session s = signIn("checks");
  struct Case {
    const char* table;
    json row;
  } cases[] = {
      {"memos", {{"id", "1"}, {"mode", "daily"}}},
      {"memos", {{"id", "1"}, {"days", json::array({7})}}},
      {"memos", {{"id", "1"}, {"times", json::array({"9:30"})}}},
      {"day_tallies", {{"day", "2025-01-31"}, {"buddy", "clock"}, {"done", 1}}},
      {"day_tallies", {{"day", "2025-01-31"}, {"buddy", "water"}, {"done", -1}}},
      {"day_tallies", {{"day", "2025-02-30"}, {"buddy", "water"}, {"done", 1}}},
      {"streaks", {{"current", 1.5}}},
  };
  for (const auto& c : cases) {
    Reply r = restUpsert(c.table, c.row, s.accessToken);
    EXPECT_EQ(r.status, 400) << c.table << " " << c.row.dump() << ": " << r.body;
    // Besides the 400, each refusal carries a JSON message.
    EXPECT_TRUE(r.json().contains("message")) << r.body;
  }
}

}  // namespace
}  // namespace sm::test
