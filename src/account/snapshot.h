#pragma once
// The synced part of the user state (what travels to the account), the rows
// it is read back from, and the pure conversions between them.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/local_time.h"
#include "engine/state.h"

namespace sm::account {

// JSON text with object members sorted by name at every depth and whole
// numbers written without a fraction, so equal data gives equal text.
std::string canonicalJson(const Json& value);

// "2024-3-5" → "2024-03-05"; an IsoDate comes back unchanged. Empty when the
// text is not a calendar date.
std::string toIsoDate(const std::string& key);
// "2024-03-05" (or a longer date-time text) → "2024-3-5". Empty when the
// first ten characters are not a calendar date.
std::string toDayKey(const std::string& text);

struct AccountSnapshot {
  Json settings;                     // object, or null for "none"
  std::vector<Json> memos;           // in the state's order
  std::map<std::string, Json> days;  // IsoDate → {buddy: [done, skipped]}
  std::set<std::string> hit;         // IsoDate
  Json streak;                       // object, or null for "none"
};

// The snapshot of a saved-record-shaped state; the empty one has no settings
// and no streak.
AccountSnapshot toSnapshot(const Json& state);
Json toJson(const AccountSnapshot& snapshot);
std::string canonicalText(const AccountSnapshot& snapshot);
// The inverse of toJson (as kept in the device copy); anything missing or
// malformed reads as empty.
AccountSnapshot snapshotFromJson(const Json& j);

// The rows of one account load.
struct AccountRows {
  Json settings;  // the row or null
  std::vector<Json> memos;
  std::vector<Json> tallies;     // day, buddy, done, skipped
  std::vector<Json> summary;     // day, target_hit
  Json streak;                   // the row or null
  std::vector<Json> tombstones;  // memos removed: id, deleted_at
};

// A partial state that the engine completes; `today` is today's DayKey.
Json fromRows(const AccountRows& rows, const std::string& today);
// The rows that hold a snapshot, as a load would read them back.
AccountRows rowsOf(const AccountSnapshot& snapshot);

// What the change-elsewhere check compares: settings, memos by id, the
// streak, and today's tallies and hit.
std::string compareKey(const AccountSnapshot& snapshot, const std::string& todayIso);

bool isEmptyAccount(const AccountRows& rows);

// The synced fields of AppState, which a dirty device copy overlays.
inline constexpr const char* kSyncedFields[] = {
    "work", "b", "target", "sound", "hats", "memos", "days", "hit", "streak", "weekParty", "tally"};
// The device-local fields a device copy always contributes.
inline constexpr const char* kDeviceFields[] = {"pausedUntil", "focus", "memoFired", "memoSnooze"};

}  // namespace sm::account
