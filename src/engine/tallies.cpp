/*
 * Keeps today's answers per counted buddy, the streak, per-day records and weekly summaries inside
 * an AppState. The counting calls first roll the tally and the streak to the current local day,
 * then change them, and they return true so the caller can save. recordToday copies the tally into
 * s.days and trims days and hit to a window around today. The week helpers sum those records over
 * the work days of a Monday-first week. updateTodayBox ties these together: it rolls the day,
 * builds a change key, and only when the key moves does it record today and rebuild the box.
 */
#include "engine/tallies.h"

#include <algorithm>
#include <set>
#include <string>
#include <type_traits>

#include "base/i18n.h"
#include "engine/catalogue.h"
#include "engine/schedule.h"

namespace sm {
namespace {

// Days of records kept behind today; this is also how far targetDayRun looks back.
constexpr int kHistoryDays = 60;
constexpr int kPreviousWeeks = 7;

std::string todayKey(Millis now) { return dayKey(localDate(now)); }

// Monday 0 … Sunday 6.
int weekPos(int weekday) { return (weekday + 6) % 7; }

// True when no day of `days` comes after `weekday` in a Monday-first week.
bool isLastOfWeek(const std::vector<int>& days, int weekday) {
  // Days 1..5 with Friday (5) gives true. A list holding 0 makes Sunday the last day, since
  // weekPos(0) is 6. An empty list gives true.
  return std::none_of(days.begin(), days.end(),
                      [&](int d) { return weekPos(d) > weekPos(weekday); });
}

long long valueOr0(const std::map<std::string, long long>& m, const std::string& id) {
  auto it = m.find(id);
  return it == m.end() ? 0 : it->second;
}

// Returns the daily buddy's state, or null when it has none.
const BuddyState* clockState(const AppState& s) {
  auto it = s.b.find(kDailyBuddy);
  return it == s.b.end() ? nullptr : &it->second;
}

std::string completeSkipped(long long done, long long skipped) {
  return fmt(tr("{done} complete, {skipped} skipped"),
             {{"done", std::to_string(done)}, {"skipped", std::to_string(skipped)}});
}

}  // namespace

// Returns true only when the tally was reset to a new day.
bool rollTallyDay(AppState& s, Millis now) {
  std::string today = todayKey(now);
  if (s.tally.date == today) return false;
  s.tally = DayTally{today, {}, {}};
  // A day already in the history (the clock was set back, then forward
  // again) keeps its answers instead of being recorded over with zeros.
  auto known = s.days.find(today);
  if (known != s.days.end())
    for (const auto& [id, pair] : known->second) {
      // Only counted buddies are restored, and only their non-zero answers.
      if (!isCountedBuddy(id)) continue;
      if (pair[0] > 0) s.tally.counts[id] = pair[0];
      if (pair[1] > 0) s.tally.skips[id] = pair[1];
    }
  return true;
}

// A new day resets the current streak to 0 but keeps best.
bool rollStreakDay(AppState& s, Millis now) {
  std::string today = todayKey(now);
  if (s.streak.day == today) return false;
  s.streak.day = today;
  s.streak.cur = 0;
  return true;
}

bool countDone(AppState& s, const std::string& id, Millis now) {
  if (!isCountedBuddy(id)) return false;
  // Rolling before incrementing keeps yesterday's counts out of today. When the streak reaches the
  // target, for example the 10th Done with a target of 10, today is marked in hit.
  rollTallyDay(s, now);
  s.tally.counts[id] += 1;
  rollStreakDay(s, now);
  s.streak.cur += 1;
  s.streak.best = std::max(s.streak.best, s.streak.cur);
  if (s.streak.cur >= s.target) s.hit[todayKey(now)] = 1;
  return true;
}

bool countSkip(AppState& s, const std::string& id, Millis now) {
  if (!isCountedBuddy(id)) return false;
  rollTallyDay(s, now);
  s.tally.skips[id] += 1;
  rollStreakDay(s, now);
  // A skip ends the current streak; best is unchanged.
  s.streak.cur = 0;
  return true;
}

// Looks one Done ahead: cur 9 with target 10 gives 10 % 10 == 0, which is true. It can also roll
// the streak day.
bool isMilestone(AppState& s, const std::string& id, Millis now) {
  if (!isCountedBuddy(id)) return false;
  rollStreakDay(s, now);
  // The target is normalised to 3..100; the guard only keeps a bad record from dividing by 0.
  long long target = std::max(1, s.target);
  return (s.streak.cur + 1) % target == 0;
}

// Every day counts as a work day when work hours are off or no days are set.
bool isWorkDay(const AppState& s, LocalDate d) {
  return !s.work.on || s.work.days.empty() || hasDay(s.work.days, weekdayOf(d));
}

// Overwrites today's record with every counted buddy, zeros included. It then keeps only the days
// and hit entries from 59 days back to 7 days ahead.
void recordToday(AppState& s, Millis now) {
  LocalDate today = localDate(now);
  DayRecord rec;
  for (const char* id : kCountedBuddies)
    rec[id] = {valueOr0(s.tally.counts, id), valueOr0(s.tally.skips, id)};
  s.days[dayKey(today)] = std::move(rec);

  std::set<std::string> keep;
  for (int h = 0; h < kHistoryDays; ++h) keep.insert(dayKey(addDays(today, -h)));
  // A clock set back over midnight must not throw away the days it left.
  for (int h = 1; h <= 7; ++h) keep.insert(dayKey(addDays(today, h)));
  std::erase_if(s.days, [&](const auto& kv) { return !keep.contains(kv.first); });
  std::erase_if(s.hit, [&](const auto& kv) { return !keep.contains(kv.first); });
}

// weekPos gives the distance back to Monday. A Wednesday (3) steps back 2 days, and each week back
// adds 7 more.
LocalDate weekStart(Millis now, int weeksBack) {
  LocalDate today = localDate(now);
  return addDays(today, -weekPos(weekdayOf(today)) - 7 * weeksBack);
}

std::vector<LocalDate> weekDays(const AppState& s, LocalDate monday) {
  std::vector<LocalDate> out;
  for (int i = 0; i < 7; ++i) {
    LocalDate d = addDays(monday, i);
    if (isWorkDay(s, d)) out.push_back(d);
  }
  return out;
}

// k is 0 for done and 1 for skipped. Every buddy in the record is summed, not only counted ones,
// and a day with no record gives 0.
long long dayTotal(const AppState& s, LocalDate d, int k) {
  auto it = s.days.find(dayKey(d));
  if (it == s.days.end()) return 0;
  long long sum = 0;
  for (const auto& [id, pair] : it->second) sum += pair[k];
  return sum;
}

long long weekSum(const AppState& s, Millis now, int weeksBack, int k) {
  long long sum = 0;
  for (LocalDate d : weekDays(s, weekStart(now, weeksBack))) sum += dayTotal(s, d, k);
  return sum;
}

bool hasAnswers(const AppState& s, LocalDate d) {
  return dayTotal(s, d, 0) + dayTotal(s, d, 1) > 0;
}

// Walks back over work days, counting days marked in hit. A past work day that has answers but no
// hit ends the run. Days without answers, and today, never break it. A hit today and yesterday,
// then an answered day without a hit, gives 2.
int targetDayRun(const AppState& s, Millis now) {
  LocalDate today = localDate(now);
  int count = 0;
  for (int h = 0; h < kHistoryDays; ++h) {
    LocalDate d = addDays(today, -h);
    if (!isWorkDay(s, d)) continue;
    if (s.hit.contains(dayKey(d)))
      ++count;
    else if (h > 0 && hasAnswers(s, d))
      break;
  }
  return count;
}

bool checkPerfectWeek(AppState& s, Millis now) {
  const BuddyState* clock = clockState(s);
  static const std::vector<int> kNoDays;
  // Work days decide which days count when work hours are on with days set; otherwise the daily
  // buddy's days do. The end time follows the same choice.
  const std::vector<int>& counting =
      s.work.on && !s.work.days.empty() ? s.work.days : (clock ? clock->days : kNoDays);
  std::string endTime = s.work.on ? s.work.end : (clock ? clock->at : std::string());
  LocalDate monday = weekStart(now, 0);
  std::string week = dayKey(monday);

  LocalDate today = localDate(now);
  int weekday = weekdayOf(today);
  // Fires only on the last counting day of the week, after its end time, and only once per Monday
  // key held in weekParty.
  if (s.weekParty == week || !hasDay(counting, weekday) || !isLastOfWeek(counting, weekday) ||
      now < atClock(today, endTime))
    return false;

  bool any = false;
  // Every answered work day up to today must be a hit day, and at least one must exist.
  for (LocalDate d : weekDays(s, monday)) {
    if (d > today || !hasAnswers(s, d)) continue;
    if (!s.hit.contains(dayKey(d))) return false;
    any = true;
  }
  if (!any) return false;
  s.weekParty = week;
  return true;
}

// Rolls the tally first, so totals from a past day never appear. The week part is added only on
// the daily buddy's last day of the week.
std::string clockSummary(AppState& s, const std::string& buddyId, Millis now) {
  if (buddyId != kDailyBuddy) return {};
  rollTallyDay(s, now);
  long long done = 0, skipped = 0;
  for (const char* id : kCountedBuddies) {
    done += valueOr0(s.tally.counts, id);
    skipped += valueOr0(s.tally.skips, id);
  }
  std::string text;
  if (done + skipped > 0)
    text = fmt(tr(" Today: {tally}."), {{"tally", completeSkipped(done, skipped)}});

  const BuddyState* clock = clockState(s);
  int weekday = weekdayAt(now);
  if (clock && hasDay(clock->days, weekday) && isLastOfWeek(clock->days, weekday)) {
    long long c = weekSum(s, now, 0, 0);
    long long sk = weekSum(s, now, 0, 1);
    if (c + sk > 0) {
      // Weeks without a Done are no benchmark; with none left it is just "well done".
      bool anyEarlier = false, beatsAll = true;
      for (int n = 1; n <= kPreviousWeeks; ++n) {
        long long p = weekSum(s, now, n, 0);
        if (p <= 0) continue;
        anyEarlier = true;
        // A tie is not beating: with c=12 against earlier weeks of 10, 0 and 12, the result is
        // "Well done!".
        if (c <= p) beatsAll = false;
      }
      text += fmt(tr(" This week: {tally}."), {{"tally", completeSkipped(c, sk)}});
      text += anyEarlier && beatsAll ? tr(" Your best week yet!") : tr(" Well done!");
    }
  }
  return text;
}

WeekBars weekBarData(const AppState& s, Millis now) {
  LocalDate today = localDate(now);
  WeekBars out;
  long long done = 0, skipped = 0;
  for (LocalDate d : weekDays(s, weekStart(now, 0))) {
    WeekBar bar;
    bar.date = d;
    bar.weekday = weekdayOf(d);
    bar.done = dayTotal(s, d, 0);
    bar.skipped = dayTotal(s, d, 1);
    bar.future = d > today;
    bar.today = d == today;
    bar.tooltip = completeSkipped(bar.done, bar.skipped);
    // scale starts at 1, so an empty week still has a divisor of at least 1.
    out.scale = std::max(out.scale, bar.done + bar.skipped);
    done += bar.done;
    skipped += bar.skipped;
    out.bars.push_back(std::move(bar));
  }
  out.total = completeSkipped(done, skipped);
  return out;
}

namespace {

// Everything the box is drawn from, in one string; worked out every second,
// so plain appends rather than a JSON document.
std::string changeKey(const AppState& s) {
  std::string key;
  auto add = [&key](const auto& v) {
    if constexpr (std::is_convertible_v<decltype(v), std::string>)
      key += v;
    else
      key += std::to_string(v);
    // The separator keeps 1 then 23 distinct from 12 then 3.
    key += '|';
  };
  for (const char* id : kCountedBuddies) {
    add(valueOr0(s.tally.counts, id));
    add(valueOr0(s.tally.skips, id));
  }
  add(s.streak.cur);
  add(s.streak.best);
  add(s.streak.day);
  add(s.target);
  for (const auto& [day, n] : s.hit) {
    add(day);
    add(n);
  }
  add(s.work.on ? "on" : "off");
  add(s.work.start);
  add(s.work.end);
  for (int d : s.work.days) add(d);
  return key;
}

std::string goalLine(long long cur, long long target) {
  // With target 10: cur 3 leaves 7 to reach it, cur 10 reports it reached, and cur 13 leaves 7 to
  // the next 10. The caller keeps the target at least 1.
  long long left = target - cur % target;
  std::string t = std::to_string(target);
  const std::string l = std::to_string(left);
  if (cur < target)
    return fmt(tr("{left} more to reach your target of {target}"), {{"left", l}, {"target", t}});
  if (cur % target == 0) return fmt(tr("Target of {target} reached!"), {{"target", t}});
  return fmt(tr("{left} more to your next {target}"), {{"left", l}, {"target", t}});
}

}  // namespace

bool updateTodayBox(AppState& s, Millis now, std::string& key, TodayBox& box) {
  bool rolled = rollTallyDay(s, now);
  // The call comes first in the || so both rolls always run.
  rolled = rollStreakDay(s, now) || rolled;

  std::string next = changeKey(s);
  // An unchanged key leaves the box as it is and reports only whether a day rolled.
  if (next == key) return rolled;

  // Recording comes before weekBarData so that today's bar shows the current tally.
  recordToday(s, now);
  key = std::move(next);
  box.week = weekBarData(s, now);

  box.streak = s.streak.cur;
  box.zero = s.streak.cur == 0;
  box.best = fmt(tr("Longest: {n} in a row"), {{"n", std::to_string(s.streak.best)}});
  box.goal = goalLine(s.streak.cur, std::max(1, s.target));

  int run = targetDayRun(s, now);
  // A run of 0 gives an empty string, which hides the line.
  box.targetDays =
      run == 0 ? std::string()
               : fmt(trn("Target hit {n} day in a row", "Target hit {n} days in a row", run),
                     {{"n", std::to_string(run)}});

  box.tallies.clear();
  long long done = 0, skipped = 0;
  for (const char* id : kCountedBuddies) {
    const BuddyDef* def = findBuddy(id);
    TallyLine line{id,
                   def->name,
                   def->what,
                   def->hex,
                   valueOr0(s.tally.counts, id),
                   valueOr0(s.tally.skips, id)};
    done += line.done;
    skipped += line.skipped;
    box.tallies.push_back(std::move(line));
  }
  box.todaySum = done + skipped > 0
                     ? fmt(tr("Today: {tally}"), {{"tally", completeSkipped(done, skipped)}})
                     : tr("Nothing answered yet today");
  return true;
}

}  // namespace sm
