// Working hours, the daily buddy's next time and the minutes-left text,
// including days on which the clocks change.
#include "engine/schedule.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace sm {
namespace {

using test::local;
using test::ScopedTz;

// Default hours run 09:00 to 17:30 on weekdays: the start is inside, and the end is outside even
// though a second before it is inside.
TEST(InsideHours, EdgesOfTheWorkingDay) {
  ScopedTz tz("America/New_York");
  WorkHours w;
  EXPECT_TRUE(insideHours(w, local(2024, 3, 4, 9, 0)));  // Monday 09:00
  EXPECT_TRUE(insideHours(w, local(2024, 3, 4, 17, 29, 59)));
  EXPECT_FALSE(insideHours(w, local(2024, 3, 4, 17, 30)));
  EXPECT_FALSE(insideHours(w, local(2024, 3, 9, 10, 0)));  // Saturday
  // An end equal to the start leaves no working time, so nothing is inside and nextHoursStart
  // returns 0.
  w.end = "09:00";
  EXPECT_FALSE(insideHours(w, local(2024, 3, 4, 9, 0)));
  EXPECT_EQ(nextHoursStart(w, local(2024, 3, 4, 8, 0)), 0);
  // With hours off every moment counts as inside, even 03:00 on a Saturday.
  w.on = false;
  EXPECT_TRUE(insideHours(w, local(2024, 3, 9, 3, 0)));
}

TEST(NextHoursStart, SkipsTheWeekendAndKeepsWallTimeAcrossDst) {
  ScopedTz tz("America/New_York");  // clocks go forward on Sunday 10 March 2024
  WorkHours w;
  // Friday evening leads to Monday 09:00 local time, across a weekend whose Sunday is an hour
  // short.
  EXPECT_EQ(nextHoursStart(w, local(2024, 3, 8, 18, 0)), local(2024, 3, 11, 9, 0));
  EXPECT_EQ(nextHoursStart(w, local(2024, 3, 11, 8, 59)), local(2024, 3, 11, 9, 0));
}

TEST(ComputeNext, DailyBuddyStaysAtItsWallTimeAcrossDst) {
  ScopedTz tz("Europe/London");  // clocks go back on Sunday 27 October 2024
  BuddyState tick;
  tick.at = "17:30";
  // Day numbers count Sunday as 0; from Saturday 18:00 the next one is Sunday 17:30 local, on the
  // day the clocks go back.
  tick.days = {0};  // Sundays only
  EXPECT_EQ(computeNext(tick, local(2024, 10, 26, 18, 0)), local(2024, 10, 27, 17, 30));
  BuddyState water;
  water.every = 45;
  EXPECT_EQ(computeNext(water, 1000), 1000 + 45 * kMinute);
}

TEST(ClampEvery, RoundsHalvesUpAndClamps) {
  EXPECT_EQ(clampEvery(7.5), 8);
  EXPECT_EQ(clampEvery(0), 5);
  EXPECT_EQ(clampEvery(1440), 240);
  EXPECT_EQ(clampEvery(std::nan("")), 5);
}

TEST(MinutesLeftText, HoursAndMinutes) {
  // Durations round up to whole minutes: 1 ms shows 1m, 59 minutes plus 1 ms becomes 1h with
  // nothing after the space, and negative durations show 0m.
  const std::pair<Millis, std::string> cases[] = {{65 * kMinute, "1h 5m"},
                                                  {120 * kMinute, "2h "},
                                                  {45 * kMinute, "45m"},
                                                  {-5000, "0m"},
                                                  {1, "1m"},
                                                  {59 * kMinute + 1, "1h "}};
  for (const auto& [d, text] : cases) EXPECT_EQ(minutesLeftText(d), text) << d;
}

TEST(DayWord, TodayTomorrowOrWeekday) {
  ScopedTz tz("UTC");
  // Day words go by calendar date, not elapsed time: one minute before and after midnight differ,
  // and later days give the weekday.
  Millis now = local(2024, 3, 5, 23, 0);
  EXPECT_EQ(dayWord(local(2024, 3, 5, 23, 59), now), "today");
  EXPECT_EQ(dayWord(local(2024, 3, 6, 0, 1), now), "tomorrow");
  EXPECT_EQ(dayWord(local(2024, 3, 8, 9, 0), now), "Fri");
}

}  // namespace
}  // namespace sm

namespace sm {
namespace {

// On the repeated 01:30 of 2 November the earlier, daylight-time instant is chosen whichever
// season was converted before; the skipped 02:30 of 9 March moves forward to 03:30 daylight time,
// 07:30 UTC.
TEST(AtLocal, RepeatedTimeIsTheFirstAndSkippedTimeMovesForward) {
  test::ScopedTz tz("America/New_York");
  // Warm mktime up with a summer time first: its guess must not leak.
  (void)atLocal({2025, 7, 1}, 12, 0);
  EXPECT_EQ(isoUtc(atLocal({2025, 11, 2}, 1, 30)), "2025-11-02T05:30:00.000Z");
  (void)atLocal({2025, 1, 1}, 12, 0);
  EXPECT_EQ(isoUtc(atLocal({2025, 11, 2}, 1, 30)), "2025-11-02T05:30:00.000Z");
  EXPECT_EQ(isoUtc(atLocal({2025, 3, 9}, 2, 30)), "2025-03-09T07:30:00.000Z");
  test::ScopedTz utc("UTC");
  EXPECT_EQ(isoUtc(atLocal({2025, 3, 9}, 2, 30)), "2025-03-09T02:30:00.000Z");
}

}  // namespace
}  // namespace sm
