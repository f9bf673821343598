#include "fakes.h"

namespace sm::test {

Millis local(int y, int mo, int d, int h, int mi, int s) {
  return atLocal({y, mo, d}, h, mi) + s * 1000LL;
}

Millis utc(int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  return Millis(timegm(&tm)) * 1000;
}

}  // namespace sm::test
