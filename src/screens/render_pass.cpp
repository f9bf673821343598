#include "screens/render_pass.h"

#include <algorithm>

#include "engine/schedule.h"

namespace sm::screens {

void TimeTexts::startPass(const LocaleText& text, Millis now) {
  long long minute = now / kMinute;
  if (text_ != &text || minute != minute_) cache_.clear();
  text_ = &text;
  minute_ = minute;
}

const std::string& TimeTexts::shortTime(Millis t) {
  auto it = cache_.find(t);
  if (it != cache_.end()) return it->second;
  return cache_.emplace(t, text_->shortTime(t)).first->second;
}

Pass::Pass(const Engine& e, TimeTexts& t)
    : engine(e),
      s(e.S()),
      now(e.now()),
      holding(isHolding(e.S(), now) || e.holds().busyHold() != BusyReason::None),
      inside(insideHours(e.S().work, now)),
      times(t) {
  times.startPass(e.text(), now);
}

Millis Pass::hoursStart() const {
  if (!hoursStart_) hoursStart_ = nextHoursStart(s.work, now);
  return *hoursStart_;
}

namespace {

const BuddyState* stateOf(const Pass& p, const BuddyDef& def) {
  auto it = p.s.b.find(def.id);
  return it == p.s.b.end() ? nullptr : &it->second;
}

// The rings' minutes in words, rounded up as the ring's text is.
std::string spokenMinutesLeft(Millis duration) {
  const long long m = duration <= 0 ? 0 : (duration + kMinute - 1) / kMinute;
  if (m == 0) return "due now";
  auto unit = [](long long n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
  };
  std::string out = "next in ";
  if (m >= 60) out += unit(m / 60, "hour");
  if (m >= 60 && m % 60 != 0) out += " ";
  if (m % 60 != 0) out += unit(m % 60, "minute");
  return out;
}

}  // namespace

BuddyLook buddyLook(const Pass& p, const BuddyDef& def) {
  BuddyLook look;
  const BuddyState* e = stateOf(p, def);
  if (!e) return look;
  bool resting = p.holding || !p.inside;
  const Millis next = p.engine.dueAt(def.id);
  // A held countdown's time left stands still: its ring shows it as it is.
  const Millis arcAt = resting ? p.now : p.now - p.now % kRingStep;
  double fraction = 0;
  if (e->on && e->every > 0)
    fraction = std::clamp(double(next - arcAt) / (double(e->every) * kMinute), 0.0, 1.0);
  if (def.isDaily()) {
    bool active = e->on && !e->days.empty();
    look.fraction = active ? fraction : 0;
    look.ringText = active ? e->at : "off";
    look.off = !active;
    look.sleep = active && resting;
    look.spoken = def.name + ", " + (active ? "at " + p.shortTime(e->next) : "switched off");
  } else {
    look.fraction = fraction;
    look.ringText = !e->on ? "off" : resting ? "zzz" : minutesLeftText(next - p.now);
    look.off = !e->on;
    look.sleep = e->on && resting;
    look.spoken = def.name + ", " +
                  (!e->on    ? "switched off"
                   : resting ? "napping"
                             : spokenMinutesLeft(next - p.now));
  }
  return look;
}

std::string cardNextText(const Pass& p, const BuddyDef& def) {
  const BuddyState* e = stateOf(p, def);
  if (!e || !e->on) return "Switched off";
  if (def.isDaily()) {
    if (e->days.empty()) return "Pick at least one day";
    if (p.holding && e->next < p.s.pausedUntil) return "Paused";
    std::string day = localDate(e->next) == localDate(p.now) ? std::string("today")
                                                             : kWeekdayShort[weekdayAt(e->next)];
    return "Next: " + day + " at " + p.shortTime(e->next);
  }
  if (p.holding) return "Paused";
  if (!p.inside) {
    Millis start = p.hoursStart();
    if (start != 0) return "Back " + dayWord(start, p.now) + " at " + p.shortTime(start);
    return "Outside working hours";
  }
  return "Next at " + p.shortTime(p.engine.dueAt(def.id));
}

}  // namespace sm::screens
