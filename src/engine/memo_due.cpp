#include "engine/memo_due.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>

#include "engine/memos.h"
#include "engine/schedule.h"

namespace sm {
namespace {

// Past a leap this long (sleep, the clock set forward) nothing worked out
// before it is trusted; the same span the tick treats as a sleep.
constexpr Millis kLeapAhead = kLongGap;

std::uint64_t nextBuild() {
  static std::uint64_t n = 0;  // never repeats, across engines too
  return ++n;
}

}  // namespace

void MemoDueTimes::update(const std::vector<Memo>& memos, std::uint64_t generation, Millis now) {
  LocalStamp stamp = localStamp(now);
  bool leapt = now < lastNow_ || now - lastNow_ > kLeapAhead;
  lastNow_ = now;
  if (build_ != 0 && generation == generation_ && stamp == stamp_ && !leapt) return;
  stamp_ = std::move(stamp);
  generation_ = generation;
  rebuild(memos);
}

void MemoDueTimes::rebuild(const std::vector<Memo>& memos) {
  build_ = nextBuild();
  byTime_.clear();
  // Memos share few distinct times; each costs its local-time arithmetic once.
  std::map<std::string_view, Millis> atOf;
  for (std::size_t i = 0; i < memos.size(); ++i) {
    const Memo& m = memos[i];
    if (!memoOccursOn(m, stamp_.date)) continue;
    for (std::size_t k = 0; k < m.times.size(); ++k) {
      auto it = atOf.find(m.times[k]);
      if (it == atOf.end()) it = atOf.emplace(m.times[k], atClock(stamp_.date, m.times[k])).first;
      byTime_.push_back({it->second, std::uint32_t(i), std::uint32_t(k)});
    }
  }
  std::sort(byTime_.begin(), byTime_.end(), [](const Due& a, const Due& b) {
    return std::tie(a.at, a.memo, a.time) < std::tie(b.at, b.memo, b.time);
  });
}

std::vector<MemoDueTimes::Due> MemoDueTimes::advance(Cursor& cursor, Millis floor,
                                                     Millis upTo) const {
  Millis after = cursor.build == build_ ? std::max(floor, cursor.upTo) : floor;
  cursor = {build_, upTo};
  auto first = std::upper_bound(byTime_.begin(), byTime_.end(), after,
                                [](Millis t, const Due& d) { return t < d.at; });
  std::vector<Due> out;
  for (auto it = first; it != byTime_.end() && it->at <= upTo; ++it) out.push_back(*it);
  std::sort(out.begin(), out.end(), [](const Due& a, const Due& b) {
    return std::tie(a.memo, a.time) < std::tie(b.memo, b.time);
  });
  return out;
}

}  // namespace sm
