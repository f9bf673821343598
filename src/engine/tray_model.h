#pragma once
// The tray's title, tooltip and menu, and the "next due" buddy the shelf's
// rings and the tray name: pure functions of the state.

#include "base/clock.h"
#include "engine/catalogue.h"
#include "engine/locale_text.h"
#include "engine/ports.h"
#include "engine/presence.h"
#include "engine/state.h"

namespace sm {

// When a buddy is next due, its interval countdown held for `heldFor`.
Millis heldDueAt(const BuddyDef& def, const BuddyState& st, Millis heldFor);

// The switched-on catalogue buddy due first; null if none.
const BuddyDef* nextDueBuddy(const AppState& s, Millis heldFor);

struct TrayFacts {
  const AppState& s;
  Millis heldFor = 0;                  // see heldDueAt
  BusyReason busy = BusyReason::None;  // the busy reason holding reminders back
  Millis now = 0;
  bool away = false;  // the person is away from the desk
};
TrayModel trayModel(const TrayFacts& facts, const LocaleText& text);

}  // namespace sm
