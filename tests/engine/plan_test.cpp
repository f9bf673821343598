/*
 * Checks buildPlan, which lists upcoming notifications from switched-on buddies and memos. Each
 * item has a buddy id, a UTC ISO due time, a title and a body. The tests also cover
 * firstPlannedAt, expected to equal the first item's moment, and the JSON form of the items.
 * quietState starts from the catalogue with every buddy off, and each test switches on what it
 * needs and sets pauses, focus, work hours or memos. Due times are compared as ISO strings built
 * with iso, so a mismatch prints readable moments.
 */
#include "engine/plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/catalogue.h"
#include "engine/schedule.h"
#include "fakes.h"

namespace sm {
namespace {

using test::local;
using test::ScopedTz;

constexpr Millis kMin = kMinute;

// Every buddy switched off, with its catalogue defaults.
AppState quietState(Millis now) {
  // Each buddy gets its clamped catalogue interval and a next due time that many minutes after
  // now. The brace order follows BuddyState's member order.
  AppState s;
  for (const BuddyDef& def : catalogue()) {
    int every = clampEvery(def.every);
    s.b[def.id] = BuddyState{false, every, now + every * kMin, def.daily, def.days};
  }
  return s;
}

// A next of 0 keeps the value quietState gave.
void switchOn(AppState& s, const std::string& id, Millis next = 0) {
  s.b[id].on = true;
  if (next) s.b[id].next = next;
}

// Keeps the plan's order.
std::vector<std::string> dueOf(const std::vector<PlanItem>& plan, const std::string& buddy) {
  std::vector<std::string> out;
  for (const PlanItem& item : plan)
    if (item.buddy == buddy) out.push_back(item.due_at);
  return out;
}

std::vector<std::string> iso(std::initializer_list<Millis> moments) {
  std::vector<std::string> out;
  for (Millis t : moments) out.push_back(isoUtc(t));
  return out;
}

Memo weeklyMemo(std::string id, std::string text, std::vector<int> days,
                std::vector<std::string> times) {
  Memo m;
  m.id = std::move(id);
  m.text = std::move(text);
  m.mode = MemoMode::Weekly;
  m.days = std::move(days);
  m.times = std::move(times);
  return m;
}

FocusState focusOn(Millis start, Millis end, FocusMode mode) {
  FocusState f;
  f.on = true;
  f.start = start;
  f.end = end;
  f.mode = mode;
  return f;
}

// The 5:30 PM inside comes from the fixture's en_US locale, and the apostrophes are typographic,
// not ASCII.
const std::string kTickBody =
    "Hey, it’s 5:30 PM! You should think about winding up for the day. Don’t forget to turn off "
    "your timer!";

class PlanTest : public ::testing::Test {
 protected:
  // Declared first, so the zone is set before text_ and every test body.
  ScopedTz tz_{"Europe/London"};
  LocaleText text_{"en_US"};
  std::vector<PlanItem> plan(const AppState& s, Millis now) { return buildPlan(s, now, text_); }
};

TEST_F(PlanTest, IntervalBuddySkipsTheWeekendAndStopsOnItsThirdDay) {
  // Friday before the spring DST change; the Monday after it keeps its wall times.
  Millis now = local(2024, 3, 29, 17, 0);
  AppState s = quietState(now);
  // Stretch has a 60-minute interval and a 70-minute period. After 17:20 nothing comes until
  // Monday, which starts at 10:00 and steps by 70 minutes through 11:10, 12:20, 13:30, 14:40 and
  // 15:50 to 17:00.
  switchOn(s, "stretch", local(2024, 3, 29, 17, 20));

  auto items = plan(s, now);
  auto mon = [](int h, int mi) { return local(2024, 4, 1, h, mi); };
  EXPECT_EQ(dueOf(items, "stretch"),
            iso({local(2024, 3, 29, 17, 20), mon(10, 0), mon(11, 10), mon(12, 20), mon(13, 30),
                 mon(14, 40), mon(15, 50), mon(17, 0)}));
  ASSERT_EQ(items.size(), 8u);
  // Bodies cycle through the buddy's texts by item index.
  const auto& texts = findBuddy("stretch")->texts;
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].title, "Tilly says: Stretch time!");
    EXPECT_EQ(items[i].body, texts[i % texts.size()]) << i;
  }
}

