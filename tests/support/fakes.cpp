#include "fakes.h"

#include "base/utc_time.h"

namespace sm::test {

Millis local(int y, int mo, int d, int h, int mi, int s) {
  return atLocal({y, mo, d}, h, mi) + s * 1000LL;
}

Millis utc(int y, int mo, int d, int h, int mi) { return utcMillis(y, mo, d, h, mi); }

}  // namespace sm::test
