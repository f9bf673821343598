/*
 * Saves any TZ value, sets the new one and reloads the C library's zone; the destructor restores
 * or unsets it.
 */
#include "scoped_tz.h"

#include <cstdlib>
#include <ctime>

namespace sm::test {

ScopedTz::ScopedTz(const char* tz) {
  if (const char* o = std::getenv("TZ")) old_ = o, had_ = true;
  ::setenv("TZ", tz, 1);
  ::tzset();
}

ScopedTz::~ScopedTz() {
  if (had_)
    ::setenv("TZ", old_.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace sm::test
