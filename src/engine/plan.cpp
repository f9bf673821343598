#include "engine/plan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "base/i18n.h"
#include "engine/catalogue.h"
#include "engine/memos.h"
#include "engine/schedule.h"

namespace sm {
namespace {

constexpr Millis kHorizon = 7 * kDay;
constexpr int kScanDays = 8;  // today and the next seven
constexpr int kMaxPerIntervalBuddy = 60;
constexpr std::size_t kMaxDaysPerIntervalBuddy = 2;

// A span in which nothing is raised: [start, end), or open-ended.
struct Blocked {
  Millis start = 0;
  Millis end = 0;
  bool open = false;
  bool holds(Millis t) const { return start <= t && (open || t < end); }
};

class PlanBuilder {
 public:
  PlanBuilder(const AppState& s, Millis now, const LocaleText& text)
      : s_(s), now_(now), end_(now + kHorizon), text_(text) {
    // The pause comes first, so it wins where both hold.
    if (s.pausedUntil > now) blocked_.push_back({now, s.pausedUntil, false});
    if (s.focus.on)
      blocked_.push_back({std::max(now, s.focus.start), s.focus.end, s.focus.end == 0});
  }

  // Many memos make thousands of candidates for the 200 places: they are
  // ordered by time (ties in the order found) and only the kept ones get
  // their texts written.
  std::vector<PlanItem> build() {
    collect();
    const auto kept = std::min(found_.size(), kPlanMaxItems);
    std::partial_sort(
        found_.begin(), found_.begin() + static_cast<std::ptrdiff_t>(kept), found_.end(),
        [](const Found& a, const Found& b) { return a.t != b.t ? a.t < b.t : a.order < b.order; });
    std::vector<PlanItem> items;
    items.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
      const Found& f = found_[i];
      if (f.memo != nullptr) {
        items.push_back({"memo", isoUtc(f.t), memoBuddy().title, f.memo->text});
      } else {
        items.push_back(std::move(buddyItems_[f.buddyItem]));
        items.back().due_at = isoUtc(f.t);
      }
    }
    return items;
  }

  Millis first() {
    collect();
    const auto it = std::min_element(found_.begin(), found_.end(),
                                     [](const Found& a, const Found& b) { return a.t < b.t; });
    return it == found_.end() ? 0 : it->t;
  }

 private:
  void collect() {
    for (const BuddyDef& def : catalogue()) {
      auto it = s_.b.find(def.id);
      if (it == s_.b.end() || !it->second.on) continue;
      if (def.isDaily())
        addDaily(def, it->second);
      else
        addInterval(def, it->second);
    }
    addMemos();
  }

  const Blocked* blockedAt(Millis t) const {
    for (const Blocked& b : blocked_)
      if (b.holds(t)) return &b;
    return nullptr;
  }

  bool plannable(Millis t) const { return t > now_ && t < end_ && !blockedAt(t); }

  void add(std::string buddy, Millis t, std::string title, std::string body) {
    if (!plannable(t)) return;
    found_.push_back({t, found_.size(), nullptr, buddyItems_.size()});
    buddyItems_.push_back({std::move(buddy), std::string(), std::move(title), std::move(body)});
  }

  static std::string titleOf(const BuddyDef& def) {
    return fmt(tr("{buddy} says: {title}"), {{"buddy", def.name}, {"title", def.title}});
  }

  void addDaily(const BuddyDef& def, const BuddyState& st) {
    LocalDate today = localDate(now_);
    for (int d = 0; d < kScanDays; ++d) {
      LocalDate date = addDays(today, d);
      if (std::find(st.days.begin(), st.days.end(), weekdayOf(date)) == st.days.end()) continue;
      Millis t = atClock(date, st.at);
      std::string body = def.texts.empty() ? std::string() : def.texts.front();
      if (auto pos = body.find("{time}"); pos != std::string::npos)
        body.replace(pos, 6, text_.shortTime(t));
      add(def.id, t, titleOf(def), std::move(body));
    }
  }

  // First start of working hours after t, looking eight days ahead.
  std::optional<Millis> hoursStartAfter(Millis t) const {
    const WorkHours& w = s_.work;
    LocalDate day = localDate(t);
    for (int j = 0; j < kScanDays; ++j) {
      LocalDate date = addDays(day, j);
      Millis start = atClock(date, w.start);
      if (start > t && std::find(w.days.begin(), w.days.end(), weekdayOf(date)) != w.days.end())
        return start;
    }
    return std::nullopt;
  }

  // Spaced by the interval plus the answer window, since each pop-up may stay
  // up that long before the countdown restarts.
  void addInterval(const BuddyDef& def, const BuddyState& st) {
    const Millis every = Millis(st.every) * kMinute;
    const Millis period = every + kStaleAfter;
    Millis t = st.next;
    if (t <= now_) t += (now_ - t + period) / period * period;

    std::set<LocalDate> seenDays;
    int count = 0;
    while (t < end_ && count < kMaxPerIntervalBuddy) {
      if (const Blocked* b = blockedAt(t)) {
        if (b->open) return;
        t = b->end + every;
        continue;
      }
      if (!insideHours(s_.work, t)) {
        std::optional<Millis> start = hoursStartAfter(t);
        if (!start) return;
        t = *start + every;
        continue;
      }
      seenDays.insert(localDate(t));
      if (seenDays.size() > kMaxDaysPerIntervalBuddy) return;
      std::string body = def.texts.empty() ? std::string() : def.texts[count % def.texts.size()];
      add(def.id, t, titleOf(def), std::move(body));
      ++count;
      t += period;
    }
  }

  // Memos share a few times of day, and the calendar works each out once a day.
  void addMemos() {
    LocalDate today = localDate(now_);
    for (int d = 0; d < kScanDays; ++d) {
      const LocalDate date = addDays(today, d);
      std::map<std::string_view, Millis> at;
      for (const Memo& memo : s_.memos) {
        if (!memoOccursOn(memo, date)) continue;
        for (const std::string& time : memo.times) {
          auto [it, fresh] = at.try_emplace(time, 0);
          if (fresh) it->second = atClock(date, time);
          if (plannable(it->second)) found_.push_back({it->second, found_.size(), &memo, 0});
        }
      }
    }
  }

  const AppState& s_;
  const Millis now_;
  const Millis end_;
  const LocaleText& text_;
  std::vector<Blocked> blocked_;
  // A reminder found in the coming week: a memo's, or one of the buddies' items.
  struct Found {
    Millis t = 0;
    std::size_t order = 0;
    const Memo* memo = nullptr;
    std::size_t buddyItem = 0;
  };
  std::vector<Found> found_;
  std::vector<PlanItem> buddyItems_;  // due_at is written only for the kept ones
};

}  // namespace

std::vector<PlanItem> buildPlan(const AppState& s, Millis now, const LocaleText& text) {
  return PlanBuilder(s, now, text).build();
}

Millis firstPlannedAt(const AppState& s, Millis now, const LocaleText& text) {
  return PlanBuilder(s, now, text).first();
}

OrderedJson toJson(const std::vector<PlanItem>& plan) {
  OrderedJson out = OrderedJson::array();
  for (const PlanItem& item : plan)
    out.push_back({{"buddy", item.buddy},
                   {"due_at", item.due_at},
                   {"title", item.title},
                   {"body", item.body}});
  return out;
}

}  // namespace sm
