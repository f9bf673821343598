// One zone for every layer: the name the account is told, and the zone the
// clock texts use, both agreeing with the C library's local time.

#include "engine/time_zone.h"

#include <gtest/gtest.h>

#include <ctime>

#include "engine/locale_text.h"
#include "fakes.h"

namespace sm {
namespace {

using test::libcClock;
using test::ScopedTz;
using test::utc;

TEST(DeviceTimeZone, EveryFormOfTzGivesTheCanonicalName) {
  const struct {
    const char* tz;
    const char* name;
  } cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {":Europe/Berlin", "Europe/Berlin"},
      {":posix/Europe/Berlin", "Europe/Berlin"},
      {"right/Europe/Berlin", "Europe/Berlin"},
      {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
      {"/usr/share/zoneinfo/posix/America/New_York", "America/New_York"},
      {"Asia/Calcutta", "Asia/Kolkata"},  // a link: its current name
      {"UTC", "Etc/UTC"},
      {"", "Etc/UTC"},              // empty TZ is UTC to the C library
      {"JST-9", "Etc/GMT-9"},       // a fixed offset without a place
      {"No/Such_Zone", "Etc/UTC"},  // the C library falls back to UTC
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(deviceTimeZone(), c.name) << "TZ=" << c.tz;
  }
}

// A POSIX rule names a real zone that keeps the same clock, so the account
// and the clock texts agree with the calendar at every season's edge.
TEST(DeviceTimeZone, APosixRuleNamesAZoneKeepingTheSameClock) {
  const Millis instants[] = {utc(2026, 1, 15, 11, 0),  utc(2026, 3, 29, 0, 59),
                             utc(2026, 3, 29, 1, 0),   utc(2026, 7, 1, 12, 0),
                             utc(2026, 10, 25, 0, 59), utc(2026, 10, 25, 1, 0)};
  for (const char* rule : {"CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "<+0330>-3:30",
                           "AEST-10AEDT,M10.1.0,M4.1.0/3"}) {
    ScopedTz tz(rule);
    const std::string name = deviceTimeZone();
    EXPECT_EQ(name.find_first_of(",<>:"), std::string::npos) << rule << " → " << name;
    LocaleText text("de_DE");
    for (Millis t : instants) EXPECT_EQ(text.shortTime(t), libcClock(t)) << rule << " → " << name;
  }
}

}  // namespace
}  // namespace sm