TEST_F(PlanTest, OverdueNextMovesForwardByWholePeriods) {
  ScopedTz utc("UTC");
  Millis now = local(2024, 5, 8, 12, 0);
  // An overdue next moves on by whole 70-minute periods until it is strictly after now. 5 minutes
  // late gives now+65, 69 gives now+1, and exactly 70 gives now+70. One millisecond over 140 gives
  // now+70 less a millisecond, and a next equal to now also moves one period.
  struct Case {
    Millis next, firstDue;
  };
  // stretch: every 60 minutes, so a period of 70.
  for (const Case& c : {Case{now, now + 70 * kMin}, Case{now - 5 * kMin, now + 65 * kMin},
                        Case{now - 69 * kMin, now + kMin}, Case{now - 70 * kMin, now + 70 * kMin},
                        Case{now - 140 * kMin - 1, now + 70 * kMin - 1}, Case{now + 1, now + 1}}) {
    AppState s = quietState(now);
    // Work hours off, so none of these moments is held back by them.
    s.work.on = false;
    switchOn(s, "stretch", c.next);
    auto due = dueOf(plan(s, now), "stretch");
    ASSERT_FALSE(due.empty());
    EXPECT_EQ(due.front(), isoUtc(c.firstDue)) << "next " << (c.next - now);
  }
}

TEST_F(PlanTest, PauseMovesTheFirstItemToItsEndPlusTheInterval) {
  Millis now = local(2024, 3, 27, 10, 0);
  AppState s = quietState(now);
  s.pausedUntil = local(2024, 3, 27, 11, 0);
  switchOn(s, "stretch", local(2024, 3, 27, 10, 30));

  // The pause ends at 11:00, and the first item is that plus the 60-minute interval, 12:00. From
  // there the 70-minute period runs to 16:40, and the next item is at 10:00 the day after.
  auto due = dueOf(plan(s, now), "stretch");
  auto wed = [](int h, int mi) { return local(2024, 3, 27, h, mi); };
  ASSERT_GE(due.size(), 6u);
  EXPECT_EQ(std::vector(due.begin(), due.begin() + 6),
            iso({wed(12, 0), wed(13, 10), wed(14, 20), wed(15, 30), wed(16, 40),
                 local(2024, 3, 28, 10, 0)}));
}

TEST_F(PlanTest, WherePauseAndFocusOverlapThePauseEndCounts) {
  Millis now = local(2024, 3, 27, 10, 0);
  AppState s = quietState(now);
  s.pausedUntil = local(2024, 3, 27, 11, 0);
  s.focus = focusOn(now, local(2024, 3, 27, 12, 0), FocusMode::Timer);
  switchOn(s, "stretch", local(2024, 3, 27, 10, 30));

  // The expected 12:00 is the pause end, 11:00, plus the 60-minute interval.
  EXPECT_EQ(dueOf(plan(s, now), "stretch").front(), isoUtc(local(2024, 3, 27, 12, 0)));
}

