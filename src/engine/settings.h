#pragma once
// The person's settings and memos: each change is a rule on the state (the
// value normalised as a saved one would be, or refused when no control could
// send it), and the Settings room applies it and then saves, redraws and
// refreshes the tray.

#include <string>

#include "base/clock.h"
#include "engine/memos.h"
#include "engine/presence.h"
#include "engine/state.h"

namespace sm {

// --- the rules: each answers whether the state changed. `now` counts a
// changed schedule's next time from now.
namespace rules {
bool setWorkOn(AppState& s, bool on);
bool setWorkTime(AppState& s, bool start, const std::string& value);
bool toggleWorkDay(AppState& s, int day);
bool setBuddyOn(AppState& s, const std::string& id, bool on, Millis now);
bool setEvery(AppState& s, const std::string& id, double minutes, Millis now);
bool setDailyTime(AppState& s, const std::string& id, const std::string& value, Millis now);
bool toggleDailyDay(AppState& s, const std::string& id, int day, Millis now);
bool setTarget(AppState& s, double value);
bool setHats(AppState& s, bool on);
bool setFront(AppState& s, bool on);
bool setSound(AppState& s, bool on);
// Focus time's settings hold still while it is on.
bool setFocusMode(AppState& s, FocusMode mode);
// fromInput: typed into the minutes field (rounded to 5s) rather than a
// preset button (taken unchanged, and only in range).
bool setFocusMinutes(AppState& s, double minutes, bool fromInput);
bool setFocusRange(AppState& s, bool from, const std::string& value);
bool setMemoOn(AppState& s, const std::string& id, bool on);
// A one-off memo repeats every week on its date's weekday (today's without one).
bool memoWeekly(AppState& s, const std::string& id, Millis now);
bool deleteMemo(AppState& s, const std::string& id);
}  // namespace rules

class Engine;

class Settings {
 public:
  explicit Settings(Engine& engine) : e_(engine) {}
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  void setWorkOn(bool on);
  void setWorkTime(bool start, const std::string& value);
  void toggleWorkDay(int day);
  void setBuddyOn(const std::string& id, bool on);
  void toggleBuddy(const std::string& id);
  void setEvery(const std::string& id, double minutes);
  void setDailyTime(const std::string& id, const std::string& value);
  void toggleDailyDay(const std::string& id, int day);
  void setTarget(double value);
  void setHats(bool on);
  void setFront(bool on);
  void setSound(bool on);
  void setFocusMode(FocusMode mode);
  void setFocusMinutes(double minutes, bool fromInput);
  void setFocusRange(bool from, const std::string& value);

  // This device's away and busy switches.
  void setAutoAway(bool on);
  void setAutoBusy(bool on);
  void setBreakMins(double minutes);

  // --- memos
  // Saves the memo form's copy; answers the error text (the form is then
  // left as it was) or an empty text (the form is then fresh).
  std::string saveMemo(MemoDraft& draft);
  void setMemoOn(const std::string& id, bool on);
  void memoWeekly(const std::string& id);
  void deleteMemo(const std::string& id);

 private:
  void saveAuto(const AutoSettings& a);

  Engine& e_;
};

}  // namespace sm
