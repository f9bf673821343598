/*
 * Checks the memo functions: a memo's occurrences on a date, the next occurrence, and schedule
 * text and list lines built with locale-formatted times. It also covers the key for a fired
 * occurrence and the form's draft from creation through validation to saving. Builders make weekly
 * and one-off memos and switched-off copies, and fields ties every member so a whole draft or memo
 * compares in one check. Most tests use a London fixture fixed at Wednesday 5 March 2025, 10:00;
 * those needing other zones or moments set their own.
 */
#include "engine/memos.h"

#include <gtest/gtest.h>

#include <tuple>

#include "fakes.h"

namespace sm {
namespace {

using test::local;
using test::ScopedTz;
using test::utc;

// Day numbers run from 0 for Sunday to 6 for Saturday, as the cases below read them, so 3 is
// Wednesday.
Memo weekly(std::vector<int> days, std::vector<std::string> times, std::string id = "1") {
  Memo m;
  m.id = std::move(id);
  m.text = "Stand-up";
  m.mode = MemoMode::Weekly;
  m.days = std::move(days);
  m.times = std::move(times);
  return m;
}

// Leaves mode at Memo's default, which the descriptions below show as one-off.
Memo oneOff(std::string date, std::vector<std::string> times, std::string id = "1") {
  Memo m;
  m.id = std::move(id);
  m.text = "Dentist";
  m.date = std::move(date);
  m.times = std::move(times);
  return m;
}

Memo switchedOff(Memo m) {
  m.on = false;
  return m;
}

// std::tie holds references, so comparing two results compares every member in turn, and a failure
// prints them all.
auto fields(const MemoDraft& d) {
  return std::tie(d.id, d.text, d.mode, d.date, d.days, d.times, d.on);
}
auto fields(const Memo& m) { return std::tie(m.id, m.text, m.mode, m.date, m.days, m.times, m.on); }

// Wednesday 5 March 2025, 10:00 in London (no daylight saving yet).
class MemosTest : public ::testing::Test {
 protected:
  // Declared before now so the zone is set when now is worked out.
  ScopedTz tz{"Europe/London"};
  Millis now = local(2025, 3, 5, 10, 0);
};

// --- occurrences and the next one

TEST_F(MemosTest, OccursOnlyWhenOnWithTextAndOnItsDay) {
  Memo noText = weekly({3}, {"09:00"});
  noText.text.clear();
  LocalDate wed{2025, 3, 5};
  // Switched off, blank text, not on its weekday, and another date each give no occurrences.
  EXPECT_TRUE(memoOccurrences(switchedOff(weekly({3}, {"09:00"})), wed).empty());
  EXPECT_TRUE(memoOccurrences(noText, wed).empty());
  EXPECT_TRUE(memoOccurrences(weekly({1, 2, 4}, {"09:00"}), wed).empty());
  EXPECT_TRUE(memoOccurrences(oneOff("2025-03-06", {"09:00"}), wed).empty());
  // A one-off memo keeps its days and a weekly one its date: only the mode counts.
  Memo onceWithDays = oneOff("2025-03-06", {"09:00"});
  onceWithDays.days = {3};
  EXPECT_TRUE(memoOccurrences(onceWithDays, wed).empty());

  // Each occurrence carries its time string and its instant on that date in the current zone.
  auto occ = memoOccurrences(oneOff("2025-03-05", {"18:15", "08:00"}), wed);
  ASSERT_EQ(occ.size(), 2u);  // list order, not time order
  EXPECT_EQ(occ[0].time, "18:15");
  EXPECT_EQ(occ[0].at, local(2025, 3, 5, 18, 15));
  EXPECT_EQ(occ[1].time, "08:00");
  EXPECT_EQ(occ[1].at, local(2025, 3, 5, 8, 0));
}

struct DstCase {
  const char* zone;
  LocalDate date;
  int utcHour, utcMinute;  // where 09:30 local lands
};

TEST(MemoOccurrences, KeepTheirWallClockTimeAcrossDaylightSaving) {
  // In London, 09:30 is 09:30 UTC before the 30 March 2025 change, 08:30 UTC from that day, and
  // 09:30 UTC again from 26 October. New York goes from 14:30 UTC to 13:30 UTC on 9 March and back
  // on 2 November.
  const DstCase cases[] = {
      {.zone = "Europe/London", .date = {2025, 3, 29}, .utcHour = 9, .utcMinute = 30},
      {.zone = "Europe/London", .date = {2025, 3, 30}, .utcHour = 8, .utcMinute = 30},
      {.zone = "Europe/London", .date = {2025, 3, 31}, .utcHour = 8, .utcMinute = 30},
      {.zone = "Europe/London", .date = {2025, 10, 25}, .utcHour = 8, .utcMinute = 30},
      {.zone = "Europe/London", .date = {2025, 10, 26}, .utcHour = 9, .utcMinute = 30},
      {.zone = "America/New_York", .date = {2025, 3, 8}, .utcHour = 14, .utcMinute = 30},
      {.zone = "America/New_York", .date = {2025, 3, 9}, .utcHour = 13, .utcMinute = 30},
      {.zone = "America/New_York", .date = {2025, 11, 2}, .utcHour = 14, .utcMinute = 30},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.zone);
    auto occ = memoOccurrences(weekly({0, 1, 2, 3, 4, 5, 6}, {"09:30"}), c.date);
    ASSERT_EQ(occ.size(), 1u);
    EXPECT_EQ(occ[0].at, utc(c.date.year, c.date.month, c.date.day, c.utcHour, c.utcMinute))
        << c.zone << " " << isoDate(c.date);
  }
}

TEST(NextMemo, TheDayAfterTheClocksGoForwardIs23HoursAway) {
  ScopedTz tz("Europe/London");
  std::vector<Memo> memos = {weekly({0, 1, 2, 3, 4, 5, 6}, {"09:30"})};
  // Adding 24 hours of elapsed time to 09:30 on the 29th would give 10:30 summer time. The
  // expected 08:30 UTC is 09:30 summer time on the 30th.
  auto next = nextMemo(memos, nullptr, local(2025, 3, 29, 10, 0));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->at, utc(2025, 3, 30, 8, 30));
}

