/*
 * Converts local or UTC wall times to milliseconds and formats milliseconds back as the C
 * library's local HH:MM.
 */
#include "fakes.h"

#include "base/utc_time.h"

namespace sm::test {

Millis local(int y, int mo, int d, int h, int mi, int s) {
  return atLocal({y, mo, d}, h, mi) + s * 1000LL;
}

Millis utc(int y, int mo, int d, int h, int mi) { return utcMillis(y, mo, d, h, mi); }

std::string libcClock(Millis t) {
  std::time_t secs = t / 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  // Five characters plus the terminator fit.
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

}  // namespace sm::test