TEST_F(PlanTest, FocusRangeBlocksOnlyItsHour) {
  Millis now = local(2024, 3, 27, 10, 0);
  AppState s = quietState(now);
  // A focus range from 14:00 to 15:00.
  s.focus = focusOn(local(2024, 3, 27, 14, 0), local(2024, 3, 27, 15, 0), FocusMode::Range);
  switchOn(s, "stretch", local(2024, 3, 27, 10, 30));
  switchOn(s, "clock");
  s.b["clock"].at = "14:30";
  s.memos = {weeklyMemo("1", "Stand-up", {3, 4}, {"14:59", "15:00"})};

  auto items = plan(s, now);
  auto due = dueOf(items, "stretch");
  ASSERT_GE(due.size(), 5u);
  auto wed = [](int h, int mi) { return local(2024, 3, 27, h, mi); };
  // 12:50 plus 70 minutes would be 14:00, inside the range, so the buddy picks up at the range end
  // plus its interval, 16:00.
  EXPECT_EQ(std::vector(due.begin(), due.begin() + 5),
            iso({wed(10, 30), wed(11, 40), wed(12, 50), wed(16, 0), wed(17, 10)}));
  // 14:30 today falls in the range, so the first clock item is tomorrow's.
  EXPECT_EQ(dueOf(items, "clock").front(), isoUtc(local(2024, 3, 28, 14, 30)));
  // 14:59 today is blocked, but 15:00, the range end itself, is not. Thursday, outside the range,
  // has both times.
  EXPECT_EQ(dueOf(items, "memo"),
            iso({wed(15, 0), local(2024, 3, 28, 14, 59), local(2024, 3, 28, 15, 0)}));
}

TEST_F(PlanTest, OpenFocusEmptiesThePlanFromItsStart) {
  Millis now = local(2024, 3, 27, 10, 0);
  AppState s = quietState(now);
  for (const BuddyDef& def : catalogue()) switchOn(s, def.id);
  s.b["stretch"].next = local(2024, 3, 27, 10, 30);
  s.memos = {weeklyMemo("1", "Water the plants", {0, 1, 2, 3, 4, 5, 6}, {"09:00", "12:00"})};

  // An open manual focus with no end, begun a minute ago, leaves nothing in the plan.
  s.focus = focusOn(now - kMin, 0, FocusMode::Manual);
  EXPECT_TRUE(plan(s, now).empty());

  // Waiting to begin at 12:00: only what comes before it remains.
  s.focus.start = local(2024, 3, 27, 12, 0);
  auto items = plan(s, now);
  ASSERT_FALSE(items.empty());
  for (const PlanItem& item : items) EXPECT_LT(item.due_at, isoUtc(s.focus.start)) << item.buddy;
  // Items must come strictly before the focus start, so the 12:00 memo and stretch's 12:50 are
  // left out.
  EXPECT_EQ(dueOf(items, "stretch"), iso({local(2024, 3, 27, 10, 30), local(2024, 3, 27, 11, 40)}));
}

TEST_F(PlanTest, NoWorkingTimeSilencesOnlyIntervalBuddies) {
  Millis now = local(2024, 3, 25, 10, 0);
  // Three ways to leave no working time: no days, an end equal to the start, and a start of 18:00.
  for (auto setHours : std::vector<void (*)(WorkHours&)>{
           [](WorkHours& w) { w.days = {}; },
           [](WorkHours& w) { w.end = w.start; },
           [](WorkHours& w) { w.start = "18:00"; },
       }) {
    AppState s = quietState(now);
    setHours(s.work);
    for (const BuddyDef& def : catalogue()) switchOn(s, def.id);
    s.memos = {weeklyMemo("1", "Lunch", {1}, {"12:30"})};
    auto items = plan(s, now);
    // Five clock items and one memo remain, while interval buddies give none.
    EXPECT_EQ(items.size(), 6u);
    EXPECT_EQ(dueOf(items, "clock").size(), 5u);
    EXPECT_EQ(dueOf(items, "memo"), iso({local(2024, 3, 25, 12, 30)}));
  }
}

struct TickCase {
  const char* name;
  LocalDate monday;
  int h, mi;
  std::vector<std::string> due;
};

class TickPlanTest : public PlanTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickPlanTest, ListsItsDaysInsideTheHorizon) {
  const auto& c = GetParam();
  Millis now = local(c.monday.year, c.monday.month, c.monday.day, c.h, c.mi);
  AppState s = quietState(now);
  switchOn(s, "clock");

  auto items = plan(s, now);
  EXPECT_EQ(dueOf(items, "clock"), c.due);
  for (const PlanItem& item : items) {
    EXPECT_EQ(item.title, "Tick says: Home time soon!");
    EXPECT_EQ(item.body, kTickBody);
  }
}