// a falls exactly at now, which does not count as later. c and d tie at Thursday 16:00, and c wins
// by its place in the list, checked by pointer.
TEST_F(MemosTest, NextIsTheEarliestStrictlyLaterOccurrence) {
  std::vector<Memo> memos = {
      weekly({3}, {"10:00"}, "a"),           // exactly now: next week
      oneOff("2025-03-07", {"08:00"}, "b"),  // Friday
      weekly({4}, {"16:00"}, "c"),           // Thursday
      weekly({4}, {"16:00"}, "d"),           // same moment: the first one wins
  };
  auto next = nextMemo(memos, nullptr, now);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->memo, &memos[2]);
  EXPECT_EQ(next->at, local(2025, 3, 6, 16, 0));

  // Asking about memos[0] alone returns its own next occurrence a week on, though other memos come
  // sooner.
  auto own = nextMemo(memos, &memos[0], now);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->memo, &memos[0]);
  EXPECT_EQ(own->at, local(2025, 3, 12, 10, 0));  // a week on still counts
}

TEST_F(MemosTest, OneOffBeyondAWeekIsFoundOnlyWhenAskedAlone) {
  std::vector<Memo> memos = {oneOff("2025-03-26", {"09:00"})};
  // 26 March is three weeks away. The search over all memos does not find it, but asking about
  // that memo alone does.
  EXPECT_FALSE(nextMemo(memos, nullptr, now));
  auto alone = nextMemo(memos, &memos[0], now);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->at, local(2025, 3, 26, 9, 0));

  // 09:00 today is already past at 10:00, and a one-off has no later occurrence.
  memos[0].date = "2025-03-05";  // earlier today: finished
  EXPECT_FALSE(nextMemo(memos, &memos[0], now));
  memos[0] = switchedOff(oneOff("2025-03-26", {"09:00"}));
  // Switched off, it has none even when asked about alone.
  EXPECT_FALSE(nextMemo(memos, &memos[0], now));
}

// --- descriptions and the list

struct DescribeCase {
  const char* locale;
  Memo memo;
  const char* expected;
};

