#pragma once
// Where the person is, as the desktop reports it: away from the desk, the
// screen locked, or busy (in a call, something full screen, do not disturb).
// The engine turns these into holds; the person's own switches, kept on this
// device only, say which of them count.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace sm {

enum class BusyReason { None, Call, FullScreen, Dnd };

// "call", "fullscreen", "dnd"; empty for None.
const char* busyReasonName(BusyReason r);
std::optional<BusyReason> busyReasonFromName(const std::string& name);
// The tray tooltip while the reason holds reminders back.
std::string busyHoldText(BusyReason r);

// The pop-up after a busy hold: why reminders were held and what came up.
struct CatchUpTexts {
  const char* title;
  const char* text;
  const char* listPrefix;  // before each line of the list
  const char* notifyTitle;
};
const CatchUpTexts& catchUpTexts(BusyReason r);

// One line of what a hold kept back; repeats of the same text are one line.
struct HeldLine {
  std::string text;  // "Memo: Stand up", "Tick: Home time soon!"
  Millis first = 0, last = 0;
  int count = 0;
};
void noteHeld(std::vector<HeldLine>& lines, const std::string& text, Millis at);
// "Memo: Stand up, 10:05" or, repeated, "Memo: Stand up ×3, 10:05–11:45".
std::string heldLineText(const HeldLine& line, const std::function<std::string(Millis)>& time);

struct AutoSettings {
  bool away = true;   // "Count time away as a break" (the lock included)
  bool busy = true;   // "Hold reminders during calls, full screen and do not disturb"
  int breakMins = 5;  // time away that counts as a break, 1..60
};

inline constexpr int kDefaultBreakMins = 5;
// Rounds (halves up); not a number → 5; clamps to 1..60.
int clampBreakMins(double minutes);

// Reads the device's saved record; anything missing or malformed takes its
// default. Never throws.
AutoSettings autoSettingsFromJson(const std::string& text);
std::string autoSettingsToJson(const AutoSettings& a);

// What the host reported last.
struct PresenceReport {
  bool away = false;
  Millis awaySince = 0;  // the last input before the person left
  bool locked = false;
  Millis lockedSince = 0;
  BusyReason busy = BusyReason::None;
};

// The busy reason that holds reminders back: the one reported, unless busy
// holds are switched off or the person's own focus time is on. Focus time
// wins over busy: while it runs, its missed list and its end take over.
BusyReason busyHoldFor(const PresenceReport& p, const AutoSettings& a, bool focusing);

// The automatic reasons in force under `a`, in the fixed order "away",
// "locked", "call", "fullscreen", "dnd". No input during a call, full screen
// or do not disturb is no time away.
std::vector<std::string> holdReasons(const PresenceReport& p, const AutoSettings& a);

}  // namespace sm
