/*
 * Turns the app state and the current moment into what the tray shows. nextDueBuddy scans the
 * catalogue for the switched-on buddy whose held due time comes first, and trayModel uses that
 * buddy for the title and the tooltip. It then builds the menu with one toggle per catalogue
 * buddy. Everything is recomputed from TrayFacts on each call; nothing is kept between calls.
 */
#include "engine/tray_model.h"

#include "base/i18n.h"
#include "engine/schedule.h"

namespace sm {

Millis heldDueAt(const BuddyDef& def, const BuddyState& st, Millis heldFor) {
  // Daily buddies keep their fixed time and only interval buddies slide by heldFor. Example: next
  // at 10:00 with heldFor 15 minutes gives 10:15 for an interval buddy and 10:00 for a daily one.
  return def.isDaily() ? st.next : st.next + heldFor;
}

const BuddyDef* nextDueBuddy(const AppState& s, Millis heldFor) {
  const BuddyDef* best = nullptr;
  Millis bestNext = 0;
  for (const auto& def : catalogue()) {
    auto it = s.b.find(def.id);
    if (it == s.b.end() || !it->second.on) continue;
    const Millis due = heldDueAt(def, it->second, heldFor);
    // A null best takes the first switched-on buddy whatever its time; strict less-than keeps the
    // earlier catalogue entry on a tie.
    if (!best || due < bestNext) {
      best = &def;
      bestNext = due;
    }
  }
  return best;
}

TrayModel trayModel(const TrayFacts& f, const LocaleText& text) {
  const AppState& s = f.s;
  const Millis t = f.now;
  const bool focusing = isFocusing(s.focus, t);
  const BuddyDef* n = nextDueBuddy(s, f.heldFor);
  // Uses the same heldFor as the search, so the title and tooltip show the time the choice was
  // made on. It is 0 only when no buddy is on, and then it is never read.
  const Millis nNext = n ? heldDueAt(*n, s.b.at(n->id), f.heldFor) : 0;
  // A busy reason never holds during focus time (busyHoldFor): the tray
  // names whichever hold there is.
  TrayModel m;
  // The order sets precedence: a busy reason outranks focus, focus outranks a pause or hold, and
  // the countdown shows only inside working hours.
  if (f.busy != BusyReason::None)
    m.title = "Napping";
  else if (focusing)
    m.title = tr("Focusing");
  else if (isHolding(s, t))
    m.title = "Napping";
  else if (insideHours(s.work, t))
    m.title = n ? n->name + " " + minutesLeftText(nNext - t) : tr("All off");
  else
    m.title = tr("Off duty");

  // A pause is checked first here, so a paused tray names the pause end even while a busy reason
  // or focus also holds.
  if (s.pausedUntil > t)
    m.toolTip = fmt(tr("Paused until {time}"), {{"time", text.shortTime(s.pausedUntil)}});
  else if (f.busy != BusyReason::None)
    m.toolTip = busyHoldText(f.busy);
  else if (focusing)  // held by focus time alone: name its end instead
    m.toolTip = s.focus.end
                    ? fmt(tr("Focusing until {time}"), {{"time", text.shortTime(s.focus.end)}})
                    : tr("Focusing until you switch it off");
  else if (n && nNext <= t)  // overdue: no time in the past
    m.toolTip = fmt(f.away ? tr("Next: {what} when you’re back") : tr("Next: {what} now"),
                    {{"what", n->what}});
  else if (n)
    m.toolTip =
        fmt(tr("Next: {what} at {time}"), {{"what", n->what}, {"time", text.shortTime(nNext)}});
  else
    m.toolTip = tr("All reminders are off");

  m.items.push_back({tr("Show Shelf Mates"), std::nullopt, "show"});
  m.items.push_back({"separator", std::nullopt, ""});
  // Relies on every catalogue id having an entry in s.b, since at() throws otherwise. The third
  // field is the command string handed back, here "toggle:" plus the id.
  for (const auto& def : catalogue())
    m.items.push_back({def.name + ": " + def.what, s.b.at(def.id).on, "toggle:" + def.id});
  m.items.push_back({"separator", std::nullopt, ""});
  if (s.focus.on)
    m.items.push_back({tr("End focus time"), std::nullopt, "stopFocus"});
  else
    m.items.push_back({tr("Start focus time"), std::nullopt, "startFocus"});
  if (s.pausedUntil > t)
    m.items.push_back({tr("Resume reminders"), std::nullopt, "resume"});
  else
    m.items.push_back({tr("Pause for 1 hour"), std::nullopt, "pauseHour"});
  return m;
}

}  // namespace sm