TEST_F(MemosTest, DescribesTheScheduleWithLocaleTimes) {
  // The cases show days listed Monday first with Sunday last, whatever their order in the memo.
  // All five weekdays read "weekday" and all seven "day". Times are sorted and written in the
  // locale's clock, while the words stay English.
  const DescribeCase cases[] = {
      {.locale = "en_US",
       .memo = weekly({1, 2, 3, 4, 5}, {"09:30"}),
       .expected = "Every weekday at 9:30 AM"},
      {.locale = "en_GB",
       .memo = weekly({5, 4, 3, 2, 1}, {"09:30"}),
       .expected = "Every weekday at 09:30"},
      {.locale = "de_DE",
       .memo = weekly({1, 2, 3, 4, 5}, {"09:30"}),
       .expected = "Every weekday at 09:30"},
      {.locale = "en_US",
       .memo = weekly({6, 0, 1, 2, 3, 4, 5}, {"17:30"}),
       .expected = "Every day at 5:30 PM"},
      {.locale = "en_US",
       .memo = weekly({3, 1}, {"09:00"}),
       .expected = "Every Mon, Wed at 9:00 AM"},
      {.locale = "en_US",
       .memo = weekly({0, 6, 1, 2, 3}, {"09:00"}),
       .expected = "Every Mon, Tue, Wed, Sat, Sun at 9:00 AM"},
      {.locale = "en_US",
       .memo = weekly({1}, {"14:00", "09:00"}),
       .expected = "Every Mon at 9:00 AM, 2:00 PM"},
      {.locale = "de_DE",
       .memo = weekly({1}, {"14:00", "09:00"}),
       .expected = "Every Mon at 09:00, 14:00"},
      {.locale = "en_GB",
       .memo = oneOff("2025-12-05", {"09:00"}),
       .expected = "One-off on Fri, 5 Dec at 09:00"},
      {.locale = "en_US",
       .memo = oneOff("2025-12-05", {"18:45", "08:15"}),
       .expected = "One-off on Fri, Dec 5 at 8:15 AM, 6:45 PM"},
      {.locale = "de_DE",
       .memo = oneOff("2025-12-05", {"09:00"}),
       .expected = "One-off on Fr., 5. Dez. at 09:00"},
      {.locale = "en_GB",
       .memo = oneOff("", {"09:00"}),
       .expected = "One-off at 09:00"},  // date lost on loading
  };
  for (const auto& c : cases)
    EXPECT_EQ(describeMemo(c.memo, LocaleText(c.locale), now), c.expected) << c.locale;
}

TEST_F(MemosTest, ListLinesSayWhatComesNext) {
  AppState s;
  LocaleText text("en_GB");
  // No memos, no lines.
  EXPECT_TRUE(memoList(s, text, now).empty());

  // Each memo is picked for one line state: later today, tomorrow, a named weekday, a one-off
  // three weeks on, a past one-off, switched off, switched off and past, and weekly with no days.
  s.memos = {
      weekly({1, 2, 3, 4, 5}, {"09:30", "17:00"}, "today"),
      weekly({1, 2, 3, 4, 5}, {"09:00"}, "tomorrow"),
      weekly({5}, {"09:00"}, "friday"),
      oneOff("2025-03-26", {"09:00"}, "later"),
      oneOff("2025-03-05", {"09:00"}, "done"),
      switchedOff(weekly({3}, {"12:00"}, "off")),
      switchedOff(oneOff("2025-03-05", {"09:00"}, "offdone")),
      weekly({}, {"09:00"}, "nodays"),
  };
  struct Expect {
    const char* line;
    bool off;
    bool once;
  };
  // A past one-off is marked off though its on flag stays true. For a memo both switched off and
  // past, the line says "switched off".
  const Expect expected[] = {
      {.line = "Every weekday at 09:30, 17:00 · next today at 17:00", .off = false, .once = false},
      {.line = "Every weekday at 09:00 · next tomorrow at 09:00", .off = false, .once = false},
      {.line = "Every Fri at 09:00 · next Fri at 09:00", .off = false, .once = false},
      {.line = "One-off on Wed, 26 Mar at 09:00 · next Wed at 09:00", .off = false, .once = true},
      {.line = "One-off on Wed, 5 Mar at 09:00 · finished", .off = true, .once = true},
      {.line = "Every Wed at 12:00 · switched off", .off = true, .once = false},
      {.line = "One-off on Wed, 5 Mar at 09:00 · switched off", .off = true, .once = true},
      {.line = "", .off = false, .once = false},  // weekly without days: checked below
  };
  auto list = memoList(s, text, now);
  // One line per memo, in the memos' order, carrying the memo's id, text and on flag.
  ASSERT_EQ(list.size(), std::size(expected));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].id, s.memos[i].id);
    EXPECT_EQ(list[i].text, s.memos[i].text);
    EXPECT_EQ(list[i].on, s.memos[i].on) << list[i].id;
    // An empty expected line skips the exact check for that entry.
    if (*expected[i].line) {
      EXPECT_EQ(list[i].line, expected[i].line) << list[i].id;
    }
    EXPECT_EQ(list[i].off, expected[i].off) << list[i].id;
    EXPECT_EQ(list[i].once, expected[i].once) << list[i].id;
  }
  EXPECT_TRUE(list.back().line.ends_with(" · not scheduled")) << list.back().line;
}

