/*
 * Tests the tally engine: done and skip answers feed today's tally and streak, streaks at the
 * target mark the day as hit, and recordToday turns the tally into a day record while pruning old
 * ones. On top of these records, weekStart and weekDays find the calendar week and its working
 * days, targetDayRun and checkPerfectWeek judge hit days, and clockSummary, weekBarData and
 * updateTodayBox build text and bar data. Most tests run in London time around the week of Monday
 * 25 March 2024, whose Sunday loses an hour, and build their state through the small helpers
 * below.
 */
#include "engine/tallies.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/catalogue.h"
#include "fakes.h"

namespace sm {
namespace {

using test::local;
using test::ScopedTz;

// A week with the spring DST change on its Sunday (London, 31 March 2024).
constexpr LocalDate kMonday{2024, 3, 25};

// Offset 0 is Monday 25 March and 6 is Sunday 31 March; each week back subtracts seven calendar
// days, so weekDay(4, 1) is Friday 22 March.
LocalDate weekDay(int offset, int weeksBack = 0) {
  return addDays(kMonday, offset - 7 * weeksBack);
}
// Wall-clock time on day d in whatever zone the test has set.
Millis at(LocalDate d, int h, int mi, int s = 0) { return local(d.year, d.month, d.day, h, mi, s); }

// Dating the tally today keeps the first call from rolling it over; the daily buddy is set at
// 17:30 on days 1 to 5, Monday to Friday with Sunday as 0.
AppState freshState(Millis now) {
  AppState s;
  s.tally.date = dayKey(localDate(now));
  s.b[kDailyBuddy] = BuddyState{true, 240, 0, "17:30", {1, 2, 3, 4, 5}};
  return s;
}

// Writes water's done and skipped pair for day d, which marks the day as answered in the tests
// below.
void answer(AppState& s, LocalDate d, long long done, long long skipped) {
  s.days[dayKey(d)]["water"] = {done, skipped};
}

class TalliesTest : public ::testing::Test {
 protected:
  ScopedTz tz_{"Europe/London"};
};

// Seven dones build a streak of 7; one skip sets it back to 0 while the best stays 7, and no day
// is hit because 7 is under the default target of 10. The goal line then counts from 0 again.
TEST_F(TalliesTest, SkipBreaksTheStreakButKeepsTheBest) {
  Millis now = at(weekDay(1), 11, 0);
  AppState s = freshState(now);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(countDone(s, "stretch", now));
  EXPECT_TRUE(countSkip(s, "water", now));

  EXPECT_EQ(s.streak.cur, 0);
  EXPECT_EQ(s.streak.best, 7);
  EXPECT_EQ(s.tally.counts["stretch"], 7);
  EXPECT_EQ(s.tally.skips["water"], 1);
  EXPECT_TRUE(s.hit.empty());

  std::string key;
  TodayBox box;
  updateTodayBox(s, now, key, box);
  EXPECT_EQ(box.goal, "10 more to reach your target of 10");
  EXPECT_EQ(box.best, "Longest: 7 in a row");
  EXPECT_TRUE(box.zero);
}

// isMilestone is asked before each done and is true when that done brings the streak to a multiple
// of the target, before the 10th and the 20th; from the 10th done on, today is marked hit.
TEST_F(TalliesTest, EveryTargetMultipleIsAMilestoneAndMarksTheDay) {
  Millis now = at(weekDay(2), 10, 0);
  AppState s = freshState(now);
  std::string today = dayKey(localDate(now));
  for (int n = 1; n <= 21; ++n) {
    EXPECT_EQ(isMilestone(s, "eyes", now), n % 10 == 0) << "Done number " << n;
    countDone(s, "eyes", now);
    EXPECT_EQ(s.hit.contains(today), n >= 10) << "Done number " << n;
  }
  EXPECT_EQ(s.streak.cur, 21);
  EXPECT_EQ(s.streak.best, 21);
}

// A streak of 12 against a target of 10: the 13th done is not a multiple, yet it still marks the
// day because the streak is at or above the target.
TEST_F(TalliesTest, EveryDoneAtOrAboveTheTargetMarksTheDay) {
  Millis now = at(weekDay(2), 10, 0);
  AppState s = freshState(now);
  s.streak = {12, 12, dayKey(localDate(now))};  // the target was just lowered to 10
  EXPECT_FALSE(isMilestone(s, "water", now));
  countDone(s, "water", now);
  EXPECT_TRUE(s.hit.contains(dayKey(localDate(now))));
}

// None of these ids is one of the four tallied buddies, so nothing is counted, skipped or marked
// and the streak stays at 4.
TEST_F(TalliesTest, OtherPopupsNeverCount) {
  Millis now = at(weekDay(2), 10, 0);
  AppState s = freshState(now);
  s.streak = {4, 6, dayKey(localDate(now))};
  s.target = 5;
  for (const char* id : {"clock", "memo", "memo:7@09:30", "welcome", "week", ""}) {
    EXPECT_FALSE(isMilestone(s, id, now)) << id;
    EXPECT_FALSE(countDone(s, id, now)) << id;
    EXPECT_FALSE(countSkip(s, id, now)) << id;
  }
  EXPECT_TRUE(s.tally.counts.empty());
  EXPECT_TRUE(s.tally.skips.empty());
  EXPECT_EQ(s.streak.cur, 4);
  EXPECT_TRUE(s.hit.empty());
}

// Saturday 23:59:30 to Sunday 00:00:30, before that night's 01:00 change: the tally and streak
// start over on the new date, so cur is 1 and best keeps the 5 from Saturday.
TEST_F(TalliesTest, AnswerJustAfterMidnightStartsANewDay) {
  Millis evening = at(weekDay(5), 23, 59, 30);
  AppState s = freshState(evening);
  for (int i = 0; i < 5; ++i) countDone(s, "water", evening);

  Millis night = at(weekDay(6), 0, 0, 30);
  countDone(s, "posture", night);

  EXPECT_EQ(s.tally.date, "2024-3-31");
  EXPECT_EQ(s.tally.counts, (std::map<std::string, long long>{{"posture", 1}}));
  EXPECT_EQ(s.streak.day, "2024-3-31");
  EXPECT_EQ(s.streak.cur, 1);
  EXPECT_EQ(s.streak.best, 5);
}

// With the streak dated Tuesday and now Wednesday, isMilestone itself rolls the streak to today at
// 0, so the check sees a first done rather than a tenth.
TEST_F(TalliesTest, MilestoneTestRestartsYesterdaysStreak) {
  Millis now = at(weekDay(3), 9, 0);
  AppState s = freshState(now);
  s.streak = {9, 9, dayKey(weekDay(2))};
  EXPECT_FALSE(isMilestone(s, "stretch", now));
  EXPECT_EQ(s.streak.cur, 0);
  EXPECT_EQ(s.streak.day, dayKey(weekDay(3)));
}

// Today, 10 April, is written with all four tallied buddies, zero where nothing was answered.
// Sixty days back is 10 February (31 days to 10 March, 29 more in leap-year February), so 11
// February is the oldest key kept; the padded key and junk go too.
TEST_F(TalliesTest, RecordTodayWritesAllFourAndKeepsSixtyDays) {
  Millis now = at({2024, 4, 10}, 10, 0);  // the window spans the March DST change
  AppState s = freshState(now);
  s.tally.counts["water"] = 2;
  s.tally.skips["eyes"] = 1;
  for (const char* key : {"2024-2-11", "2024-2-10", "2024-04-09", "2024-4-9", "junk"}) {
    s.days[key]["water"] = {1, 0};
    s.hit[key] = 1;
  }

  recordToday(s, now);

  DayRecord expected{{"stretch", {0, 0}}, {"water", {2, 0}}, {"eyes", {0, 1}}, {"posture", {0, 0}}};
  EXPECT_EQ(s.days["2024-4-10"], expected);
  std::vector<std::string> dayKeys, hitKeys;
  for (auto& [k, v] : s.days) dayKeys.push_back(k);
  for (auto& [k, v] : s.hit) hitKeys.push_back(k);
  // Keys sort as strings, so 2024-4-10 comes before 2024-4-9; today is not added to hit since
  // nothing reached the target.
  EXPECT_EQ(dayKeys, (std::vector<std::string>{"2024-2-11", "2024-4-10", "2024-4-9"}));
  EXPECT_EQ(hitKeys, (std::vector<std::string>{"2024-2-11", "2024-4-9"}));
}

// Index 0 sums done and 1 sums skipped over every entry, including the untallied clock: 2+3+1 = 6
// and 1+0+4 = 5. A day whose entries are all zero has no answers.
TEST_F(TalliesTest, DayTotalSumsEveryEntryOfTheDay) {
  AppState s;
  s.days["2024-3-25"] = {{"water", {2, 1}}, {"eyes", {3, 0}}, {"clock", {1, 4}}};
  EXPECT_EQ(dayTotal(s, {2024, 3, 25}, 0), 6);
  EXPECT_EQ(dayTotal(s, {2024, 3, 25}, 1), 5);
  EXPECT_EQ(dayTotal(s, {2024, 3, 26}, 0), 0);
  EXPECT_TRUE(hasAnswers(s, {2024, 3, 25}));
  s.days["2024-3-26"] = {{"water", {0, 0}}};
  EXPECT_FALSE(hasAnswers(s, {2024, 3, 26}));
}

// One zone, a local day and time, how many weeks to go back, and the Monday expected.
struct WeekStartCase {
  const char* tz;
  LocalDate day;
  int h, mi;
  int weeksBack;
  LocalDate monday;
};

class WeekStartTest : public ::testing::TestWithParam<WeekStartCase> {};

// ScopedTz sets the zone before at() converts the case's wall time, so the instant is built in
// that zone.
TEST_P(WeekStartTest, FindsTheMondayByCalendar) {
  const auto& c = GetParam();
  ScopedTz tz(c.tz);
  EXPECT_EQ(weekStart(at(c.day, c.h, c.mi), c.weeksBack), c.monday);
}

// Weeks start on Monday, so a Sunday belongs to the week before and a Monday at midnight to its
// own. The cases cross a year end, spring and autumn days of 23 and 25 hours, and a Sao Paulo
// Sunday whose midnight never happened; with weeksBack 1, Sunday 17 March gives 4 March and
// Wednesday 7 November 2018 gives 29 October.
INSTANTIATE_TEST_SUITE_P(
    Zones, WeekStartTest,
    ::testing::Values(WeekStartCase{.tz = "UTC",
                                    .day = {2024, 3, 10},
                                    .h = 23,
                                    .mi = 59,
                                    .weeksBack = 0,
                                    .monday = {2024, 3, 4}},
                      WeekStartCase{.tz = "UTC",
                                    .day = {2024, 3, 11},
                                    .h = 0,
                                    .mi = 0,
                                    .weeksBack = 0,
                                    .monday = {2024, 3, 11}},
                      WeekStartCase{.tz = "UTC",
                                    .day = {2024, 1, 3},
                                    .h = 12,
                                    .mi = 0,
                                    .weeksBack = 1,
                                    .monday = {2023, 12, 25}},
                      // Sunday of the spring change, and the Monday right after it.
                      WeekStartCase{.tz = "America/New_York",
                                    .day = {2024, 3, 10},
                                    .h = 12,
                                    .mi = 0,
                                    .weeksBack = 0,
                                    .monday = {2024, 3, 4}},
                      WeekStartCase{.tz = "America/New_York",
                                    .day = {2024, 3, 11},
                                    .h = 0,
                                    .mi = 30,
                                    .weeksBack = 0,
                                    .monday = {2024, 3, 11}},
                      WeekStartCase{.tz = "America/New_York",
                                    .day = {2024, 3, 17},
                                    .h = 23,
                                    .mi = 0,
                                    .weeksBack = 1,
                                    .monday = {2024, 3, 4}},
                      WeekStartCase{.tz = "Europe/London",
                                    .day = {2024, 10, 27},
                                    .h = 23,
                                    .mi = 59,
                                    .weeksBack = 0,
                                    .monday = {2024, 10, 21}},
                      // Midnight did not exist on this Sunday: clocks went from 00:00 to 01:00.
                      WeekStartCase{.tz = "America/Sao_Paulo",
                                    .day = {2018, 11, 4},
                                    .h = 12,
                                    .mi = 0,
                                    .weeksBack = 0,
                                    .monday = {2018, 10, 29}},
                      WeekStartCase{.tz = "America/Sao_Paulo",
                                    .day = {2018, 11, 7},
                                    .h = 9,
                                    .mi = 0,
                                    .weeksBack = 1,
                                    .monday = {2018, 10, 29}}));

// Default hours keep Monday to Friday, ending on weekDay(4). Days 0 and 6 come out as Saturday
// then Sunday, since the week is walked from Monday. An empty day list and hours turned off both
// give all seven days, ending Sunday 31 March.
TEST_F(TalliesTest, WeekDaysFollowWorkingHours) {
  AppState s;
  auto count = [&] { return weekDays(s, kMonday).size(); };
  EXPECT_EQ(count(), 5u);
  EXPECT_EQ(weekDays(s, kMonday).back(), weekDay(4));
  s.work.days = {0, 6};
  EXPECT_EQ(weekDays(s, kMonday), (std::vector<LocalDate>{weekDay(5), weekDay(6)}));
  s.work.days = {};
  EXPECT_EQ(count(), 7u);
  s.work = WorkHours{};
  s.work.on = false;
  EXPECT_EQ(count(), 7u);
  EXPECT_EQ(weekDays(s, kMonday).back(), LocalDate({2024, 3, 31}));
}

// Days going back from today: H hit (with answers), A answers without a hit,
// E nothing answered.
struct RunCase {
  const char* name;
  // Index 0 is today and each later letter is one more day back.
  const char* daysBack;
  int expected;
};

class TargetDayRunTest : public ::testing::TestWithParam<RunCase> {
 protected:
  ScopedTz tz_{"Europe/London"};
};

// Each answered day gets 3 done and 1 skipped, so an A day has answers and an H day also has a
// hit.
TEST_P(TargetDayRunTest, CountsHitDaysUntilAnAnsweredMiss) {
  const auto& c = GetParam();
  Millis now = at(weekDay(6), 12, 0);
  AppState s = freshState(now);
  s.work.on = false;  // every day is a working day
  for (int h = 0; c.daysBack[h]; ++h) {
    LocalDate d = addDays(localDate(now), -h);
    if (c.daysBack[h] != 'E') answer(s, d, 3, 1);
    if (c.daysBack[h] == 'H') s.hit[dayKey(d)] = 1;
  }
  EXPECT_EQ(targetDayRun(s, now), c.expected);
}

// HHHEHA gives 4: the empty day is passed over and the answered miss five days back ends the run.
// In AHHAH today's missing hit is not yet held against the run, so it counts the two hits behind
// it; ten empty days in a row are passed over too.
INSTANTIATE_TEST_SUITE_P(
    Runs, TargetDayRunTest,
    ::testing::Values(
        RunCase{.name = "EmptyDayIsPassedOver", .daysBack = "HHHEHA", .expected = 4},
        RunCase{.name = "AnsweredMissEndsTheRun", .daysBack = "HHHAHA", .expected = 3},
        RunCase{.name = "TodayWithoutHitIsPassedOver", .daysBack = "AHHAH", .expected = 2},
        RunCase{.name = "NothingAtAll", .daysBack = "", .expected = 0},
        RunCase{.name = "LongGapOfDaysOff", .daysBack = "EEEEEEEEEEH", .expected = 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Now is Monday 1 April with weekday hours. Counting back: Monday hit, the answered weekend passed
// over as days off, Friday and Thursday hit, then Wednesday answered without a hit stops the run
// at 3. Without today's hit, today is passed over and the run is 2.
TEST_F(TalliesTest, TargetDayRunSkipsDaysOffWork) {
  Millis now = at(weekDay(7), 12, 0);  // next Monday
  AppState s = freshState(now);
  for (int offset : {7, 4, 3}) {
    answer(s, weekDay(offset), 10, 0);
    s.hit[dayKey(weekDay(offset))] = 1;
  }
  answer(s, weekDay(6), 1, 5);  // the weekend is no working day
  answer(s, weekDay(5), 1, 5);
  answer(s, weekDay(2), 1, 5);
  EXPECT_EQ(targetDayRun(s, now), 3);
  s.hit.erase(dayKey(weekDay(7)));
  EXPECT_EQ(targetDayRun(s, now), 2);
}

// Working hours on or off, the daily buddy's days and time, which Monday-based offsets are
// answered and which are hit, and when the check runs.
struct PerfectCase {
  const char* name;
  bool workOn;
  std::vector<int> clockDays;
  const char* clockAt;
  std::vector<int> answered;  // offsets from Monday
  std::vector<int> hits;
  int dayOffset, h, mi;
  bool expected;
};

class PerfectWeekTest : public ::testing::TestWithParam<PerfectCase> {
 protected:
  ScopedTz tz_{"Europe/London"};
};

// weekParty records the Monday key of the celebrated week and stays empty when the check fails.
TEST_P(PerfectWeekTest, JudgesTheWeekOnItsLastCountingDay) {
  const auto& c = GetParam();
  Millis now = at(weekDay(c.dayOffset), c.h, c.mi);
  AppState s = freshState(now);
  s.work.on = c.workOn;
  s.b[kDailyBuddy].days = c.clockDays;
  s.b[kDailyBuddy].at = c.clockAt;
  for (int o : c.answered) answer(s, weekDay(o), 4, 0);
  for (int o : c.hits) s.hit[dayKey(weekDay(o))] = 1;

  EXPECT_EQ(checkPerfectWeek(s, now), c.expected);
  EXPECT_EQ(s.weekParty, c.expected ? "2024-3-25" : "");
}

// Day numbers with Sunday as 0, for the buddy's days.
const std::vector<int> kWeekdays = {1, 2, 3, 4, 5};
// Offsets from Monday 25 March, for answered and hit days.
const std::vector<int> kMonFri = {0, 1, 2, 3, 4};

// With hours on the week is judged on its last working day, Friday, from the end of hours at
// 17:30, so 17:29, Thursday and the weekend all fail. Every answered working day needs a hit,
// while unanswered days are passed over; a week with no answers fails. With hours off, the daily
// buddy's last day and its time decide instead, every day counts up to that day, and days after it
// are not judged yet.
INSTANTIATE_TEST_SUITE_P(
    Weeks, PerfectWeekTest,
    ::testing::Values(PerfectCase{.name = "FridayAtEndOfHours",
                                  .workOn = true,
                                  .clockDays = kWeekdays,
                                  .clockAt = "17:30",
                                  .answered = kMonFri,
                                  .hits = kMonFri,
                                  .dayOffset = 4,
                                  .h = 17,
                                  .mi = 30,
                                  .expected = true},
                      PerfectCase{.name = "FridayAMinuteEarly",
                                  .workOn = true,
                                  .clockDays = kWeekdays,
                                  .clockAt = "17:30",
                                  .answered = kMonFri,
                                  .hits = kMonFri,
                                  .dayOffset = 4,
                                  .h = 17,
                                  .mi = 29,
                                  .expected = false},
                      PerfectCase{.name = "ThursdayEvening",
                                  .workOn = true,
                                  .clockDays = kWeekdays,
                                  .clockAt = "17:30",
                                  .answered = kMonFri,
                                  .hits = kMonFri,
                                  .dayOffset = 3,
                                  .h = 22,
                                  .mi = 0,
                                  .expected = false},
                      PerfectCase{.name = "Saturday",
                                  .workOn = true,
                                  .clockDays = kWeekdays,
                                  .clockAt = "17:30",
                                  .answered = kMonFri,
                                  .hits = kMonFri,
                                  .dayOffset = 5,
                                  .h = 10,
                                  .mi = 0,
                                  .expected = false},
                      PerfectCase{.name = "Sunday",
                                  .workOn = true,
                                  .clockDays = kWeekdays,
                                  .clockAt = "17:30",
                                  .answered = kMonFri,
                                  .hits = kMonFri,
                                  .dayOffset = 6,
                                  .h = 10,
                                  .mi = 0,
                                  .expected = false},
                      PerfectCase{.name = "MondayAnsweredWithoutHit",
                                  .workOn = true,
                                  .clockDays = kWeekdays,
                                  .clockAt = "17:30",
                                  .answered = kMonFri,
                                  .hits = {1, 2, 3, 4},
                                  .dayOffset = 4,
                                  .h = 18,
                                  .mi = 0,
                                  .expected = false},
                      PerfectCase{.name = "OnlyWednesdayAnsweredAndHit",
                                  .workOn = true,
                                  .clockDays = kWeekdays,
                                  .clockAt = "17:30",
                                  .answered = {2},
                                  .hits = {2},
                                  .dayOffset = 4,
                                  .h = 18,
                                  .mi = 0,
                                  .expected = true},
                      PerfectCase{.name = "NothingAnswered",
                                  .workOn = true,
                                  .clockDays = kWeekdays,
                                  .clockAt = "17:30",
                                  .answered = {},
                                  .hits = {},
                                  .dayOffset = 4,
                                  .h = 18,
                                  .mi = 0,
                                  .expected = false},
                      // Working hours off: Tick's days and time decide, and every day counts.
                      PerfectCase{.name = "OffBeforeTicksTime",
                                  .workOn = false,
                                  .clockDays = kWeekdays,
                                  .clockAt = "18:00",
                                  .answered = kMonFri,
                                  .hits = kMonFri,
                                  .dayOffset = 4,
                                  .h = 17,
                                  .mi = 45,
                                  .expected = false},
                      PerfectCase{.name = "OffAtTicksTime",
                                  .workOn = false,
                                  .clockDays = kWeekdays,
                                  .clockAt = "18:00",
                                  .answered = kMonFri,
                                  .hits = kMonFri,
                                  .dayOffset = 4,
                                  .h = 18,
                                  .mi = 0,
                                  .expected = true},
                      PerfectCase{.name = "OffSaturdayAnsweredWithoutHit",
                                  .workOn = false,
                                  .clockDays = {1, 2, 3, 4, 5, 6},
                                  .clockAt = "18:00",
                                  .answered = {0, 1, 2, 3, 4, 5},
                                  .hits = kMonFri,
                                  .dayOffset = 5,
                                  .h = 18,
                                  .mi = 0,
                                  .expected = false},
                      PerfectCase{.name = "OffSaturdayHit",
                                  .workOn = false,
                                  .clockDays = {1, 2, 3, 4, 5, 6},
                                  .clockAt = "18:00",
                                  .answered = {0, 1, 2, 3, 4, 5},
                                  .hits = {0, 1, 2, 3, 4, 5},
                                  .dayOffset = 5,
                                  .h = 18,
                                  .mi = 0,
                                  .expected = true},
                      PerfectCase{.name = "OffLaterDaysAreNotJudgedYet",
                                  .workOn = false,
                                  .clockDays = kWeekdays,
                                  .clockAt = "18:00",
                                  .answered = {0, 1, 2, 3, 4, 5},
                                  .hits = kMonFri,
                                  .dayOffset = 4,
                                  .h = 18,
                                  .mi = 0,
                                  .expected = true},
                      PerfectCase{.name = "OffSundayOnTheDstDay",
                                  .workOn = false,
                                  .clockDays = {0},
                                  .clockAt = "09:00",
                                  .answered = {6},
                                  .hits = {6},
                                  .dayOffset = 6,
                                  .h = 9,
                                  .mi = 0,
                                  .expected = true}),
    [](const auto& info) { return std::string(info.param.name); });

// After Friday 17:30 succeeds, weekParty stops any second celebration in the same week, a second
// or hours later. Friday 5 April starts a new week: it fails with nothing answered, then succeeds
// once Wednesday 3 April is hit, marking 2024-4-1.
TEST_F(TalliesTest, PerfectWeekIsCelebratedOncePerWeek) {
  Millis friday = at(weekDay(4), 17, 30);
  AppState s = freshState(friday);
  answer(s, weekDay(1), 10, 0);
  s.hit[dayKey(weekDay(1))] = 1;

  EXPECT_TRUE(checkPerfectWeek(s, friday));
  EXPECT_FALSE(checkPerfectWeek(s, friday + 1000));
  EXPECT_FALSE(checkPerfectWeek(s, at(weekDay(4), 23, 0)));

  Millis nextFriday = at(weekDay(11), 17, 30);
  EXPECT_FALSE(checkPerfectWeek(s, nextFriday));  // nothing answered that week
  answer(s, weekDay(9), 10, 0);
  s.hit[dayKey(weekDay(9))] = 1;
  EXPECT_TRUE(checkPerfectWeek(s, nextFriday));
  EXPECT_EQ(s.weekParty, "2024-4-1");
}

// Answers for one day: weeks back from this week, offset from that week's Monday, and water's done
// and skipped.
struct DayAnswers {
  int weeksBack, offset;
  long long done, skipped;
};

// The day of this week when the summary is asked, today's tally answers, earlier day records and
// the expected text.
struct SummaryCase {
  const char* name;
  int dayOffset;
  long long todayDone, todaySkipped;
  std::vector<DayAnswers> days;
  const char* expected;
};

class ClockSummaryTest : public ::testing::TestWithParam<SummaryCase> {
 protected:
  ScopedTz tz_{"Europe/London"};
};

// Today's answers go only into the tally, earlier ones into day records; the summary is asked at
// 17:30, Tick's time, and any other id gives an empty string.
TEST_P(ClockSummaryTest, AddsTheDayAndOnTicksLastDayTheWeek) {
  const auto& c = GetParam();
  Millis now = at(weekDay(c.dayOffset), 17, 30);
  AppState s = freshState(now);
  if (c.todayDone) s.tally.counts["stretch"] = c.todayDone;
  if (c.todaySkipped) s.tally.skips["eyes"] = c.todaySkipped;
  for (const auto& d : c.days) answer(s, weekDay(d.offset, d.weeksBack), d.done, d.skipped);

  EXPECT_EQ(clockSummary(s, "clock", now), c.expected);
  EXPECT_EQ(clockSummary(s, "water", now), "");
}

// The today part appears whenever today has a done or a skip, and the week part only on the daily
// buddy's last day, Friday. The week total comes from day records, so Friday's tally of 2 and 1 is
// not in it. The week is the best yet only when its done count beats every earlier week up to
// seven back, counting working days only; a tie or no earlier answers gives Well done!, and an
// empty week gives no text.
INSTANTIATE_TEST_SUITE_P(
    Summaries, ClockSummaryTest,
    ::testing::Values(
        SummaryCase{.name = "WednesdayHasOnlyToday",
                    .dayOffset = 2,
                    .todayDone = 2,
                    .todaySkipped = 1,
                    .days = {{0, 0, 5, 1}},
                    .expected = " Today: 2 complete, 1 skipped."},
        SummaryCase{
            .name = "FridayWithoutEarlierWeeks",
            .dayOffset = 4,
            .todayDone = 2,
            .todaySkipped = 1,
            .days = {{0, 0, 5, 1}},
            .expected =
                " Today: 2 complete, 1 skipped. This week: 5 complete, 1 skipped. Well done!"},
        SummaryCase{.name = "BestWeekYet",
                    .dayOffset = 4,
                    .todayDone = 0,
                    .todaySkipped = 0,
                    .days = {{0, 1, 5, 0}, {1, 0, 4, 0}, {3, 2, 3, 9}},
                    .expected = " This week: 5 complete, 0 skipped. Your best week yet!"},
        SummaryCase{.name = "EqualIsNotBest",
                    .dayOffset = 4,
                    .todayDone = 0,
                    .todaySkipped = 0,
                    .days = {{0, 1, 5, 0}, {2, 0, 5, 0}},
                    .expected = " This week: 5 complete, 0 skipped. Well done!"},
        SummaryCase{.name = "OnlySevenWeeksBackCount",
                    .dayOffset = 4,
                    .todayDone = 0,
                    .todaySkipped = 0,
                    .days = {{0, 1, 5, 0}, {7, 0, 1, 0}, {8, 0, 100, 0}},
                    .expected = " This week: 5 complete, 0 skipped. Your best week yet!"},
        SummaryCase{.name = "EarlierWeekendsAreNotWorkingDays",
                    .dayOffset = 4,
                    .todayDone = 0,
                    .todaySkipped = 0,
                    .days = {{0, 1, 5, 0}, {1, 0, 1, 0}, {1, 5, 50, 0}},
                    .expected = " This week: 5 complete, 0 skipped. Your best week yet!"},
        SummaryCase{
            .name = "OnlySkipsThisWeek",
            .dayOffset = 4,
            .todayDone = 0,
            .todaySkipped = 2,
            .days = {{0, 4, 0, 2}, {1, 0, 3, 0}},
            .expected =
                " Today: 0 complete, 2 skipped. This week: 0 complete, 2 skipped. Well done!"},
        SummaryCase{.name = "NothingAnswered",
                    .dayOffset = 4,
                    .todayDone = 0,
                    .todaySkipped = 0,
                    .days = {{1, 0, 3, 0}},
                    .expected = ""},
        SummaryCase{.name = "SaturdayIsNotTicksDay",
                    .dayOffset = 5,
                    .todayDone = 1,
                    .todaySkipped = 0,
                    .days = {{0, 0, 5, 0}},
                    .expected = " Today: 1 complete, 0 skipped."}),
    [](const auto& info) { return std::string(info.param.name); });

// Tuesday's 4 waters sit in a stale tally; the summary rolls it to Wednesday first, leaves it
// empty and so gives no text.
TEST_F(TalliesTest, ClockSummaryRollsAStaleTally) {
  Millis now = at(weekDay(2), 17, 30);
  AppState s = freshState(now);
  s.tally = {dayKey(weekDay(1)), {{"water", 4}}, {}};
  EXPECT_EQ(clockSummary(s, "clock", now), "");
  EXPECT_EQ(s.tally.date, dayKey(weekDay(2)));
}

// Wednesday noon with Monday at 3 and 1, Wednesday's eyes at 2 and 2 and an ignored Saturday.
// Scale 4 matches the largest day's done plus skipped; weekday uses Sunday as 0, and Thursday and
// Friday are future bars.
TEST_F(TalliesTest, WeekBarsListWorkingDaysWithTheirTotals) {
  Millis now = at(weekDay(2), 12, 0);
  AppState s = freshState(now);
  answer(s, weekDay(0), 3, 1);
  s.days[dayKey(weekDay(2))]["eyes"] = {2, 2};
  answer(s, weekDay(5), 9, 9);  // Saturday is not a working day

  WeekBars w = weekBarData(s, now);
  ASSERT_EQ(w.bars.size(), 5u);
  EXPECT_EQ(w.scale, 4);
  EXPECT_EQ(w.total, "5 complete, 3 skipped");
  EXPECT_EQ(w.bars[0].tooltip, "3 complete, 1 skipped");
  EXPECT_EQ(w.bars[1].tooltip, "0 complete, 0 skipped");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(w.bars[i].date, weekDay(i));
    EXPECT_EQ(w.bars[i].weekday, i + 1);
    EXPECT_EQ(w.bars[i].today, i == 2) << i;
    EXPECT_EQ(w.bars[i].future, i > 2) << i;
  }
}

// With hours off on Sunday all seven days show, and with no answers anywhere the scale stays at 1.
TEST_F(TalliesTest, EmptyWeekHasScaleOne) {
  Millis now = at(weekDay(6), 12, 0);
  AppState s = freshState(now);
  s.work.on = false;
  WeekBars w = weekBarData(s, now);
  EXPECT_EQ(w.bars.size(), 7u);
  EXPECT_EQ(w.scale, 1);
  EXPECT_EQ(w.total, "0 complete, 0 skipped");
  EXPECT_TRUE(w.bars.back().today);
}

// key holds the inputs of the last build; updateTodayBox returns true only when it rebuilt box.
// The first build also writes today's day record with all four tallied buddies; in tallies, index
// 1 is water and 2 is eyes.
TEST_F(TalliesTest, TodayBoxRecomputesOnlyWhenItsInputsChange) {
  Millis now = at(weekDay(1), 10, 0);
  AppState s = freshState(now);
  std::string key;
  TodayBox box;

  ASSERT_TRUE(updateTodayBox(s, now, key, box));
  EXPECT_EQ(s.days[dayKey(weekDay(1))].size(), 4u);
  EXPECT_EQ(box.todaySum, "Nothing answered yet today");
  EXPECT_EQ(box.best, "Longest: 0 in a row");
  EXPECT_EQ(box.goal, "10 more to reach your target of 10");
  EXPECT_EQ(box.targetDays, "");
  ASSERT_EQ(box.tallies.size(), 4u);
  EXPECT_EQ(box.tallies[1].name, "Gulp");
  EXPECT_EQ(box.tallies[1].what, "Drink water");
  EXPECT_EQ(box.tallies[1].hex, "#2f8fe0");
  EXPECT_EQ(box.week.bars.size(), 5u);

  // Unchanged inputs: nothing is recomputed (the sentinel survives).
  box.todaySum = "sentinel";
  // hats, a buddy's next time and one second more are not among the inputs, so the sentinel
  // survives.
  s.hats = false;
  s.b["water"].next = now + 5000;
  EXPECT_FALSE(updateTodayBox(s, now + 1000, key, box));
  EXPECT_EQ(box.todaySum, "sentinel");

  countDone(s, "water", now);
  countSkip(s, "eyes", now);
  countDone(s, "water", now);
  // Done, skip, done leaves a streak of 1, and the rebuild copies the tally into today's day
  // record.
  EXPECT_TRUE(updateTodayBox(s, now, key, box));
  EXPECT_EQ(box.todaySum, "Today: 2 complete, 1 skipped");
  EXPECT_EQ(box.tallies[1].done, 2);
  EXPECT_EQ(box.tallies[2].skipped, 1);
  EXPECT_EQ(box.streak, 1);
  EXPECT_FALSE(box.zero);
  EXPECT_EQ(s.days[dayKey(weekDay(1))]["water"], (std::array<long long, 2>{2, 0}));

  using Change = std::function<void(AppState&)>;
  // Target, working days, end of hours, hours on, hit days and best streak each change the key and
  // force a rebuild.
  for (const Change& change : std::vector<Change>{
           [](AppState& s) { s.target = 11; },
           [](AppState& s) { s.work.days.push_back(6); },
           [](AppState& s) { s.work.end = "18:00"; },
           [](AppState& s) { s.work.on = false; },
           [](AppState& s) { s.hit["2024-3-20"] = 1; },
           [](AppState& s) { s.streak.best = 40; },
       }) {
    box.todaySum = "sentinel";
    change(s);
    EXPECT_TRUE(updateTodayBox(s, now, key, box));
    EXPECT_NE(box.todaySum, "sentinel");
  }
}

// Ten dones at 23:00 hit Tuesday's target; one second past midnight the tally and streak roll over
// while Tuesday's record keeps its 10. Wednesday has no hit yet, so the run still shows 1 day
// until ten more dones make it 2.
TEST_F(TalliesTest, TodayBoxRollsOverAtMidnight) {
  Millis evening = at(weekDay(1), 23, 0);
  AppState s = freshState(evening);
  std::string key;
  TodayBox box;
  for (int i = 0; i < 10; ++i) countDone(s, "stretch", evening);
  updateTodayBox(s, evening, key, box);
  EXPECT_EQ(box.targetDays, "Target hit 1 day in a row");

  Millis morning = at(weekDay(2), 0, 0, 1);
  EXPECT_TRUE(updateTodayBox(s, morning, key, box));
  EXPECT_EQ(s.tally.date, dayKey(weekDay(2)));
  EXPECT_EQ(s.streak.cur, 0);
  EXPECT_EQ(s.streak.best, 10);
  EXPECT_EQ(box.todaySum, "Nothing answered yet today");
  EXPECT_EQ(box.targetDays, "Target hit 1 day in a row");
  EXPECT_TRUE(s.days.contains(dayKey(weekDay(2))));
  EXPECT_EQ(s.days[dayKey(weekDay(1))]["stretch"][0], 10);

  for (int i = 0; i < 10; ++i) countDone(s, "stretch", morning);
  updateTodayBox(s, morning, key, box);
  EXPECT_EQ(box.targetDays, "Target hit 2 days in a row");
}

struct GoalCase {
  long long cur;
  int target;
  const char* goal;
};

class GoalLineTest : public ::testing::TestWithParam<GoalCase> {};

// At noon UTC on Wednesday 27 March with the streak already at c.cur.
TEST_P(GoalLineTest, ShowsWhatIsLeft) {
  ScopedTz tz("UTC");
  const auto& c = GetParam();
  Millis now = local(2024, 3, 27, 12, 0);
  AppState s = freshState(now);
  s.streak = {c.cur, c.cur, dayKey(localDate(now))};
  s.target = c.target;
  std::string key;
  TodayBox box;
  updateTodayBox(s, now, key, box);
  EXPECT_EQ(box.goal, c.goal);
  EXPECT_EQ(box.streak, c.cur);
}

// Below the target the line counts up to it; at any positive multiple it shows reached; above it
// counts to the next multiple, so 11 needs 9 and 25 needs 5.
INSTANTIATE_TEST_SUITE_P(
    Goals, GoalLineTest,
    ::testing::Values(
        GoalCase{.cur = 0, .target = 10, .goal = "10 more to reach your target of 10"},
        GoalCase{.cur = 7, .target = 10, .goal = "3 more to reach your target of 10"},
        GoalCase{.cur = 10, .target = 10, .goal = "Target of 10 reached!"},
        GoalCase{.cur = 11, .target = 10, .goal = "9 more to your next 10"},
        GoalCase{.cur = 20, .target = 10, .goal = "Target of 10 reached!"},
        GoalCase{.cur = 25, .target = 10, .goal = "5 more to your next 10"},
        GoalCase{.cur = 2, .target = 3, .goal = "1 more to reach your target of 3"}));

}  // namespace
}  // namespace sm
