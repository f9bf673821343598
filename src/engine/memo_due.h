#pragma once
// Today's memo occurrences in time order, so that the tick finds what falls
// due by comparing the clock with the next due moment instead of working out
// every memo's times each second. Rebuilt whenever what they were worked out
// from may have moved: the memos, the local day, the time zone, or the clock
// going back or leaping ahead.

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/local_time.h"
#include "engine/state.h"

namespace sm {

class MemoDueTimes {
 public:
  struct Due {
    Millis at = 0;
    std::uint32_t memo = 0;  // index in the memo list
    std::uint32_t time = 0;  // index in that memo's times
  };

  // How far one reader has dealt with the occurrences: all with at <= upTo,
  // as long as the list has not been rebuilt since.
  struct Cursor {
    std::uint64_t build = 0;
    Millis upTo = 0;
  };
  static constexpr Millis kNoFloor = std::numeric_limits<Millis>::min();

  // Up to date for `now`; `generation` changes whenever the memos do.
  void update(const std::vector<Memo>& memos, std::uint64_t generation, Millis now);

  LocalDate today() const { return stamp_.date; }
  // Changes on every rebuild.
  std::uint64_t build() const { return build_; }

  // The occurrences with max(floor, what the cursor has dealt with) < at <=
  // upTo, in list order (the memo's place, then its times' order) as the
  // tick shows them; the cursor then stands at upTo.
  std::vector<Due> advance(Cursor& cursor, Millis floor, Millis upTo) const;

 private:
  void rebuild(const std::vector<Memo>& memos);

  std::vector<Due> byTime_;
  LocalStamp stamp_;
  std::uint64_t generation_ = 0;
  std::uint64_t build_ = 0;
  Millis lastNow_ = 0;
};

}  // namespace sm
