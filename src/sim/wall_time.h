#pragma once
// Local wall-clock texts of the scenario format, in the process time zone.

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace sm::sim {

// "YYYY-MM-DDTHH:MM:SS" (years 1970..9999) → ms since the epoch; nullopt when
// the text has another shape or names no real date. A wall time that occurs
// twice (clocks going back) means the first; one that is skipped (clocks
// going forward) is moved on by the gap.
std::optional<Millis> parseLocalWallTime(std::string_view text);

// ms since the epoch → "YYYY-MM-DDTHH:MM:SS.mmm" in local time.
std::string formatLocalWallTime(Millis t);

}  // namespace sm::sim
