#include "engine/locale_text.h"

#include <gtest/gtest.h>

#include <ctime>

#include "fakes.h"

namespace sm {
namespace {

using test::local;
using test::ScopedTz;
using test::utc;

// What the C library makes of t in the current TZ, as HH:MM.
std::string libcClock(Millis t) {
  std::time_t secs = t / 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

struct ShortTimeCase {
  const char* locale;
  int hour, minute, second;
  const char* expected;
};

TEST(ShortTime, FollowsTheLocalesClockWithPlainSpaces) {
  ScopedTz tz("Europe/London");
  const ShortTimeCase cases[] = {
      {"en_US", 17, 30, 0, "5:30 PM"}, {"en_US", 9, 5, 0, "9:05 AM"},
      {"en_US", 0, 0, 0, "12:00 AM"},  {"en_US", 17, 30, 59, "5:30 PM"},
      {"en_AU", 17, 30, 0, "5:30 pm"}, {"en_GB", 17, 30, 0, "17:30"},
      {"en_GB", 9, 5, 0, "09:05"},     {"de_DE", 0, 0, 0, "00:00"},
      {"de_DE", 23, 59, 59, "23:59"},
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
  const char* zones[] = {"Europe/London",
                         ":Europe/London",
                         "America/New_York",
                         "/usr/share/zoneinfo/America/New_York",
                         "Asia/Kolkata",
                         "Australia/Lord_Howe",
                         "UTC",
                         ""};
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
    text.timeZoneChanged();
    EXPECT_EQ(text.shortTime(t), "12:30");
  }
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
      {"en_GB", {2025, 12, 5}, "Fri, 5 Dec"},   {"en_US", {2025, 12, 5}, "Fri, Dec 5"},
      {"de_DE", {2025, 12, 5}, "Fr., 5. Dez."}, {"en_GB", {2024, 2, 29}, "Thu, 29 Feb"},
      {"en_GB", {2025, 3, 30}, "Sun, 30 Mar"},  // clocks go forward that night
  };
  for (const auto& c : cases)
    EXPECT_EQ(LocaleText(c.locale).memoDate(c.date), c.expected) << c.locale;
}

TEST(MemoDate, DateDoesNotShiftWithTheTimeZone) {
  for (const char* zone : {"Pacific/Kiritimati", "Pacific/Pago_Pago", "America/Santiago"}) {
    ScopedTz tz(zone);
    LocaleText text("en_GB");
    EXPECT_EQ(text.memoDate({2025, 12, 5}), "Fri, 5 Dec") << zone;
    EXPECT_EQ(text.memoDate({2025, 9, 7}), "Sun, 7 Sept") << zone;
  }
}

}  // namespace
}  // namespace sm

namespace sm {
namespace {

TEST(LocaleText, UnparseableLocaleFallsBackInsteadOfCrashing) {
  test::ScopedTz tz("UTC");
  LocaleText text("abcdefghijkl_US");
  EXPECT_FALSE(text.shortTime(0).empty());
}

}  // namespace
}  // namespace sm
