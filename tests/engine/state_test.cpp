// Loading a saved record: defaults, repairs and clamping.
#include "engine/state.h"

#include <gtest/gtest.h>

#include "engine/schedule.h"
#include "fakes.h"

namespace sm {
namespace {

using test::local;
using test::ScopedTz;

// Every test runs in London time on Tuesday 5 March 2024 at 10:00, outside summer time.
class NormaliseTest : public ::testing::Test {
 protected:
  ScopedTz tz{"Europe/London"};
  Millis now = local(2024, 3, 5, 10, 0);  // a Tuesday
};

// Interval buddies start their first wait from now, and the daily one falls on today's 17:30 since
// that is still ahead.
TEST_F(NormaliseTest, EmptyRecordGivesDefaults) {
  AppState s = normaliseState(Json::object(), now);
  EXPECT_TRUE(s.work.on);
  EXPECT_EQ(s.work.start, "09:00");
  EXPECT_EQ(s.work.end, "17:30");
  EXPECT_EQ(s.work.days, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(s.hats && s.front && s.sound);
  EXPECT_EQ(s.pausedUntil, 0);
  EXPECT_EQ(s.b.at("stretch").next, now + 60 * kMinute);
  EXPECT_EQ(s.b.at("water").every, 45);
  EXPECT_EQ(s.b.at("eyes").every, 20);
  EXPECT_EQ(s.b.at("posture").next, now + 30 * kMinute);
  EXPECT_EQ(s.b.at("clock").every, 240);
  EXPECT_EQ(s.b.at("clock").at, "17:30");
  EXPECT_EQ(s.b.at("clock").next, local(2024, 3, 5, 17, 30));
  EXPECT_FALSE(s.focus.on);
  EXPECT_EQ(s.focus.mode, FocusMode::Manual);
  EXPECT_EQ(s.focus.mins, 45);
  // Date keys are written without zero padding.
  EXPECT_EQ(s.tally.date, "2024-3-5");
  EXPECT_TRUE(s.tally.counts.empty());
  EXPECT_EQ(s.streak.cur, 0);
  EXPECT_EQ(s.streak.day, "");
  EXPECT_EQ(s.target, 10);
}

// Each record puts wrong types in many fields at once; the result must still serialise and keep
// all five buddies.
TEST_F(NormaliseTest, GarbageOfEveryShapeNeverThrows) {
  for (const char* text :
       {"null", "[]", "42", "\"x\"", R"({"work":7,"b":[],"memos":{},"focus":"x","tally":[]})",
        R"({"b":{"stretch":{"every":"abc","next":"soon"},"clock":{"days":"mon","at":5}}})",
        R"({"days":{"2024-3-5":{"water":"x"}},"streak":{"cur":-4},"memoSnooze":{"a":"b"}})",
        R"({"focus":{"missed":[1,null,{"a":1}],"mins":"NaN"},"target":1e308})"}) {
    SCOPED_TRACE(text);
    AppState s;
    ASSERT_NO_THROW(s = normaliseState(Json::parse(text), now));
    ASSERT_NO_THROW(toJson(s).dump());
    EXPECT_EQ(s.b.size(), 5u);
    EXPECT_GE(s.streak.cur, 0);
  }
}

// The focus missed list keeps the newest ten, as the engine's own does.
TEST_F(NormaliseTest, AnOverlongMissedListKeepsItsNewestTen) {
  // Twelve entries in saved order, so the first two are the ones dropped.
  Json missed = Json::array();
  for (int i = 1; i <= 12; ++i) missed.push_back("Memo: " + std::to_string(i));
  const auto kept = normaliseState({{"focus", {{"missed", missed}}}}, now).focus.missed;
  ASSERT_EQ(kept.size(), 10u);
  EXPECT_EQ(kept.front(), "Memo: 3");
  EXPECT_EQ(kept.back(), "Memo: 12");
}

struct EveryCase {
  Json saved;
  int expected;
};

TEST_F(NormaliseTest, IntervalIsClamped) {
  // Zero and unreadable values take water's default of 45, while 3 and -10 are raised to the
  // minimum 5; a numeric string is read as its number.
  const EveryCase cases[] = {{0, 45},    {"abc", 45}, {3, 5},    {7.5, 8},
                             {500, 240}, {-10, 5},    {"50", 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved.dump());
    Json saved = {{"b", {{"water", {{"every", c.saved}}}}}};
    EXPECT_EQ(normaliseState(saved, now).b.at("water").every, c.expected);
  }
}

TEST_F(NormaliseTest, TargetAndFocusMinutes) {
  // The target defaults to 10 for unreadable or zero input and is clamped to 3 to 100.
  const std::pair<Json, int> targets[] = {{"x", 10}, {0, 10}, {2, 3}, {2.5, 3}, {150, 100}};
  for (const auto& [saved, expected] : targets)
    EXPECT_EQ(normaliseState({{"target", saved}}, now).target, expected) << saved;
  // Focus minutes clamp to 5 to 480 and keep a fraction such as 47.5 unrounded.
  const std::pair<Json, double> mins[] = {{0, 45}, {3, 5}, {1000, 480}, {47, 47}, {47.5, 47.5}};
  for (const auto& [saved, expected] : mins)
    EXPECT_EQ(normaliseState({{"focus", {{"mins", saved}}}}, now).focus.mins, expected) << saved;
}

// A saved next up to ten minutes in the past is kept as due; an older one restarts the wait,
// giving now plus water's 45 minutes.
TEST_F(NormaliseTest, SavedNextIsTrustedForTenMinutesOnly) {
  auto nextAfter = [&](Millis saved) {
    return normaliseState({{"b", {{"water", {{"next", saved}}}}}}, now).b.at("water").next;
  };
  EXPECT_EQ(nextAfter(now - 5 * kMinute), now - 5 * kMinute);
  EXPECT_EQ(nextAfter(now - 11 * kMinute), now + 45 * kMinute);
}

// Half a second before 17:30 is too close and moves the daily buddy to tomorrow, while two seconds
// before keeps today; an empty day list pushes it far out instead of failing.
TEST_F(NormaliseTest, DailyBuddyNeedsMoreThanOneSecondOfMargin) {
  EXPECT_EQ(normaliseState({}, local(2024, 3, 5, 17, 29, 59) + 500).b.at("clock").next,
            local(2024, 3, 6, 17, 30));
  EXPECT_EQ(normaliseState({}, local(2024, 3, 5, 17, 29, 58)).b.at("clock").next,
            local(2024, 3, 5, 17, 30));
  Millis never =
      normaliseState({{"b", {{"clock", {{"days", Json::array()}}}}}}, now).b.at("clock").next;
  EXPECT_GT(never, now + 3000 * kDay);
}

// A tally from yesterday is replaced by an empty one for today, but the streak keeps its day; a
// streak saved without a day is given today's.
TEST_F(NormaliseTest, TallyAndStreakDays) {
  Json yesterday = {{"tally", {{"date", "2024-3-4"}, {"counts", {{"water", 2}}}}},
                    {"streak", {{"cur", 2}, {"day", "2024-3-4"}}}};
  AppState s = normaliseState(yesterday, now);
  EXPECT_EQ(s.tally.date, "2024-3-5");
  EXPECT_TRUE(s.tally.counts.empty());
  EXPECT_EQ(s.streak.day, "2024-3-4");

  Json today = {{"tally", {{"date", "2024-3-5"}, {"counts", {{"water", 2}}}}},
                {"streak", {{"cur", 2}}}};
  s = normaliseState(today, now);
  EXPECT_EQ(s.tally.counts.at("water"), 2);
  EXPECT_EQ(s.streak.day, "2024-3-5");
}

TEST_F(NormaliseTest, DaysAreRebuiltFromOldHistory) {
  // Old hist entries give only their first number as the done count; skipped becomes 0 and an
  // empty list gives zeros.
  Json saved = {{"hist", {{"2024-3-4", {{"water", {3, 9}}, {"eyes", Json::array()}}}}}};
  AppState s = normaliseState(saved, now);
  EXPECT_EQ(s.days.at("2024-3-4").at("water"), (std::array<long long, 2>{3, 0}));
  EXPECT_EQ(s.days.at("2024-3-4").at("eyes"), (std::array<long long, 2>{0, 0}));
}

TEST_F(NormaliseTest, DeeplyNestedHistoryIsCutToWhatIsRead) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // A 100000-deep array inside a hist entry is parsed and then cut down: water keeps only its
  // first number and eyes becomes empty.
  Json saved = Json::parse(R"({"hist":{"2024-3-4":{"water":[4,1],"eyes":)" + deep + "}}}");
  AppState s = normaliseState(saved, now);
  EXPECT_EQ(s.hist["2024-3-4"]["water"], Json::array({4}));
  EXPECT_EQ(s.hist["2024-3-4"]["eyes"], Json::array());
  EXPECT_EQ(s.days.at("2024-3-4").at("water"), (std::array<long long, 2>{4, 0}));
}

TEST_F(NormaliseTest, WorkingDaysAreFilteredNotDeduplicated) {
  // Days outside 0 to 6 are dropped, the repeated 3 stays, and an empty list stays empty rather
  // than taking the weekday default.
  EXPECT_EQ(normaliseState({{"work", {{"days", {7, -1, 3, 3}}}}}, now).work.days,
            (std::vector<int>{3, 3}));
  EXPECT_TRUE(normaliseState({{"work", {{"days", Json::array()}}}}, now).work.days.empty());
}

TEST_F(NormaliseTest, RoundTripKeepsTheRecord) {
  Json saved = {{"memos", {{{"id", "7"}, {"text", "Call Jo"}, {"times", {"09:30", "9:30"}}}}},
                {"hit", {{"2024-3-5", 1}}},
                {"extra", true}};
  // Unknown keys are dropped and the memo's two times end as the single 09:30; a second pass over
  // the result changes nothing.
  Json once = toJson(normaliseState(saved, now));
  EXPECT_FALSE(once.contains("extra"));
  EXPECT_EQ(once["memos"][0]["times"], Json({"09:30"}));
  EXPECT_EQ(toJson(normaliseState(once, now)), once);
}

}  // namespace
}  // namespace sm
