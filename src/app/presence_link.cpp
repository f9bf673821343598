/*
 * Turns a desktop presence report into the engine's lock, away and busy holds. The busy reason is
 * picked in the order call, full screen, do not disturb. The busyNote element is un-hidden when
 * full screen cannot be detected.
 */
#include "app/presence_link.h"

namespace sm::app {

BusyReason busyReasonOf(const platform::Presence& p) {
  if (p.inCall) return BusyReason::Call;
  if (p.fullScreen) return BusyReason::FullScreen;
  if (p.doNotDisturb) return BusyReason::Dnd;
  return BusyReason::None;
}

void applyPresence(Engine& engine, const platform::Presence& p) {
  engine.holds().setLocked(p.locked);
  engine.holds().setAway(p.idle, p.idleSince);
  engine.holds().setBusy(busyReasonOf(p));
}

void showPresenceLimits(const platform::PresenceSignals& signals, shell::PageView& page) {
  if (!signals.canSeeFullScreen())
    page.apply(nlohmann::json::array({shell::view::hidden("busyNote", false)}));
}

}  // namespace sm::app
