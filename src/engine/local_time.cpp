/*
 * Converts between epoch milliseconds and local calendar dates and times in the process time zone,
 * building each local time from its calendar fields through mktime rather than by adding fixed day
 * lengths. localStamp re-reads the zone with tzset and records the offset and zone names, so
 * callers can compare two stamps to notice a new day or zone. atLocal settles wall times that
 * occur twice or not at all. The text writers put digits in by hand and fall back to snprintf when
 * a year does not fit four digits; the parsers check shape only.
 */
#include "engine/local_time.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace sm {
namespace {

std::tm toLocalTm(Millis t) {
  // Floors toward negative infinity: t = -1 gives (-1 - 999) / 1000 = -1 second rather than 0, so
  // instants before the epoch fall in the right second.
  std::time_t secs = static_cast<std::time_t>(t >= 0 ? t / 1000 : (t - 999) / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Zero-padded digits without printf, which the plan calls thousands of times.
char* putDigits(char* out, int value, int width) {
  // Fills from the right and keeps only the low `width` digits: putDigits(out, 7, 2) writes "07".
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  return out + width;
}

bool fourDigitYear(int year) { return year >= 0 && year <= 9999; }

}  // namespace

LocalDate localDate(Millis t) {
  std::tm tm = toLocalTm(t);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

LocalStamp localStamp(Millis t) {
  // Without tzset, tzname and the offset could still reflect a TZ that has since changed, and then
  // the stamp would not notice a new zone.
  tzset();
  std::tm tm = toLocalTm(t);
  LocalStamp s;
  s.date = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  s.offset = tm.tm_gmtoff;
  const char* env = std::getenv("TZ");
  s.zone = env ? std::string("=") + env : std::string("unset");
  s.zone += '|';
  s.zone += tzname[0];
  s.zone += '|';
  s.zone += tzname[1];
  return s;
}

Millis atLocal(LocalDate d, int hour, int minute) {
  // mktime's own guess for a wall time that occurs twice depends on its
  // previous call, so try both offsets: a repeated time means its first
  // occurrence, a skipped one moves forward past the gap.
  auto attempt = [&](int isdst, bool& valid) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = isdst;
    std::time_t secs = std::mktime(&tm);
    // mktime normalises a wall time that does not exist under this isdst guess, so changed hour,
    // minute or day fields mark the attempt as invalid.
    valid = secs != -1 && tm.tm_hour == hour && tm.tm_min == minute && tm.tm_mday == d.day;
    return static_cast<Millis>(secs) * 1000;
  };
  // The common case costs one mktime: a valid answer is kept unless the same
  // wall time also occurred an hour earlier (the repeated hour in autumn).
  constexpr std::chrono::hours kShift(1);  // what a DST change moves the clock by
  bool validGuess = false;
  Millis guess = attempt(-1, validGuess);
  if (validGuess) {
    // Looks one hour earlier. On fall-back night, if the guess is the second 01:30, localtime an
    // hour before also reads 01:30, so the result is the guess minus 3600000 ms, the first
    // occurrence.
    std::time_t earlier =
        static_cast<std::time_t>(guess / 1000 - std::chrono::seconds(kShift).count());
    std::tm tm{};
    localtime_r(&earlier, &tm);
    bool repeated = tm.tm_hour == hour && tm.tm_min == minute && tm.tm_mday == d.day;
    return repeated ? guess - std::chrono::milliseconds(kShift).count() : guess;
  }
  // Reached when the time fell in a spring-forward gap or mktime failed, so each offset is tried
  // explicitly.
  bool validStd = false, validDst = false;
  Millis standard = attempt(0, validStd);
  Millis summer = attempt(1, validDst);
  if (validStd && validDst) return std::min(standard, summer);
  if (validStd) return standard;
  if (validDst) return summer;
  bool ignored = false;
  Millis fallback = attempt(-1, ignored);
  // An attempt that returns -1000 had mktime fail with -1.
  if (standard == -1000 || summer == -1000) return fallback;
  return std::max(standard, summer);
}

Millis localMidnight(LocalDate d) { return atLocal(d, 0, 0); }

LocalDate addDays(LocalDate d, int days) {
  // Noon keeps mktime's normalisation clear of DST gaps at midnight.
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day + days;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  std::mktime(&tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

int weekdayOf(LocalDate d) {
  // Sakamoto's method: independent of the time zone.
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = d.year - (d.month < 3 ? 1 : 0);
  // Months before March count as the previous year. For 2024-03-05: 2024 + 506 - 20 + 5 + 2 + 5 =
  // 2522, and 2522 % 7 = 2, which is Tuesday.
  int w = (y + y / 4 - y / 100 + y / 400 + offsets[(d.month - 1) % 12] + d.day) % 7;
  // A negative year makes % negative; adding 7 keeps the result in 0..6.
  return w < 0 ? w + 7 : w;
}

int weekdayAt(Millis t) { return toLocalTm(t).tm_wday; }

bool hasDay(const std::vector<int>& days, int weekday) {
  return std::find(days.begin(), days.end(), weekday) != days.end();
}

bool toggleDay(std::vector<int>& days, int weekday) {
  if (weekday < 0 || weekday > 6) return false;
  auto it = std::find(days.begin(), days.end(), weekday);
  if (it != days.end())
    days.erase(it);
  else
    days.push_back(weekday);
  return true;
}

int minuteOfDay(Millis t) {
  std::tm tm = toLocalTm(t);
  return tm.tm_hour * 60 + tm.tm_min;
}

std::string dayKey(LocalDate d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

std::string isoDate(LocalDate d) {
  char buf[16];
  // Out-of-range fields would be cut short by putDigits, so snprintf writes them whole.
  if (!fourDigitYear(d.year) || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
  }
  char* p = putDigits(buf, d.year, 4);
  *p++ = '-';
  p = putDigits(p, d.month, 2);
  *p++ = '-';
  p = putDigits(p, d.day, 2);
  return std::string(buf, p);
}

bool isClockTime(std::string_view s) {
  return s.size() == 5 && isDigit(s[0]) && isDigit(s[1]) && s[2] == ':' && isDigit(s[3]) &&
         isDigit(s[4]);
}

int clockMinutes(std::string_view s) {
  // A string shorter than five characters gives 0; longer ones are read from their first five
  // characters without checking the digits.
  if (s.size() < 5) return 0;
  return ((s[0] - '0') * 10 + (s[1] - '0')) * 60 + (s[3] - '0') * 10 + (s[4] - '0');
}

Millis atClock(LocalDate d, std::string_view t) {
  int m = clockMinutes(t);
  return atLocal(d, m / 60, m % 60);
}

bool isIsoDateShape(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!isDigit(s[i])) return false;
  return true;
}

LocalDate parseIsoDate(std::string_view s) {
  auto num = [&](int from, int len) {
    int v = 0;
    for (int i = from; i < from + len; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  return {num(0, 4), num(5, 2), num(8, 2)};
}

std::string isoUtc(Millis t) {
  std::time_t secs = static_cast<std::time_t>(t >= 0 ? t / 1000 : (t - 999) / 1000);
  // Because seconds were floored, ms is always 0..999: t = -1 gives secs -1 and ms 999.
  int ms = static_cast<int>(t - static_cast<Millis>(secs) * 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  if (!fourDigitYear(tm.tm_year + 1900)) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
  }
  char* p = putDigits(buf, tm.tm_year + 1900, 4);
  const int parts[] = {tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  // One separator goes before each of month, day, hour, minute and second.
  const char before[] = "--T::";
  for (int i = 0; i < 5; ++i) {
    *p++ = before[i];
    p = putDigits(p, parts[i], 2);
  }
  *p++ = '.';
  p = putDigits(p, ms, 3);
  *p++ = 'Z';
  return std::string(buf, p);
}

}  // namespace sm
