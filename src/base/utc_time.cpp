#include "base/utc_time.h"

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
  return static_cast<Millis>(timegm(&tm)) * 1000 + std::llround(seconds * 1000);
}

Millis parseIsoUtc(const std::string& text) {
  int y, mo, d, h, mi;
  double sec;
  char rest[16] = {};
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%15s", &y, &mo, &d, &h, &mi, &sec, rest) <
      6)
    return 0;
  const std::string zone = rest;
  if (!zone.empty() && zone != "Z" && zone != "+00:00" && zone != "+00" && zone != "+0000")
    return 0;
  return utcMillis(y, mo, d, h, mi, sec);
}

}  // namespace sm
