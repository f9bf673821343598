#pragma once
// Calendar dates and times of day as instants: the one place that turns the
// fields into a std::tm and reads them in UTC.

#include <ctime>
#include <string>

#include "base/clock.h"

namespace sm {

// The fields as a std::tm (month 1..12); tm_isdst is left at 0.
std::tm calendarTm(int year, int month, int day, int hour, int minute, int second);

// The date and time read in UTC, as ms since the epoch; `seconds` may carry
// a fraction, rounded to the millisecond.
Millis utcMillis(int year, int month, int day, int hour, int minute, double seconds = 0);

// "2024-03-05T09:00:00.123+00:00" (or with Z, or without fraction or zone)
// as ms since the epoch, any offset from UTC allowed; 0 when not such a text.
Millis parseIsoUtc(const std::string& text);

}  // namespace sm
