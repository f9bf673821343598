#pragma once
// Today's tallies, streaks, the target-day run, week totals and the perfect
// week. Operations that change the state return true when they did, so the
// caller can save.

#include <optional>
#include <string>
#include <vector>

#include "engine/local_time.h"
#include "engine/state.h"

namespace sm {

bool rollTallyDay(AppState& s, Millis now);
bool rollStreakDay(AppState& s, Millis now);
bool countDone(AppState& s, const std::string& id, Millis now);
bool countSkip(AppState& s, const std::string& id, Millis now);
// True when a Done now would make the streak a whole multiple of the target.
bool isMilestone(AppState& s, const std::string& id, Millis now);
// True exactly once per qualifying week (sets weekParty).
bool checkPerfectWeek(AppState& s, Millis now);
// Tick's day and week summary; empty for every other buddy.
std::string clockSummary(AppState& s, const std::string& buddyId, Millis now);

bool isWorkDay(const AppState& s, LocalDate d);
void recordToday(AppState& s, Millis now);
int targetDayRun(const AppState& s, Millis now);
LocalDate weekStart(Millis now, int weeksBack = 0);
std::vector<LocalDate> weekDays(const AppState& s, LocalDate monday);
long long dayTotal(const AppState& s, LocalDate d, int k);
long long weekSum(const AppState& s, Millis now, int weeksBack, int k);
bool hasAnswers(const AppState& s, LocalDate d);

struct WeekBar {
  LocalDate date;
  int weekday = 0;
  long long done = 0;
  long long skipped = 0;
  bool future = false;
  bool today = false;
  std::string tooltip;  // "N complete, M skipped"
};

struct WeekBars {
  std::vector<WeekBar> bars;
  long long scale = 1;
  std::string total;  // weekTotal text
};

WeekBars weekBarData(const AppState& s, Millis now);

struct TallyLine {
  std::string id, name, what, hex;
  long long done = 0;
  long long skipped = 0;
};

// What the today box shows; recomputed only when its change key moves.
struct TodayBox {
  long long streak = 0;
  bool zero = true;
  std::string best;        // "Longest: N in a row"
  std::string goal;        // streakGoal
  std::string targetDays;  // empty = hidden
  std::string todaySum;
  std::vector<TallyLine> tallies;
  WeekBars week;
};

// Rolls the day over and, when the change key differs from `key`, records
// today, updates `key` and `box`, and returns true (the caller saves).
bool updateTodayBox(AppState& s, Millis now, std::string& key, TodayBox& box);

}  // namespace sm
