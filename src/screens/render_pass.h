#pragma once
// What one render pass reads: the engine, the clock read once, the derived
// conditions every screen shares, and cached clock texts.

#include <optional>
#include <string>
#include <unordered_map>

#include "engine/engine.h"

namespace sm::screens {

// shortTime texts by moment. Most moments a pass shows (next due times, the
// end of working hours) stay put for minutes, so each is formatted once;
// the cache empties every minute, which also picks up a new time zone.
class TimeTexts {
 public:
  void startPass(const LocaleText& text, Millis now);
  const std::string& shortTime(Millis t);

 private:
  const LocaleText* text_ = nullptr;
  long long minute_ = -1;
  std::unordered_map<Millis, std::string> cache_;
};

struct Pass {
  Pass(const Engine& engine, TimeTexts& times);

  const Engine& engine;
  const AppState& s;
  const Millis now;
  const bool holding;  // paused, focusing or busy
  const bool inside;   // inside working hours
  TimeTexts& times;

  const std::string& shortTime(Millis t) const { return times.shortTime(t); }
  // nextHoursStart, computed once per pass when asked for.
  Millis hoursStart() const;

 private:
  mutable std::optional<Millis> hoursStart_;
};

// The rings' arcs all show the time left as it was at the last multiple of
// this: they move together, so the page repaints once for all of them, and
// at most this often.
constexpr Millis kRingStep = 15000;

// How a catalogue buddy looks on the shelf and its card.
struct BuddyLook {
  bool off = false;     // shelf button greyed
  bool sleep = false;   // sleeping look on the shelf and the card
  double fraction = 0;  // ring fill, 0..1, on the kRingStep grid
  std::string ringText;
  std::string spoken;  // the ring for a screen reader: "Gulp, next in 44 minutes"
};

BuddyLook buddyLook(const Pass& p, const BuddyDef& def);

// The card's "next" line.
std::string cardNextText(const Pass& p, const BuddyDef& def);

}  // namespace sm::screens
