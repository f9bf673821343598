// What an answer means, what a push adds to the tallies, and what the person
// is told about refused rows.

#include "account/sync_rules.h"

#include <gtest/gtest.h>

#include "account/merge.h"

namespace sm::account {
namespace {

// Each case gives meaning() a status, a null body and the error text. In this table, 400, 409, 413
// and 422 are refusals of the rows themselves. Status 0 (no connection), 401, 403, 404, 408, 429
// and 5xx are retry, so those rows are sent again later instead of being given up.
TEST(Answer, OnlyWhatTheAccountSaysOfTheRowsThemselvesIsARefusal) {
  struct Case {
    long status;
    const char* error;
    Answer expect;
  };
  const Case cases[] = {
      {201, "", Answer::accepted},
      {400, "new row violates check constraint", Answer::refused},
      {400, "unsupported Unicode escape sequence", Answer::refused},
      {409, "duplicate key", Answer::refused},
      {413, "Payload Too Large", Answer::refused},
      {422, "value too long", Answer::refused},
      {0, "Could not connect to server", Answer::retry},
      {401, "JWT expired", Answer::retry},
      {403, "permission denied", Answer::retry},
      {404, "Could not find the function", Answer::retry},
      {408, "timeout", Answer::retry},
      {429, "too many requests", Answer::retry},
      {500, "internal", Answer::retry},
      {503, "unavailable", Answer::retry},
  };
  for (const Case& c : cases)
    EXPECT_EQ(meaning({c.status, nullptr, c.error}), c.expect) << c.status << " " << c.error;
}

TEST(TallyGrowth, SendsWhatGrewSinceTheAccountHadThisDevicesCounts) {
  struct Case {
    const char* name;
    Json days, accounted;
    Json expect;  // {day: {buddy: [done, skipped]}} of the rows sent
  };
  // Growth is this device's count minus what the account already has from it, per day and buddy,
  // never below zero. A day that grew lists all four counted buddies, with zeros where nothing
  // grew. For example, water {3,1} here against {2,0} accounted sends water {1,1} and the other
  // three as {0,0}. Buddies outside the four, such as clock, are never sent.
  const Case cases[] = {
      {"nothing new",
       {{"2024-03-05", {{"water", {2, 0}}}}},
       {{"2024-03-05", {{"water", {2, 0}}}}},
       Json::object()},
      {"one more answer",
       {{"2024-03-05", {{"water", {3, 1}}}}},
       {{"2024-03-05", {{"water", {2, 0}}}}},
       {{"2024-03-05",
         {{"stretch", {0, 0}}, {"water", {1, 1}}, {"eyes", {0, 0}}, {"posture", {0, 0}}}}}},
      {"a day the account has none of",
       {{"2024-03-06", {{"eyes", {1, 0}}}}},
       Json::object(),
       {{"2024-03-06",
         {{"stretch", {0, 0}}, {"water", {0, 0}}, {"eyes", {1, 0}}, {"posture", {0, 0}}}}}},
      {"fewer here than accounted (taken from the account, not yet merged): nothing below zero",
       {{"2024-03-05", {{"water", {1, 0}}}}},
       {{"2024-03-05", {{"water", {4, 2}}}}},
       Json::object()},
      {"buddies that are not counted never travel",
       {{"2024-03-05", {{"clock", {1, 0}}}}},
       Json::object(),
       Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, Json> days, accounted;
    // tallyGrowth takes std::map keyed by day, so the Json objects are copied into maps first.
    for (auto it = c.days.begin(); it != c.days.end(); ++it) days[it.key()] = it.value();
    for (auto it = c.accounted.begin(); it != c.accounted.end(); ++it)
      accounted[it.key()] = it.value();
    Json got = Json::object();
    // Each sent row is folded back into the {day: {buddy: [done, skipped]}} shape of expect, so
    // row order does not affect the comparison.
    for (const auto& row : tallyGrowth(days, accounted))
      got[row["day"].get<std::string>()][row["buddy"].get<std::string>()] = {row["done"],
                                                                             row["skipped"]};
    EXPECT_EQ(got, c.expect);

    // Once the account confirms them, nothing is left to send.
    std::vector<TallyPush> pushes = {{newPushId(), tallyGrowth(days, accounted)}};
    addTallies(accounted, pushes);
    EXPECT_TRUE(tallyGrowth(days, accounted).empty());
  }
}

TEST(TallyGrowth, PushIdsDoNotRepeat) {
  std::set<std::string> ids;
  // Any repeated id would leave the set with fewer than 1000 entries.
  for (int i = 0; i < 1000; ++i) ids.insert(newPushId());
  EXPECT_EQ(ids.size(), 1000u);
}

TEST(Refusals, TheNoteNamesTheFirstItemAndCountsTheRest) {
  Refusals r;
  // An empty Refusals gives an empty note.
  EXPECT_EQ(refusalText(r), "");
  // An entry is keyed by table and row id and holds the item's name, the reason and a third field
  // left null. With one entry, the note names the item and the reason and says it stays on this
  // computer.
  r["memo:1"] = {"the memo “Tea”", "an account holds at most 500 rows in memos", nullptr};
  EXPECT_EQ(refusalText(r),
            "Couldn’t save the memo “Tea” to your account (an account holds at most 500 rows in "
            "memos). It stays on this computer.");
  r["settings"] = {"your settings", "value too long", nullptr};
  // A second entry adds a sentence counting the one other item.
  EXPECT_NE(refusalText(r).find("1 other item has the same problem."), std::string::npos);
  // toJson and refusalsFromJson round-trip both entries.
  EXPECT_EQ(refusalsFromJson(toJson(r)).size(), 2u);
}

// The base a merge compares with holds each refused row as it was before:
// a memo the account never took is this device's new memo, not one the
// account removed.
TEST(Refusals, AMemoTheAccountNeverTookIsNotTakenForARemoval) {
  const Json memo = {{"id", "m1"}, {"text", "Tea"}, {"mode", "once"}, {"on", true}};
  AccountSnapshot here = toSnapshot({{"memos", {memo}}});
  AccountSnapshot base = here;  // as the base holds it once refused
  Refusals refused = {{"memo:m1", {"the memo “Tea”", "refused", nullptr}}};
  // withPriors puts each refused row back in the base as it was; here the third field is null.
  // Against an account with no rows, the merge then sees the memo as this device's addition and
  // keeps it. Merging with the unmodified base instead reads the memo as removed by the account.
  AccountSnapshot merged =
      mergeWithAccount(withPriors(base, refused), here, {}, AccountRows{}, "2024-3-5");
  ASSERT_EQ(merged.memos.size(), 1u);
  EXPECT_TRUE(mergeWithAccount(base, here, {}, AccountRows{}, "2024-3-5").memos.empty())
      << "without the prior the memo would be lost";
}

}  // namespace
}  // namespace sm::account