// The horizon is 168 hours from now, and an item exactly at now or at its end is left out. After
// 31 March 2024 London is on summer time, so 17:30 local on 1 April is 16:30 UTC.
INSTANTIATE_TEST_SUITE_P(
    Asked, TickPlanTest,
    ::testing::Values(TickCase{.name = "MondayAfterTicksTime",
                               .monday = {2024, 3, 4},
                               .h = 18,
                               .mi = 0,
                               .due = {"2024-03-05T17:30:00.000Z", "2024-03-06T17:30:00.000Z",
                                       "2024-03-07T17:30:00.000Z", "2024-03-08T17:30:00.000Z",
                                       "2024-03-11T17:30:00.000Z"}},
                      TickCase{.name = "MondayBeforeTicksTime",
                               .monday = {2024, 3, 4},
                               .h = 17,
                               .mi = 0,
                               .due = {"2024-03-04T17:30:00.000Z", "2024-03-05T17:30:00.000Z",
                                       "2024-03-06T17:30:00.000Z", "2024-03-07T17:30:00.000Z",
                                       "2024-03-08T17:30:00.000Z"}},
                      // Neither now nor the horizon's end itself is included.
                      TickCase{.name = "MondayAtTicksTime",
                               .monday = {2024, 3, 4},
                               .h = 17,
                               .mi = 30,
                               .due = {"2024-03-05T17:30:00.000Z", "2024-03-06T17:30:00.000Z",
                                       "2024-03-07T17:30:00.000Z", "2024-03-08T17:30:00.000Z"}},
                      // The clocks go forward on Sunday: 17:30 stays 17:30 local time.
                      TickCase{.name = "AcrossDstAfterTicksTime",
                               .monday = {2024, 3, 25},
                               .h = 18,
                               .mi = 0,
                               .due = {"2024-03-26T17:30:00.000Z", "2024-03-27T17:30:00.000Z",
                                       "2024-03-28T17:30:00.000Z", "2024-03-29T17:30:00.000Z",
                                       "2024-04-01T16:30:00.000Z"}},
                      // The horizon is 168 hours, which ends at 18:00 summer time next Monday.
                      TickCase{.name = "AcrossDstBeforeTicksTime",
                               .monday = {2024, 3, 25},
                               .h = 17,
                               .mi = 0,
                               .due = {"2024-03-25T17:30:00.000Z", "2024-03-26T17:30:00.000Z",
                                       "2024-03-27T17:30:00.000Z", "2024-03-28T17:30:00.000Z",
                                       "2024-03-29T17:30:00.000Z", "2024-04-01T16:30:00.000Z"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlanTest, SwitchedOffOrDaylessBuddiesHaveNoItems) {
  Millis now = local(2024, 3, 26, 10, 0);
  AppState s = quietState(now);
  s.memos = {weeklyMemo("1", "Off", {1, 2, 3}, {"11:00"})};
  s.memos[0].on = false;
  // A switched-off memo gives no items; next, a clock buddy with no days gives none either.
  EXPECT_TRUE(plan(s, now).empty());

  switchOn(s, "clock");
  s.b["clock"].days = {};
  EXPECT_TRUE(plan(s, now).empty());
}

TEST_F(PlanTest, KeepsTheTwoHundredEarliestInTimeOrder) {
  Millis now = local(2024, 3, 25, 8, 0);
  AppState s = quietState(now);
  for (int i = 0; i < 30; ++i)
    s.memos.push_back(weeklyMemo(std::to_string(i), "Memo " + std::to_string(i),
                                 {0, 1, 2, 3, 4, 5, 6}, {"09:00"}));
  // Monday's 08:30 sorts ahead of every 09:00 memo, so it is the first item.
  s.memos.push_back(weeklyMemo("late", "Late one", {1}, {"08:30"}));
  switchOn(s, "water", local(2024, 3, 25, 9, 30));

  auto items = plan(s, now);
  // kPlanMaxItems, two hundred as the test name says.
  ASSERT_EQ(items.size(), kPlanMaxItems);
  // The ISO UTC strings all have one fixed width, so string order is time order.
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                             [](auto& a, auto& b) { return a.due_at < b.due_at; }));
  EXPECT_EQ(items[0].body, "Late one");
  EXPECT_EQ(items[0].title, "Memo for you!");
  EXPECT_EQ(items[1].body, "Memo 0");
  // Monday 40 items, Tuesday 39, then 30 a day: the 200th is the first on
  // Sunday, after the DST change; next Monday's late memo is cut.
  EXPECT_EQ(items.back().due_at, isoUtc(local(2024, 3, 31, 9, 0)));
  EXPECT_EQ(dueOf(items, "water").size(), 18u);
}

// What the window is made ready for: the plan's first item, whatever kind it is.
TEST_F(PlanTest, FirstPlannedMomentIsThePlansFirstItem) {
  Millis now = local(2024, 3, 27, 10, 0);
  AppState s = quietState(now);
  // With nothing switched on, firstPlannedAt returns 0.
  EXPECT_EQ(firstPlannedAt(s, now, text_), 0);

  s.pausedUntil = local(2024, 3, 27, 11, 0);
  switchOn(s, "stretch", local(2024, 3, 27, 10, 30));  // held by the pause: 12:00
  EXPECT_EQ(firstPlannedAt(s, now, text_), local(2024, 3, 27, 12, 0));

  s.memos.push_back(weeklyMemo("1", "Call back", {3}, {"11:45", "10:15"}));  // 10:15 paused
  // The 10:15 memo time falls in the pause and is dropped, so 11:45 comes before the stretch item
  // at 12:00.
  EXPECT_EQ(firstPlannedAt(s, now, text_), local(2024, 3, 27, 11, 45));
  EXPECT_EQ(plan(s, now).front().due_at, isoUtc(firstPlannedAt(s, now, text_)));
}

TEST_F(PlanTest, IntervalBuddyHasAtMostSixtyItems) {
  ScopedTz utc("UTC");
  Millis now = local(2024, 5, 8, 0, 0);
  AppState s = quietState(now);
  s.work.on = false;
  // An interval buddy stops at 60 items, so the last is the first plus 59 periods of 30 minutes.
  switchOn(s, "eyes", now + 20 * kMin);  // every 20, so a period of 30
  auto due = dueOf(plan(s, now), "eyes");
  ASSERT_EQ(due.size(), 60u);
  EXPECT_EQ(due.back(), isoUtc(now + 20 * kMin + 59 * 30 * kMin));
}

TEST_F(PlanTest, DueTimesAreUtc) {
  ScopedTz paris("Europe/Paris");
  // Paris is UTC+1 in January, so 09:30 local is 08:30Z.
  Millis now = local(2025, 1, 30, 12, 0);
  AppState s = quietState(now);
  // mode is left at its default, the one-off mode.
  Memo once;
  once.id = "9";
  once.text = "Dentist";
  once.date = "2025-01-31";
  once.times = {"09:30"};
  s.memos = {once};

  auto items = plan(s, now);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].buddy, "memo");
  EXPECT_EQ(items[0].due_at, "2025-01-31T08:30:00.000Z");
  EXPECT_EQ(items[0].body, "Dentist");
}

TEST_F(PlanTest, JsonKeepsTheWireMemberOrder) {
  std::vector<PlanItem> items = {{"water", "2025-01-31T09:30:00.000Z", "Gulp says: Sip sip!", "x"}};
  // Members come in the order buddy, due_at, title, body, not alphabetically, and an empty list
  // dumps as "[]".
  EXPECT_EQ(toJson(items).dump(), R"([{"buddy":"water","due_at":"2025-01-31T09:30:00.000Z",)"
                                  R"("title":"Gulp says: Sip sip!","body":"x"}])");
  EXPECT_EQ(toJson(std::vector<PlanItem>{}).dump(), "[]");
}

}  // namespace
}  // namespace sm
