/*
 * Turns engine state into what one render pass shows. A Pass reads the state, the clock and the
 * shared holding and working-hours conditions once, and the buddy helpers turn them into ring
 * looks and card lines. Clock texts go through TimeTexts, whose cache outlives passes; Pass's
 * constructor calls startPass, which the cache needs before any shortTime.
 */
#include "screens/render_pass.h"

#include <algorithm>

#include "base/i18n.h"
#include "engine/schedule.h"

namespace sm::screens {

void TimeTexts::startPass(const LocaleText& text, Millis now) {
  long long minute = now / kMinute;
  // Comparing the LocaleText's address catches a different text object, and the minute check
  // catches the clock moving on, including backwards.
  if (text_ != &text || minute != minute_) cache_.clear();
  text_ = &text;
  minute_ = minute;
}

const std::string& TimeTexts::shortTime(Millis t) {
  auto it = cache_.find(t);
  if (it != cache_.end()) return it->second;
  // This returns a reference into the map, which stays valid until a later pass start clears the
  // cache, because rehashing does not move the elements.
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
  // Rounds up to whole minutes, so a duration just over 44 minutes gives m = 45 and "next in 45
  // minutes". An m of 135 gives "next in 2 hours 15 minutes", and 120 gives "next in 2 hours".
  const long long m = duration <= 0 ? 0 : (duration + kMinute - 1) / kMinute;
  if (m == 0) return tr("due now");
  const std::string h = std::to_string(m / 60), mins = std::to_string(m % 60);
  const std::string hours = fmt(trn("{n} hour", "{n} hours", m / 60), {{"n", h}});
  const std::string minutes = fmt(trn("{n} minute", "{n} minutes", m % 60), {{"n", mins}});
  if (m < 60) return fmt(tr("next in {minutes}"), {{"minutes", minutes}});
  if (m % 60 == 0) return fmt(tr("next in {hours}"), {{"hours", hours}});
  return fmt(tr("next in {hours} {minutes}"), {{"hours", hours}, {"minutes", minutes}});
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
    look.ringText = active ? e->at : tr("off");
    look.off = !active;
    look.sleep = active && resting;
    look.spoken = active ? fmt(tr("{buddy}, at {time}"),
                               {{"buddy", def.name}, {"time", p.shortTime(e->next)}})
                         : fmt(tr("{buddy}, switched off"), {{"buddy", def.name}});
  } else {
    look.fraction = fraction;
    look.ringText = !e->on ? tr("off") : resting ? "zzz" : minutesLeftText(next - p.now);
    look.off = !e->on;
    look.sleep = e->on && resting;
    look.spoken =
        fmt(tr("{buddy}, {state}"), {{"buddy", def.name},
                                     {"state", !e->on    ? tr("switched off")
                                               : resting ? tr("napping")
                                                         : spokenMinutesLeft(next - p.now)}});
  }
  return look;
}

std::string cardNextText(const Pass& p, const BuddyDef& def) {
  const BuddyState* e = stateOf(p, def);
  if (!e || !e->on) return tr("Switched off");
  if (def.isDaily()) {
    if (e->days.empty()) return tr("Pick at least one day");
    // The daily buddy shows "Paused" only when its next time falls before the pause ends; a later
    // time still shows its day and time.
    if (p.holding && e->next < p.s.pausedUntil) return tr("Paused");
    std::string day =
        localDate(e->next) == localDate(p.now) ? tr("today") : weekdayShort(weekdayAt(e->next));
    return fmt(tr("Next: {day} at {time}"), {{"day", day}, {"time", p.shortTime(e->next)}});
  }
  if (p.holding) return tr("Paused");
  if (!p.inside) {
    Millis start = p.hoursStart();
    // A zero start means no next start of working hours was found, so the line falls back to the
    // plain text.
    if (start != 0)
      return fmt(tr("Back {day} at {time}"),
                 {{"day", dayWord(start, p.now)}, {"time", p.shortTime(start)}});
    return tr("Outside working hours");
  }
  return fmt(tr("Next at {time}"), {{"time", p.shortTime(p.engine.dueAt(def.id))}});
}

}  // namespace sm::screens
