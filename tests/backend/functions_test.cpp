// The functions join, seen and set_reminders, and what they record.

#include <gtest/gtest.h>

#include "standin_client.h"

namespace sm::test {
namespace {

using nlohmann::json;

// Builds one valid item due `minute` minutes after 09:00 UTC on a fixed day, with milliseconds and
// a Z suffix. For example, minute 75 gives hour 9 + 1 = 10 and minute 15, so
// 2025-01-31T10:15:00.000Z.
json planItem(int minute, const char* buddy = "water") {
  char due[32];
  std::snprintf(due, sizeof due, "2025-01-31T%02d:%02d:00.000Z", 9 + minute / 60, minute % 60);
  return {{"buddy", buddy},
          {"due_at", due},
          {"title", "Gulp says: Sip sip!"},
          {"body", "A glass of water?"}};
}

// Items sit at minutes 0 to n-1, so every due_at differs. 200 items is the largest plan the tests
// see stored, and 201 is refused.
json plan(int items) {
  json out = json::array();
  for (int i = 0; i < items; ++i) out.push_back(planItem(i));
  return out;
}

// The stored plan of a user, or null.
json storedPlan(const std::string& userId) {
  // Reads the stored items as text through the admin connection, outside the API. An absent row
  // gives a null json, so comparisons see exactly what the database holds.
  auto r =
      adminDb().exec("select items::text from shelf_mates.reminder_plans where user_id = $1::uuid",
                     {{userId, gateway::kTextOid}});
  return r.rows() == 0 ? json() : json::parse(r.text(0, 0));
}

// The second join must leave first_join_at unchanged and move last_join_at past it; the query's
// second column is that comparison.
TEST(Functions, JoinRecordsTheFirstAndLatestJoin) {
  Session s = signIn("join");
  Reply first = rpc("join", json::object(), s.accessToken);
  EXPECT_EQ(first.status, 204) << first.body;
  EXPECT_TRUE(first.body.empty());
  const auto before = adminDb().exec(
      "select first_join_at::text from shelf_mates.accounts where user_id = $1::uuid",
      {{s.userId, gateway::kTextOid}});
  ASSERT_EQ(before.rows(), 1);

  EXPECT_EQ(rpc("join", json::object(), s.accessToken).status, 204);
  const auto after = adminDb().exec(
      "select first_join_at::text, last_join_at > first_join_at from shelf_mates.accounts "
      "where user_id = $1::uuid",
      {{s.userId, gateway::kTextOid}});
  ASSERT_EQ(after.rows(), 1);
  EXPECT_EQ(after.text(0, 0), before.text(0, 0));
  EXPECT_TRUE(after.boolean(0, 1));
}

// Two heartbeats from one session leave a single devices row, whose session_id equals the
// session_id claim of the access token.
TEST(Functions, SeenRecordsTheHeartbeatOfTheSession) {
  Session s = signIn("seen");
  EXPECT_EQ(rpc("seen", json::object(), s.accessToken).status, 204);
  EXPECT_EQ(rpc("seen", json::object(), s.accessToken).status, 204);
  const auto devices =
      adminDb().exec("select session_id from shelf_mates.devices where user_id = $1::uuid",
                     {{s.userId, gateway::kTextOid}});
  ASSERT_EQ(devices.rows(), 1);
  EXPECT_EQ(devices.text(0, 0), claimsOf(s.accessToken)["session_id"]);
}

// Each call replaces rather than merges: 200 items, then one, then none, and each time the stored
// value equals exactly what was sent.
TEST(Functions, EachPlanReplacesTheWholePreviousOne) {
  Session s = signIn("plan");
  Reply full = rpc("set_reminders", {{"p_items", plan(200)}}, s.accessToken);
  EXPECT_EQ(full.status, 204) << full.body;
  EXPECT_EQ(storedPlan(s.userId), plan(200));

  json small = json::array({planItem(5, "memo")});
  small[0]["body"] = "Water the plants";
  ASSERT_EQ(rpc("set_reminders", {{"p_items", small}}, s.accessToken).status, 204);
  EXPECT_EQ(storedPlan(s.userId), small);

  ASSERT_EQ(rpc("set_reminders", {{"p_items", json::array()}}, s.accessToken).status, 204);
  EXPECT_EQ(storedPlan(s.userId), json::array());
}

TEST(Functions, PlansThatAreNotPlanItemListsAreRefused) {
  Session s = signIn("badplan");
  // A valid two-item plan is stored first so that the refused cases can be shown to leave it
  // untouched.
  ASSERT_EQ(rpc("set_reminders", {{"p_items", plan(2)}}, s.accessToken).status, 204);

  // Returns a one-item list whose item is valid except for `key`, so each case breaks exactly one
  // rule.
  auto with = [](const char* key, json value) {
    json item = planItem(0);
    item[key] = std::move(value);
    return json::array({item});
  };
  json missing = planItem(0);
  missing.erase("due_at");
  json extra = planItem(0);
  extra["note"] = "x";
  struct Case {
    const char* what;
    json items;
  } cases[] = {
      {"an object", json::object()},
      {"text", "[]"},
      {"null", nullptr},
      {"201 items", plan(201)},
      {"an item that is not an object", json::array({"water"})},
      {"an item without due_at", json::array({missing})},
      {"an item with another member", json::array({extra})},
      {"a number as body", with("body", 5)},
      {"an unknown buddy", with("buddy", "kettle")},
      {"a local time", with("due_at", "2025-01-31 09:30")},
      {"no milliseconds", with("due_at", "2025-01-31T09:30:00Z")},
      {"an impossible date", with("due_at", "2025-13-31T09:30:00.000Z")},
      {"a very long body", with("body", std::string(5000, 'x'))},
  };
  for (const auto& c : cases) {
    Reply r = rpc("set_reminders", {{"p_items", c.items}}, s.accessToken);
    EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
    EXPECT_TRUE(r.json()["message"].is_string()) << c.what;
  }
  EXPECT_EQ(storedPlan(s.userId), plan(2)) << "a refused plan leaves the last one in place";

  // Without p_items no function signature matches, so the answer is 404 with PGRST202 rather than
  // the 400 of a bad value.
  Reply noArgument = rpc("set_reminders", json::object(), s.accessToken);
  EXPECT_EQ(noArgument.status, 404);
  EXPECT_EQ(noArgument.json()["code"], "PGRST202");
}

}  // namespace
}  // namespace sm::test
