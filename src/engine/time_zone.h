#pragma once
// The one answer to "which time zone is this device in", for every layer:
// the clock texts, the calendar and what the account is told.

#include <string>

namespace sm {

// The IANA name of the zone the C library's local time follows (TZ, else
// the system's zone), in its canonical spelling: ":posix/Europe/Berlin" and
// "Europe/Berlin" are both "Europe/Berlin", a link such as "Asia/Calcutta"
// is "Asia/Kolkata". A POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3") names the
// zone whose clock it keeps over the next two years: the system's own zone
// first, then the one its abbreviation names, then the first that matches.
std::string deviceTimeZone();

}  // namespace sm
