#pragma once
// The five buddies, the memo buddy and the two pop-up records.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace sm {

struct BuddyDef {
  std::string id;
  std::string name;
  std::string what;
  std::string hex;    // accent colour #rrggbb
  int every = 0;      // default interval, minutes
  std::string daily;  // default time of day (daily buddy only)
  std::vector<int> days;
  int timer = 0;  // countdown seconds (0 = none)
  std::string title;
  std::string desc;
  std::vector<std::string> texts;
  std::vector<std::string> list;
  bool group = false;
  bool party = false;
  bool snoozes = true;     // offers the Snooze button (unless a party)
  std::string listPrefix;  // before each line of `missedList`
  std::string snoozeLabel;
  std::string doneLabel;
  std::string notifyTitle;
  std::vector<std::string> missedList;

  bool isDaily() const { return !daily.empty(); }
};

inline constexpr int kMinEvery = 5;
inline constexpr int kMaxEvery = 240;

// Catalogue order: stretch, water, eyes, posture, clock.
const std::array<BuddyDef, 5>& catalogue();
const BuddyDef* findBuddy(const std::string& id);  // catalogue only
const BuddyDef& memoBuddy();
const BuddyDef& welcomeRecord();
const BuddyDef& weekRecord();

// The four interval buddies that count in tallies and streaks.
inline constexpr std::array<const char*, 4> kCountedBuddies = {"stretch", "water", "eyes",
                                                               "posture"};
bool isCountedBuddy(const std::string& id);

inline constexpr const char* kDailyBuddy = "clock";

// Marks a text with its context for extraction (xgettext keyword NC_:1c,2);
// trc translates it where it is shown.
constexpr const char* NC_(const char*, const char* s) { return s; }

// Weekday names, Sunday first, in English; weekdayShort gives them in the
// person's language.
inline constexpr std::array<const char*, 7> kWeekdayShort = {
    NC_("weekday", "Sun"), NC_("weekday", "Mon"), NC_("weekday", "Tue"), NC_("weekday", "Wed"),
    NC_("weekday", "Thu"), NC_("weekday", "Fri"), NC_("weekday", "Sat")};
std::string weekdayShort(int weekday);
// The two letters under a bar of the week chart ("Mo").
std::string weekdayLetters(int weekday);
// Monday-first order of the day pickers.
inline constexpr std::array<int, 7> kMondayFirst = {1, 2, 3, 4, 5, 6, 0};

}  // namespace sm
