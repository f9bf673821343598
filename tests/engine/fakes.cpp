/*
 * Sets TZ for a test's scope and turns local wall time into milliseconds.
 */
#include "fakes.h"

namespace sm::test {

ScopedTz::ScopedTz(const char* tz) {
  if (const char* o = std::getenv("TZ")) old_ = o, had_ = true;
  setenv("TZ", tz, 1);
  // tzset makes later local-time conversions see the new TZ.
  tzset();
}

ScopedTz::~ScopedTz() {
  if (had_)
    setenv("TZ", old_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

Millis local(int y, int mo, int d, int h, int mi, int s) {
  return atLocal({y, mo, d}, h, mi) + s * 1000LL;
}

}  // namespace sm::test