TEST(MemoFiredKey, JoinsIdIsoDateAndTime) {
  // The date is zero-padded ISO, as in the memoFired keys used further down.
  EXPECT_EQ(memoFiredKey("17", {2024, 3, 5}, "09:30"), "17|2024-03-05|09:30");
}

// --- the form's working copy

TEST(FreshMemoDraft, DefaultTimeIsAQuarterHourAheadRoundedDownToFive) {
  ScopedTz tz("Europe/London");
  struct Case {
    int hour, minute, second;
    const char* time;
  };
  // Now plus 15 minutes, rounded down to a multiple of five. 10:07 gives 10:22, so 10:20; 10:04:59
  // gives 10:19:59, so 10:15; 23:50 gives 00:05 of the next day.
  const Case cases[] = {
      {.hour = 10, .minute = 7, .second = 0, .time = "10:20"},
      {.hour = 10, .minute = 0, .second = 0, .time = "10:15"},
      {.hour = 10, .minute = 4, .second = 59, .time = "10:15"},
      {.hour = 9, .minute = 50, .second = 0, .time = "10:05"},
      {.hour = 23, .minute = 44, .second = 0, .time = "23:55"},
      {.hour = 23, .minute = 50, .second = 0, .time = "00:05"},
  };
  for (const auto& c : cases) {
    MemoDraft d = freshMemoDraft(local(2025, 3, 5, c.hour, c.minute, c.second));
    EXPECT_EQ(d.times, std::vector<std::string>{c.time}) << c.hour << ":" << c.minute;
    EXPECT_EQ(d.date, "2025-03-05");  // stays today even past midnight
    // A fresh draft has no id, so saving it adds a new memo.
    EXPECT_FALSE(d.id);
    EXPECT_EQ(d.text, "");
    EXPECT_EQ(d.mode, MemoMode::Once);
    EXPECT_TRUE(d.days.empty());
    EXPECT_TRUE(d.on);
  }
}

struct RefusalCase {
  const char* what;
  // A plain function pointer, which the captureless lambdas below convert to.
  void (*edit)(MemoDraft&);
  const char* error;
};

TEST_F(MemosTest, SaveRefusesBadDraftsFirstFailureFirst) {
  // Checks run in order: text, then times, then days for a weekly memo or the date for a one-off,
  // and the first failure is returned. Whitespace including a no-break space counts as blank text.
  // A weekly memo is never asked for a date, and a date must be zero-padded as YYYY-MM-DD.
  const RefusalCase cases[] = {
      {.what = "blank text",
       .edit = [](MemoDraft& d) { d.text = " \t\n\u00A0 "; },
       .error = "Write a message for Memo to show."},
      {.what = "blank text beats everything",
       .edit =
           [](MemoDraft& d) {
             d.text = "   ";
             d.times = {""};
             d.mode = MemoMode::Weekly;
           },
       .error = "Write a message for Memo to show."},
      {.what = "only time emptied",
       .edit = [](MemoDraft& d) { d.times = {""}; },
       .error = "Add at least one time."},
      {.what = "no time of the right shape",
       .edit =
           [](MemoDraft& d) {
             // A time must be exactly two digits, a colon and two digits, so an unpadded hour and
             // a trailing space both fail.
             d.times = {"9:30", "ab:cd", "09:30 "};
           },
       .error = "Add at least one time."},
      {.what = "no times beats no date",
       .edit =
           [](MemoDraft& d) {
             d.times = {};
             d.date = "";
           },
       .error = "Add at least one time."},
      {.what = "weekly without days",
       .edit = [](MemoDraft& d) { d.mode = MemoMode::Weekly; },
       .error = "Pick at least one day."},
      {.what = "weekly without days and without date",
       .edit =
           [](MemoDraft& d) {
             d.mode = MemoMode::Weekly;
             d.date = "";
           },
       .error = "Pick at least one day."},
      {.what = "date emptied", .edit = [](MemoDraft& d) { d.date = ""; }, .error = "Pick a date."},
      {.what = "date as a day key",
       .edit = [](MemoDraft& d) { d.date = "2025-3-5"; },
       .error = "Pick a date."},
  };
  for (const auto& c : cases) {
    AppState s;
    s.memos = {weekly({1}, {"09:00"}, "kept")};
    MemoDraft draft = freshMemoDraft(now);
    draft.text = "Team call";
    c.edit(draft);
    // The copy lets the check show that a refused save leaves the draft untouched, as well as the
    // memo list.
    MemoDraft before = draft;
    EXPECT_EQ(saveMemo(s, draft, now), c.error) << c.what;
    EXPECT_EQ(fields(draft), fields(before)) << c.what;
    ASSERT_EQ(s.memos.size(), 1u) << c.what;
    EXPECT_EQ(s.memos[0].id, "kept");
  }
}

