/*
 * Checks LocaleText's short clock times and memo dates, and the timeLocale rule that picks a
 * locale id from LC_ALL, LC_TIME and LANG. Each case fixes the zone with ScopedTz and builds an
 * instant with local or utc. It then compares the result with a fixed string or with libcClock's
 * rendering of the same instant. A LocaleText is expected to follow a zone change once
 * timeZoneChanged is called, while memo dates come from a calendar date and ignore the zone. The
 * one test that edits locale variables saves their old values and puts them back at its end.
 */
#include "engine/locale_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "fakes.h"

namespace sm {
namespace {

using test::libcClock;
using test::local;
using test::ScopedTz;
using test::utc;

// One locale and time of day; the loop fixes the date at 4 July 2025. The 17:30:59 case shows
// seconds are dropped, not rounded: it still reads "5:30 PM".
struct ShortTimeCase {
  const char* locale;
  int hour, minute, second;
  const char* expected;
};

TEST(ShortTime, FollowsTheLocalesClockWithPlainSpaces) {
  // local() and shortTime both read London, so each expected string is the wall time the case was
  // built from, summer time included.
  ScopedTz tz("Europe/London");
  const ShortTimeCase cases[] = {
      {.locale = "en_US", .hour = 17, .minute = 30, .second = 0, .expected = "5:30 PM"},
      {.locale = "en_US", .hour = 9, .minute = 5, .second = 0, .expected = "9:05 AM"},
      {.locale = "en_US", .hour = 0, .minute = 0, .second = 0, .expected = "12:00 AM"},
      {.locale = "en_US", .hour = 17, .minute = 30, .second = 59, .expected = "5:30 PM"},
      {.locale = "en_AU", .hour = 17, .minute = 30, .second = 0, .expected = "5:30 pm"},
      {.locale = "en_GB", .hour = 17, .minute = 30, .second = 0, .expected = "17:30"},
      {.locale = "en_GB", .hour = 9, .minute = 5, .second = 0, .expected = "09:05"},
      {.locale = "de_DE", .hour = 0, .minute = 0, .second = 0, .expected = "00:00"},
      {.locale = "de_DE", .hour = 23, .minute = 59, .second = 59, .expected = "23:59"},
  };
  for (const auto& c : cases) {
    LocaleText text(c.locale);
    EXPECT_EQ(text.shortTime(local(2025, 7, 4, c.hour, c.minute, c.second)), c.expected)
        << c.locale << " " << c.hour << ":" << c.minute << ":" << c.second;
  }
}

// The formatter must agree with the C library's wall clock, whatever form
// TZ takes; the engine's calendar works on the latter.
TEST(ShortTime, UsesTheProcessTimeZone) {
  // The list mixes a plain name, a colon-prefixed name, a file path, zones whose offsets are not
  // whole hours, UTC and an empty value. Whatever the C library makes of each, the formatter must
  // match it.
  const char* zones[] = {"Europe/London",
                         ":Europe/London",
                         "America/New_York",
                         "/usr/share/zoneinfo/America/New_York",
                         "Asia/Kolkata",
                         "Australia/Lord_Howe",
                         "UTC",
                         ""};
  // The last two are 00:59 and 01:00 UTC on 30 March 2025, the minutes either side of the European
  // spring change.
  const Millis instants[] = {utc(2025, 1, 15, 17, 30), utc(2025, 7, 15, 8, 45),
                             utc(2025, 3, 30, 0, 59), utc(2025, 3, 30, 1, 0)};
  for (const char* zone : zones) {
    ScopedTz tz(zone);
    LocaleText text("de_DE");
    for (Millis t : instants) EXPECT_EQ(text.shortTime(t), libcClock(t)) << "TZ=" << zone;
  }
}

TEST(ShortTime, UnsetTzMeansTheSystemZone) {
  ScopedTz restore("UTC");
  // With TZ removed, tzset makes the C library fall back to its system default zone, and the
  // formatter must follow that too.
  unsetenv("TZ");
  tzset();
  LocaleText text("de_DE");
  for (Millis t : {utc(2025, 1, 15, 17, 30), utc(2025, 7, 15, 8, 45)})
    EXPECT_EQ(text.shortTime(t), libcClock(t));
}

TEST(ShortTime, FollowsATimeZoneChangeWhenTold) {
  ScopedTz london("Europe/London");
  LocaleText text("en_GB");
  Millis t = utc(2025, 1, 15, 17, 30);
  EXPECT_EQ(text.shortTime(t), "17:30");
  {
    ScopedTz newYork("America/New_York");
    // TZ has just become New York. After this call, 17:30 UTC in January reads as 12:30, five
    // hours behind.
    text.timeZoneChanged();
    EXPECT_EQ(text.shortTime(t), "12:30");
  }
  // The inner ScopedTz has ended, so TZ is London again, and the formatter is told once more
  // before 17:30 is expected.
  text.timeZoneChanged();
  EXPECT_EQ(text.shortTime(t), "17:30");
}

TEST(MemoDate, ShortWeekdayDayAndMonthInTheLocalesOrder) {
  ScopedTz tz("Europe/London");
  struct Case {
    const char* locale;
    LocalDate date;
    const char* expected;
  };
  const Case cases[] = {
      {.locale = "en_GB", .date = {2025, 12, 5}, .expected = "Fri, 5 Dec"},
      {.locale = "en_US", .date = {2025, 12, 5}, .expected = "Fri, Dec 5"},
      {.locale = "de_DE", .date = {2025, 12, 5}, .expected = "Fr., 5. Dez."},
      {.locale = "en_GB", .date = {2024, 2, 29}, .expected = "Thu, 29 Feb"},
      {.locale = "en_GB",
       .date = {2025, 3, 30},
       .expected = "Sun, 30 Mar"},  // clocks go forward that night
  };
  for (const auto& c : cases)
    EXPECT_EQ(LocaleText(c.locale).memoDate(c.date), c.expected) << c.locale;
}

// Zones far east, far west and in the southern hemisphere. memoDate takes a LocalDate, not an
// instant, so the weekday and day must come out the same in each.
TEST(MemoDate, DateDoesNotShiftWithTheTimeZone) {
  for (const char* zone : {"Pacific/Kiritimati", "Pacific/Pago_Pago", "America/Santiago"}) {
    ScopedTz tz(zone);
    LocaleText text("en_GB");
    EXPECT_EQ(text.memoDate({2025, 12, 5}), "Fri, 5 Dec") << zone;
    // en_GB's short form of September here has four letters, unlike the three of December.
    EXPECT_EQ(text.memoDate({2025, 9, 7}), "Sun, 7 Sept") << zone;
  }
}

}  // namespace
}  // namespace sm

