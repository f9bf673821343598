#pragma once
// Local calendar arithmetic on the process time zone (TZ), DST-correct:
// "date plus d days at HH:MM" is built from the calendar date, never by
// adding 24-hour steps, so a time of day stays put across DST changes.

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace sm {

struct LocalDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  friend bool operator==(const LocalDate&, const LocalDate&) = default;
  friend auto operator<=>(const LocalDate&, const LocalDate&) = default;
};

LocalDate localDate(Millis t);

// The local date at t and what names the zone in force, read afresh as
// mktime reads it (TZ, or /etc/localtime when TZ is unset): a cache of local
// times compares stamps to notice a new day or a new zone. The offset also
// moves on a daylight saving change.
struct LocalStamp {
  LocalDate date;
  long offset = 0;   // seconds east of UTC at t
  std::string zone;  // TZ as set, then the zone's standard and summer names
  friend bool operator==(const LocalStamp&, const LocalStamp&) = default;
};
LocalStamp localStamp(Millis t);
LocalDate addDays(LocalDate d, int days);
int weekdayOf(LocalDate d);                         // 0 = Sunday … 6 = Saturday
int weekdayAt(Millis t);                            // weekday of t's local date
int minuteOfDay(Millis t);                          // local hour × 60 + minute
Millis atLocal(LocalDate d, int hour, int minute);  // seconds and ms 0
Millis localMidnight(LocalDate d);
// Whether a list of weekdays (0 = Sunday) holds this one.
bool hasDay(const std::vector<int>& days, int weekday);
// A day picker's press: adds the weekday, or takes it out when it is there.
// Anything but 0..6 is refused (false).
bool toggleDay(std::vector<int>& days, int weekday);

std::string dayKey(LocalDate d);   // 2024-3-5
std::string isoDate(LocalDate d);  // 2024-03-05

// "HH:MM" by shape alone (two digits, colon, two digits).
bool isClockTime(std::string_view s);
// hour × 60 + minute of a ClockTime (shape assumed valid).
int clockMinutes(std::string_view s);
// Date d at the ClockTime t.
Millis atClock(LocalDate d, std::string_view t);
// "YYYY-MM-DD" by shape alone.
bool isIsoDateShape(std::string_view s);
// Parses an IsoDate of valid shape (no range check beyond the digits).
LocalDate parseIsoDate(std::string_view s);

// ISO-8601 UTC text with milliseconds: 2025-01-31T09:30:00.000Z
std::string isoUtc(Millis t);

}  // namespace sm