TEST_F(MemosTest, SaveAppendsANewMemoTrimmedWithDistinctTimes) {
  AppState s;
  s.memos = {weekly({1}, {"09:00"}, "kept")};
  MemoDraft draft = freshMemoDraft(now);
  draft.text = "  Team call \n";
  draft.times = {"14:00", "09:00", "14:00", "", "9:00", "09:00"};
  draft.days = {9};  // not used by a one-off memo

  // An empty message means the save went through.
  EXPECT_EQ(saveMemo(s, draft, now), "");
  ASSERT_EQ(s.memos.size(), 2u);
  Memo& m = s.memos[1];
  // A new memo's id is the save moment in milliseconds, written as a number.
  EXPECT_EQ(m.id, std::to_string(now));
  EXPECT_EQ(m.text, "Team call");
  // Times keep their first order and lose duplicates and anything not HH:MM, so "9:00" and "" go.
  EXPECT_EQ(m.times, (std::vector<std::string>{"14:00", "09:00"}));
  EXPECT_EQ(m.mode, MemoMode::Once);
  EXPECT_EQ(m.date, "2025-03-05");
  EXPECT_TRUE(m.days.empty());  // normalised: 9 is no weekday
  EXPECT_TRUE(m.on);
  // After a save, the draft is back to a fresh one for the same moment.
  EXPECT_EQ(fields(draft), fields(freshMemoDraft(now)));
}

TEST_F(MemosTest, SavingAnEditReplacesTheMemoInPlace) {
  AppState s;
  s.memos = {weekly({1}, {"09:00"}, "a"), switchedOff(oneOff("2025-03-07", {"08:00"}, "b")),
             weekly({2}, {"10:00"}, "c")};
  s.memoFired = {{"b|2025-03-05|08:00", 1}};
  // draftOf copies the memo's id, so saving updates the memo with that id instead of appending.
  MemoDraft draft = draftOf(s.memos[1]);
  EXPECT_EQ(draft.id, "b");
  draft.text = "Dentist at 8";
  draft.mode = MemoMode::Weekly;
  draft.days = {5};

  EXPECT_EQ(saveMemo(s, draft, now + 1), "");
  ASSERT_EQ(s.memos.size(), 3u);
  // Only text, mode and days change. The id, times, off switch and old date stay, though a weekly
  // memo does not use the date.
  Memo expected = switchedOff(oneOff("2025-03-07", {"08:00"}, "b"));
  expected.text = "Dentist at 8";
  expected.mode = MemoMode::Weekly;
  expected.days = {5};
  EXPECT_EQ(fields(s.memos[1]), fields(expected));
  EXPECT_EQ(s.memos[0].id, "a");
  EXPECT_EQ(s.memos[2].id, "c");
  // The fired record for that memo is left as it was.
  EXPECT_EQ(s.memoFired.size(), 1u);
  // The draft is reset after the save, so it no longer names the memo.
  EXPECT_FALSE(draft.id);
}

}  // namespace
}  // namespace sm