namespace sm {
namespace {

TEST(LocaleText, UnparseableLocaleFallsBackInsteadOfCrashing) {
  test::ScopedTz tz("UTC");
  // The language part is far longer than a normal code. The test asks only for some non-empty
  // text, here for the epoch at 00:00 UTC.
  LocaleText text("abcdefghijkl_US");
  EXPECT_FALSE(text.shortTime(0).empty());
}

}  // namespace
}  // namespace sm

namespace sm {
namespace {

// The C library's order: LC_ALL, then LC_TIME, then LANG; the codeset and
// modifier are not part of ICU's id.
TEST(TimeLocale, PickedAsTheCLibraryPicksIt) {
  // A null pointer stands for an unset variable. id is what timeLocale should return, empty for C,
  // POSIX or nothing set.
  const struct {
    const char *lcAll, *lcTime, *lang;
    const char* id;
  } cases[] = {
      {nullptr, "en_GB.UTF-8", "en_US.UTF-8", "en_GB"},
      {nullptr, "en_US.UTF-8", "en_GB.UTF-8", "en_US"},
      {"de_DE.UTF-8", "en_US.UTF-8", "en_GB.UTF-8", "de_DE"},
      {"", "", "en_GB.UTF-8", "en_GB"},  // empty counts as unset
      {nullptr, nullptr, "de_AT.UTF-8@euro", "de_AT"},
      {nullptr, "sr_RS@latin", nullptr, "sr_RS"},
      {nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, "POSIX", "en_GB.UTF-8", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  // timeLocale takes the three values as arguments, so this test never touches the real
  // environment.
  for (const auto& c : cases)
    EXPECT_EQ(timeLocale(c.lcAll, c.lcTime, c.lang), c.id)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcTime ? c.lcTime : "-") << " "
        << (c.lang ? c.lang : "-");
}

// English words with a 24-hour clock, and the other way round: the clock
// follows LC_TIME, not LANG.
TEST(TimeLocale, TheClockFollowsLcTime) {
  test::ScopedTz tz("Europe/London");
  // Records each variable's prior value and whether it was set at all, so the end of the test can
  // restore it or unset it.
  struct Env {
    const char* name;
    std::string old;
    bool had;
  } env[] = {{"LC_ALL", "", false}, {"LC_TIME", "", false}, {"LANG", "", false}};
  for (auto& e : env)
    if (const char* v = std::getenv(e.name)) e.old = v, e.had = true;
  // 23:35 makes the 24-hour and 12-hour forms clearly differ.
  const Millis t = local(2025, 1, 15, 23, 35, 0);
  unsetenv("LC_ALL");
  setenv("LANG", "en_US.UTF-8", 1);
  setenv("LC_TIME", "en_GB.UTF-8", 1);
  // A default-constructed LocaleText takes its locale from the environment, so en_GB in LC_TIME
  // gives a 24-hour clock though LANG is en_US.
  EXPECT_EQ(LocaleText().shortTime(t), "23:35");
  setenv("LANG", "en_GB.UTF-8", 1);
  setenv("LC_TIME", "en_US.UTF-8", 1);
  EXPECT_EQ(LocaleText().shortTime(t), "11:35 PM");
  // This still runs after a failed EXPECT, since EXPECT does not leave the test.
  for (auto& e : env)
    if (e.had)
      setenv(e.name, e.old.c_str(), 1);
    else
      unsetenv(e.name);
}

}  // namespace
}  // namespace sm
