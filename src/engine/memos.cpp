/*
 * Works out which memos occur on a local day and when, finds a memo's next occurrence, writes the
 * texts for the memo list, and validates and stores the memo form's working copy. memoOccurrences
 * builds on memoOccursOn, and nextMemo scans those occurrences over today plus the next seven
 * days. memoList calls nextMemo once per memo to decide whether a one-off is finished and what its
 * "next" line says. saveMemo trims and filters the draft, replaces the memo with the same id or
 * appends a new one, and then resets the draft.
 */
#include "engine/memos.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/i18n.h"
#include "engine/catalogue.h"
#include "engine/schedule.h"

namespace sm {
namespace {

// The fresh draft's time is this far after now, rounded down to five minutes.
constexpr Millis kDefaultTimeAhead = 15 * kMinute;
constexpr int kLookAheadDays = 7;  // today plus the next seven days

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// Length of the white space (as a browser's trim sees it) that ends at
// `end` or starts at `begin` of s; 0 when there is none.
std::size_t spaceAt(std::string_view s, bool fromEnd) {
  // Multi-byte white space, matched as whole UTF-8 byte sequences at either end of the text.
  static constexpr std::string_view kWide[] = {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
                                               "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
                                               "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
                                               "\u202F", "\u205F", "\u3000", "\uFEFF"};
  if (s.empty()) return 0;
  char c = fromEnd ? s.back() : s.front();
  // ASCII white space is a single byte.
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
  for (std::string_view w : kWide)
    if (fromEnd ? s.ends_with(w) : s.starts_with(w)) return w.size();
  return 0;
}

// Each loop repeats, so mixed runs such as a tab followed by a wide space are all removed; text
// that is only white space comes back empty, and saveMemo rejects it.
std::string trimmed(std::string_view s) {
  while (std::size_t n = spaceAt(s, false)) s.remove_prefix(n);
  while (std::size_t n = spaceAt(s, true)) s.remove_suffix(n);
  return std::string(s);
}

// Enough room for two digits and the terminator when n is 0 to 99.
std::string twoDigits(int n) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

}  // namespace

bool memoOccursOn(const Memo& m, LocalDate d) {
  // A memo with no text never occurs, even when switched on.
  if (!m.on || m.text.empty()) return false;
  // Weekly memos match on the weekday; one-offs compare the stored date text with d in ISO form.
  return m.mode == MemoMode::Weekly ? hasDay(m.days, weekdayOf(d)) : m.date == isoDate(d);
}

std::vector<MemoOccurrence> memoOccurrences(const Memo& m, LocalDate d) {
  if (!memoOccursOn(m, d)) return {};
  std::vector<MemoOccurrence> out;
  out.reserve(m.times.size());
  // One occurrence for each stored time, in stored order.
  for (const auto& t : m.times) out.push_back({t, atClock(d, t)});
  return out;
}

std::optional<NextMemo> nextMemo(const std::vector<Memo>& memos, const Memo* only, Millis now) {
  std::optional<NextMemo> best;
  // Only moments strictly after now count, and a later find must be strictly earlier to replace
  // the best, so ties keep the first one found.
  auto consider = [&](const Memo& m, LocalDate day) {
    for (const auto& o : memoOccurrences(m, day))
      if (o.at > now && (!best || o.at < best->at)) best = NextMemo{&m, o.at};
  };
  LocalDate today = localDate(now);
  // d runs from 0 to kLookAheadDays inclusive, which is eight days.
  for (int d = 0; d <= kLookAheadDays; ++d) {
    LocalDate day = addDays(today, d);
    if (only != nullptr)
      consider(*only, day);
    else
      for (const auto& m : memos) consider(m, day);
  }
  // A single one-off memo may lie further ahead than the shelf looks.
  if (!best && only != nullptr && only->mode != MemoMode::Weekly && isIsoDateShape(only->date))
    consider(*only, parseIsoDate(only->date));
  return best;
}

std::string describeMemo(const Memo& m, const LocaleText& text, Millis now) {
  // A copy of the times, sorted as text before being formatted.
  std::vector<std::string> sorted = m.times;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> shown;
  for (const auto& t : sorted) shown.push_back(text.shortTime(todayAt(t, now)));
  std::string times = joined(shown, ", ");

  if (m.mode == MemoMode::Weekly) {
    // Weekday 0 or 6 counts as the weekend, so five days without either means the weekday form.
    bool weekend = hasDay(m.days, 0) || hasDay(m.days, 6);
    if (m.days.size() == 7) return fmt(tr("Every day at {times}"), {{"times", times}});
    if (m.days.size() == 5 && !weekend)
      return fmt(tr("Every weekday at {times}"), {{"times", times}});
    std::vector<std::string> names;
    // Day names follow kMondayFirst, whatever order the days are stored in.
    for (int wd : kMondayFirst)
      if (hasDay(m.days, wd)) names.push_back(weekdayShort(wd));
    return fmt(tr("Every {days} at {times}"), {{"days", joined(names, ", ")}, {"times", times}});
  }
  // A one-off memo whose date was lost on loading has no date to name.
  if (!isIsoDateShape(m.date)) return fmt(tr("One-off at {times}"), {{"times", times}});
  return fmt(tr("One-off on {date} at {times}"),
             {{"date", text.memoDate(parseIsoDate(m.date))}, {"times", times}});
}

std::string memoFiredKey(const std::string& id, LocalDate d, const std::string& time) {
  return id + "|" + isoDate(d) + "|" + time;
}

std::vector<MemoListEntry> memoList(const AppState& s, const LocaleText& text, Millis now) {
  std::vector<MemoListEntry> out;
  out.reserve(s.memos.size());
  for (const auto& m : s.memos) {
    // The search is limited to this memo, so a one-off more than a week ahead still gets a next
    // moment.
    auto next = nextMemo(s.memos, &m, now);
    bool once = m.mode != MemoMode::Weekly;
    // A one-off with no occurrence after now is finished. For example, one dated yesterday ends
    // its line with " · finished".
    bool finished = once && !next;
    MemoListEntry e;
    e.id = m.id;
    e.text = m.text;
    e.on = m.on;
    e.off = !m.on || finished;
    e.once = once;
    // nextAt stays 0 for a switched-off memo, even when it has a next occurrence.
    if (m.on && next) e.nextAt = next->at;
    e.line = describeMemo(m, text, now);
    if (!m.on)
      e.line += tr(" · switched off");
    else if (finished)
      e.line += tr(" · finished");
    else if (next)
      e.line += fmt(tr(" · next {day} at {time}"),
                    {{"day", dayWord(next->at, now)}, {"time", text.shortTime(next->at)}});
    else
      e.line += tr(" · not scheduled");  // weekly without a usable day or time
    out.push_back(std::move(e));
  }
  return out;
}

MemoDraft freshMemoDraft(Millis now) {
  MemoDraft d;
  d.date = isoDate(localDate(now));
  int m = minuteOfDay(now + kDefaultTimeAhead);
  // For example, at 9:52 the time ahead is 10:07, which gives m = 607, hours 10 and minute 7,
  // rounded to "10:05".
  d.times = {twoDigits(m / 60) + ":" + twoDigits(m % 60 / 5 * 5)};
  return d;
}

MemoDraft draftOf(const Memo& m) {
  MemoDraft d;
  d.id = m.id;
  d.text = m.text;
  d.mode = m.mode;
  d.date = m.date;
  d.days = m.days;
  d.times = m.times;
  d.on = m.on;
  return d;
}

std::string saveMemo(AppState& s, MemoDraft& draft, Millis now) {
  std::string text = trimmed(draft.text);
  std::vector<std::string> times;
  // Times that isClockTime rejects are dropped, and only the first copy of a repeated time is
  // kept.
  for (const auto& t : draft.times)
    if (isClockTime(t) && std::find(times.begin(), times.end(), t) == times.end())
      times.push_back(t);

  // The first rule that fails decides the message, and the draft is left unchanged.
  if (text.empty()) return tr("Write a message for Memo to show.");
  if (times.empty()) return tr("Add at least one time.");
  if (draft.mode == MemoMode::Weekly && draft.days.empty()) return tr("Pick at least one day.");
  if (draft.mode != MemoMode::Weekly && !isIsoDateShape(draft.date)) return tr("Pick a date.");

  // A new memo gets now's milliseconds, as text, for its id.
  Json raw = {{"id", draft.id.value_or(std::to_string(now))},
              {"text", text},
              {"mode", memoModeName(draft.mode)},
              {"date", draft.date},
              {"days", draft.days},
              {"times", times},
              {"on", draft.on}};
  Memo memo = normaliseMemo(raw, now);
  auto same =
      std::find_if(s.memos.begin(), s.memos.end(), [&](const Memo& m) { return m.id == memo.id; });
  // An existing id is replaced in place, so the memo keeps its position in the list.
  if (same != s.memos.end())
    *same = std::move(memo);
  else
    s.memos.push_back(std::move(memo));
  // The draft is reset only on success.
  draft = freshMemoDraft(now);
  return {};
}

}  // namespace sm
