/*
 * Turns calendar fields and ISO 8601 texts into milliseconds since the epoch, always read in UTC
 * through timegm. parseIsoUtc reads the fields with sscanf, turns the zone suffix into an offset,
 * and then hands the fields to utcMillis. utcMillis builds its std::tm with calendarTm.
 */
#include "base/utc_time.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace sm {

std::tm calendarTm(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

Millis utcMillis(int year, int month, int day, int hour, int minute, double seconds) {
  std::tm tm = calendarTm(year, month, day, hour, minute, 0);
  // The whole seconds are left at 0 in the tm and added afterwards, so a fraction survives: 0.123
  // s adds 123 ms.
  return static_cast<Millis>(timegm(&tm)) * 1000 + std::llround(seconds * 1000);
}

Millis parseIsoUtc(const std::string& text) {
  int y, mo, d, h, mi;
  double sec;
  char rest[16] = {};
  // Fewer than six fields means the text is not of this form, so the result is 0. The zone keeps
  // at most 15 characters.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%15s", &y, &mo, &d, &h, &mi, &sec, rest) <
      6)
    return 0;
  // The zone: none or Z for UTC, else an offset: +HH, +HH:MM or +HHMM.
  std::string zone = rest;
  Millis offset = 0;
  if (!zone.empty() && zone != "Z") {
    // Both "+05:30" and "+05" are brought to "+0530" and "+0500", the one shape that is checked
    // below.
    if (zone.size() == 6 && zone[3] == ':') zone.erase(3, 1);
    if (zone.size() == 3) zone += "00";
    const bool digits = zone.size() == 5 && std::all_of(zone.begin() + 1, zone.end(), ::isdigit);
    if (!digits || (zone[0] != '+' && zone[0] != '-')) return 0;
    const int minutes = std::stoi(zone.substr(1, 2)) * 60 + std::stoi(zone.substr(3, 2));
    // For "+05:30" this gives 330 minutes, or 19,800,000 ms. It is subtracted below, so
    // 09:00+05:30 reads as 03:30 UTC.
    offset = minutes * 60000LL * (zone[0] == '-' ? -1 : 1);
  }
  return utcMillis(y, mo, d, h, mi, sec) - offset;
}

}  // namespace sm
