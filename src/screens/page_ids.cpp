/*
 * Builds the page element ids the screens write, each set once on its first call, and returns
 * function-local statics so callers may keep references. Each catalogue buddy gets a set of
 * prefixed ids, and each day picker gets seven ids that end in the weekday digit.
 */
#include "screens/page_ids.h"

namespace sm::screens {
namespace {

DayIds dayIds(const std::string& prefix) {
  DayIds out;
  // The weekday index is added as a digit, so the prefix "wday-" gives "wday-0" (Sunday) through
  // "wday-6".
  for (int d = 0; d < 7; ++d) out[d] = prefix + std::to_string(d);
  return out;
}

}  // namespace

const std::array<BuddyIds, 5>& buddyIds() {
  static const std::array<BuddyIds, 5> ids = [] {
    std::array<BuddyIds, 5> out;
    for (std::size_t i = 0; i < catalogue().size(); ++i) {
      const std::string& id = catalogue()[i].id;
      // The prefixes follow BuddyIds' field order: "ringt-" fills ring, "ev-" fills every and
      // "try-" fills tryIt.
      out[i] = {id,           "shelf-" + id, "art-" + id,  "name-" + id, "what-" + id,
                "arc-" + id,  "ringt-" + id, "card-" + id, "mini-" + id, "head-" + id,
                "desc-" + id, "on-" + id,    "ev-" + id,   "less-" + id, "more-" + id,
                "at-" + id,   "next-" + id,  "try-" + id};
    }
    return out;
  }();
  return ids;
}

const DayIds& workDayIds() {
  static const DayIds ids = dayIds("wday-");
  return ids;
}

const DayIds& dailyDayIds() {
  static const DayIds ids = dayIds(std::string("day-") + kDailyBuddy + "-");
  return ids;
}

const DayIds& memoDayIds() {
  static const DayIds ids = dayIds("mday-");
  return ids;
}

const DayIds& tourDayIds() {
  static const DayIds ids = dayIds("tday-");
  return ids;
}

std::string memoTimeId(std::size_t i) { return "mtime-" + std::to_string(i); }

}  // namespace sm::screens
