#pragma once
// The user's whole state: the record saved to the device and the account.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace sm {

// How a memo repeats. Saved as "once" or "weekly".
enum class MemoMode { Once, Weekly };
const char* memoModeName(MemoMode m);
std::optional<MemoMode> memoModeFromName(std::string_view name);

// How focus time ends. Saved as "manual", "timer" or "range".
enum class FocusMode { Manual, Timer, Range };
inline constexpr std::array<FocusMode, 3> kFocusModes = {FocusMode::Manual, FocusMode::Timer,
                                                         FocusMode::Range};
const char* focusModeName(FocusMode m);
std::optional<FocusMode> focusModeFromName(std::string_view name);

struct WorkHours {
  bool on = true;
  std::string start = "09:00";
  std::string end = "17:30";
  std::vector<int> days = {1, 2, 3, 4, 5};
};

struct BuddyState {
  bool on = true;
  int every = 0;          // minutes, 5..240
  Millis next = 0;        // when next due
  std::string at;         // daily buddy only: ClockTime
  std::vector<int> days;  // daily buddy only
};

struct Memo {
  std::string id;
  std::string text;
  MemoMode mode = MemoMode::Once;
  std::string date;  // IsoDate or empty
  std::vector<int> days;
  std::vector<std::string> times;
  bool on = true;
};

struct FocusState {
  bool on = false;
  Millis start = 0;
  Millis end = 0;
  FocusMode mode = FocusMode::Manual;
  double mins = 45;  // 5..480, not necessarily whole when loaded
  std::string from;
  std::string to;
  std::vector<std::string> missed;
};

struct DayTally {
  std::string date;  // DayKey
  std::map<std::string, long long> counts;
  std::map<std::string, long long> skips;
};

struct StreakState {
  long long cur = 0;
  long long best = 0;
  std::string day;  // DayKey or empty
};

// [done, skipped] per buddy for one local day.
using DayRecord = std::map<std::string, std::array<long long, 2>>;

struct AppState {
  WorkHours work;
  bool hats = true;
  bool front = true;
  bool sound = true;
  Millis pausedUntil = 0;
  std::map<std::string, BuddyState> b;
  std::vector<Memo> memos;
  std::map<std::string, int> memoFired;
  std::map<std::string, Millis> memoSnooze;
  FocusState focus;
  Json hist = Json::object();
  DayTally tally;
  std::map<std::string, DayRecord> days;
  StreakState streak;
  std::map<std::string, int> hit;
  std::string weekParty;
  int target = 10;
};

// Builds the live state from any saved record (a partial one, or garbage).
// Never throws; every field that is missing or malformed takes its default.
AppState normaliseState(const Json& saved, Millis now);

// Normalises one saved memo; a missing id becomes now in decimal.
Memo normaliseMemo(const Json& raw, Millis now);

// The record as saved: exactly the fixed keys.
Json toJson(const AppState& s);
Json toJson(const Memo& m);
Json toJson(const BuddyState& b, bool daily);

// JS-like number reading of saved values: numbers and numeric texts.
std::optional<double> asNumber(const Json& j);

}  // namespace sm
