#pragma once
// Hands what the desktop reports about the person to the engine.

#include "engine/engine.h"
#include "platform/presence_signals.h"
#include "shell/page_view.h"

namespace sm::app {

// A call outweighs a full-screen window, which outweighs do not disturb:
// the strongest reason is the one shown.
BusyReason busyReasonOf(const platform::Presence& p);

void applyPresence(Engine& engine, const platform::Presence& p);

// Says in Settings when this desktop cannot tell about full screen.
void showPresenceLimits(const platform::PresenceSignals& signals, shell::PageView& page);

}  // namespace sm::app
