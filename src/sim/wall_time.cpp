#include "sim/wall_time.h"

#include <cstdio>
#include <ctime>

#include "base/utc_time.h"

namespace sm::sim {

namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<Millis> parseLocalWallTime(std::string_view s) {
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  int y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || !digits(s, 11, 2, h) ||
      !digits(s, 14, 2, mi) || !digits(s, 17, 2, se))
    return std::nullopt;
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 ||
      se > 59)
    return std::nullopt;
  // mktime with tm_isdst = -1 guesses from the offset of its previous call,
  // so both readings are tried: a repeated wall time (clocks going back)
  // means its first occurrence, a skipped one (clocks going forward) is moved
  // on by the gap, as JavaScript dates do.
  std::optional<std::time_t> first, last;
  for (int isdst : {0, 1}) {
    std::tm tm = calendarTm(y, mo, d, h, mi, se);
    tm.tm_isdst = isdst;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) continue;
    std::tm back{};
    localtime_r(&t, &back);
    bool exact = back.tm_year == y - 1900 && back.tm_mon == mo - 1 && back.tm_mday == d &&
                 back.tm_hour == h && back.tm_min == mi && back.tm_sec == se;
    if (exact && (!first || t < *first)) first = t;
    if (!last || t > *last) last = t;
  }
  std::optional<std::time_t> t = first ? first : last;
  if (!t || *t < 0) return std::nullopt;
  return static_cast<Millis>(*t) * 1000;
}

std::string formatLocalWallTime(Millis t) {
  Millis secs = t >= 0 ? t / 1000 : (t - 999) / 1000;
  int ms = static_cast<int>(t - secs * 1000);
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return "invalid";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

}  // namespace sm::sim
