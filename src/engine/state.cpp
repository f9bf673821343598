/*
 * Turns a saved JSON record, whether partial or malformed, into a typed AppState, and turns the
 * state back into JSON. normaliseState reads each section through lenient readers (asNumber,
 * truthy, text, millis, wholeNumber). A field is replaced only when its saved value has the right
 * shape; otherwise the struct default or a fixed fallback stays. Buddy entries are rebuilt from
 * the catalogue, so their keys always match it. The toJson overloads write the same key set back,
 * in shapes that normaliseState reads again without loss.
 */
#include "engine/state.h"

#include <cmath>
#include <cstdlib>

#include "engine/catalogue.h"
#include "engine/local_time.h"
#include "engine/schedule.h"

namespace sm {
namespace {

// A saved countdown further overdue than an unanswered pop-up may stay up
// starts afresh.
constexpr Millis kSavedOverdue = kStaleAfter;
// Yes unless saved exactly no.
bool yesUnlessFalse(const Json& j) { return !(j.is_boolean() && !j.get<bool>()); }

// A saved value read as yes/no the way a script would.
bool truthy(const Json& j) {
  // Booleans count as they are, and non-zero numbers count as yes. NaN counts as no, as it does in
  // a script.
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number()) {
    double d = j.get<double>();
    return d != 0 && !std::isnan(d);
  }
  // A non-empty string, any object and any array are yes; null is no.
  if (j.is_string()) return !j.get_ref<const std::string&>().empty();
  return j.is_object() || j.is_array();
}

// A whole-valued float below 1e15 prints without a fraction, so 3.0 gives "3" and 2.5 gives "2.5".
// Null, objects and arrays give "".
std::string text(const Json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number_integer()) return std::to_string(j.get<long long>());
  if (j.is_number_unsigned()) return std::to_string(j.get<unsigned long long>());
  if (j.is_number_float()) {
    double d = j.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
      return std::to_string(static_cast<long long>(d));
    return Json(d).dump();
  }
  if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
  return "";
}

// A value that is not numeric, or whose magnitude is over 9e15, becomes 0. That bound stays below
// 2^53, where doubles still hold every integer. Values round to nearest, so "1500.6" gives 1501.
Millis millis(const Json& j) {
  auto n = asNumber(j);
  if (!n || std::fabs(*n) > 9e15) return 0;
  return static_cast<Millis>(std::llround(*n));
}

long long wholeNumber(const Json& j) {
  auto n = asNumber(j);
  if (!n || std::fabs(*n) > 9e15) return 0;
  return std::llround(*n);
}

// Callers pass arrays. Only whole values 0..6 are kept, in saved order and with duplicates, and
// numeric strings count. For example [1,"2",7,3.5] gives [1,2].
std::vector<int> weekdays(const Json& j) {
  std::vector<int> out;
  for (const auto& v : j) {
    auto n = asNumber(v);
    if (n && *n >= 0 && *n < 7 && *n == std::floor(*n)) out.push_back(static_cast<int>(*n));
  }
  return out;
}

std::string clockTimeOr(const Json& j, const char* fallback) {
  if (j.is_string() && isClockTime(j.get_ref<const std::string&>())) return j.get<std::string>();
  return fallback;
}

// Only the keys are kept; each value becomes 1 whatever was saved.
std::map<std::string, int> onesMap(const Json& j) {
  std::map<std::string, int> out;
  if (j.is_object())
    for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = 1;
  return out;
}

// Entries whose value is not numeric are dropped: {"a":"3","b":"x"} gives {"a":3}.
std::map<std::string, long long> countMap(const Json& j) {
  std::map<std::string, long long> out;
  if (j.is_object())
    for (auto it = j.begin(); it != j.end(); ++it)
      if (asNumber(it.value())) out[it.key()] = wholeNumber(it.value());
  return out;
}

// First UTF-8 code points of s, at most n of them (JS cut by characters).
std::string firstChars(const std::string& s, std::size_t n) {
  // The byte length of each character comes from its lead byte. A stray continuation byte or an
  // invalid lead counts as one one-byte character. The min() stops a truncated final sequence from
  // running past the end. For "héllo" with n=2, i becomes 1+2=3, which gives "hé".
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    unsigned char c = s[i];
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 1;
    i += len;
    ++count;
  }
  return s.substr(0, std::min(i, s.size()));
}

}  // namespace

// Every mode other than Weekly is written as "once".
const char* memoModeName(MemoMode m) { return m == MemoMode::Weekly ? "weekly" : "once"; }

// Each mode's name is tried in turn; an unknown name gives nullopt, and callers then keep their
// default.
std::optional<MemoMode> memoModeFromName(std::string_view name) {
  for (MemoMode m : {MemoMode::Once, MemoMode::Weekly})
    if (name == memoModeName(m)) return m;
  return std::nullopt;
}

const char* focusModeName(FocusMode m) {
  switch (m) {
    case FocusMode::Timer:
      return "timer";
    case FocusMode::Range:
      return "range";
    case FocusMode::Manual:
      break;
  }
  return "manual";
}

std::optional<FocusMode> focusModeFromName(std::string_view name) {
  for (FocusMode m : kFocusModes)
    if (name == focusModeName(m)) return m;
  return std::nullopt;
}

// Strings are trimmed of spaces, tabs and line breaks, and strtod must then consume all of what is
// left. " 42 " gives 42, while "42px", "" and "   " give nullopt. Infinite and NaN results,
// including the ones strtod reads from text, are rejected below.
std::optional<double> asNumber(const Json& j) {
  double d;
  if (j.is_number()) {
    d = j.get<double>();
  } else if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    std::size_t b = s.find_first_not_of(" \t\n\r");
    if (b == std::string::npos) return std::nullopt;
    std::size_t e = s.find_last_not_of(" \t\n\r");
    std::string t = s.substr(b, e - b + 1);
    char* end = nullptr;
    d = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// The mode, date, days and times change only when their saved values are valid. Each time that
// fails isClockTime is dropped on its own. The text is cut to 200 characters. A numeric id such as
// 17 becomes "17".
Memo normaliseMemo(const Json& raw, Millis now) {
  Memo m;
  std::string id = text(member(raw, "id"));
  m.id = id.empty() ? std::to_string(now) : id;
  m.text = firstChars(text(member(raw, "text")), 200);
  const Json& mode = member(raw, "mode");
  if (mode.is_string())
    m.mode = memoModeFromName(mode.get_ref<const std::string&>()).value_or(m.mode);
  const Json& date = member(raw, "date");
  if (date.is_string() && isIsoDateShape(date.get_ref<const std::string&>()))
    m.date = date.get<std::string>();
  const Json& days = member(raw, "days");
  if (days.is_array()) m.days = weekdays(days);
  const Json& times = member(raw, "times");
  if (times.is_array())
    for (const auto& t : times)
      if (t.is_string() && isClockTime(t.get_ref<const std::string&>()))
        m.times.push_back(t.get<std::string>());
  m.on = yesUnlessFalse(member(raw, "on"));
  return m;
}

AppState normaliseState(const Json& saved, Millis now) {
  AppState s;
  // Today's key is worked out once and used for both the tally and the streak.
  const std::string today = dayKey(localDate(now));

  // 1. working hours and switches
  const Json& work = member(saved, "work");
  // These switches stay on unless they were saved as exactly false.
  s.work.on = yesUnlessFalse(member(work, "on"));
  s.work.start = clockTimeOr(member(work, "start"), "09:00");
  s.work.end = clockTimeOr(member(work, "end"), "17:30");
  if (member(work, "days").is_array()) s.work.days = weekdays(member(work, "days"));
  s.hats = yesUnlessFalse(member(saved, "hats"));
  s.front = yesUnlessFalse(member(saved, "front"));
  s.sound = yesUnlessFalse(member(saved, "sound"));
  s.pausedUntil = millis(member(saved, "pausedUntil"));

  // 2. memos
  if (member(saved, "memos").is_array())
    for (const auto& raw : member(saved, "memos")) s.memos.push_back(normaliseMemo(raw, now));
  s.memoFired = onesMap(member(saved, "memoFired"));
  const Json& snooze = member(saved, "memoSnooze");
  // A non-numeric snooze time keeps its key but becomes 0.
  if (snooze.is_object())
    for (auto it = snooze.begin(); it != snooze.end(); ++it)
      s.memoSnooze[it.key()] = millis(it.value());

  // 3. focus
  const Json& focus = member(saved, "focus");
  // Unlike the other switches, focus reads truthy, so a missing value means off.
  s.focus.on = truthy(member(focus, "on"));
  s.focus.start = millis(member(focus, "start"));
  s.focus.end = millis(member(focus, "end"));
  const Json& mode = member(focus, "mode");
  if (mode.is_string())
    s.focus.mode = focusModeFromName(mode.get_ref<const std::string&>()).value_or(s.focus.mode);
  auto mins = asNumber(member(focus, "mins"));
  // A missing or non-numeric mins passes 0 to clampFocusMinutes instead of keeping the default of
  // 45.
  s.focus.mins = clampFocusMinutes(mins.value_or(0));
  s.focus.from = clockTimeOr(member(focus, "from"), "");
  s.focus.to = clockTimeOr(member(focus, "to"), "");
  // Strings are kept as they are, null becomes "null", and other values go through text, so
  // objects and arrays become "".
  if (member(focus, "missed").is_array())
    for (const auto& v : member(focus, "missed"))
      s.focus.missed.push_back(v.is_string() ? v.get<std::string>()
                               : v.is_null() ? "null"
                                             : text(v));
  keepNewestMissed(s.focus.missed);

  // 4. history, today's tally, per-day records
  // Only the first number of each list is ever read; keeping just that shape
  // also keeps arbitrarily deep saved values out of the state.
  const Json& hist = member(saved, "hist");
  if (hist.is_object())
    for (auto it = hist.begin(); it != hist.end(); ++it) {
      Json day = Json::object();
      if (it.value().is_object())
        for (auto b = it.value().begin(); b != it.value().end(); ++b) {
          const Json& list = b.value();
          // For example, {"x":[3.4,9]} becomes {"x":[3]}, and a list with no leading number
          // becomes [].
          day[b.key()] = list.is_array() && !list.empty() && asNumber(list[0])
                             ? Json::array({wholeNumber(list[0])})
                             : Json::array();
        }
      s.hist[it.key()] = std::move(day);
    }
  const Json& tally = member(saved, "tally");
  const Json& tdate = member(tally, "date");
  // Saved counts and skips survive only for the same local day, and only when counts is an object.
  if (tdate.is_string() && tdate.get_ref<const std::string&>() == today &&
      member(tally, "counts").is_object()) {
    s.tally.counts = countMap(member(tally, "counts"));
    s.tally.skips = countMap(member(tally, "skips"));
  }
  // The date is always today, so the first rollTallyDay after loading does not wipe the tally.
  s.tally.date = today;
  const Json& days = member(saved, "days");
  if (days.is_object()) {
    for (auto it = days.begin(); it != days.end(); ++it) {
      DayRecord rec;
      if (it.value().is_object())
        for (auto b = it.value().begin(); b != it.value().end(); ++b) {
          std::array<long long, 2> pair{0, 0};
          // A missing second element stays 0; a non-array entry becomes [0,0].
          if (b.value().is_array())
            for (std::size_t k = 0; k < 2 && k < b.value().size(); ++k)
              pair[k] = wholeNumber(b.value()[k]);
          rec[b.key()] = pair;
        }
      s.days[it.key()] = std::move(rec);
    }
  } else {
    // With no saved "days", records are rebuilt from the already normalised hist: done comes from
    // the first number and skipped is 0.
    for (auto it = s.hist.begin(); it != s.hist.end(); ++it) {
      DayRecord rec;
      if (it.value().is_object())
        for (auto b = it.value().begin(); b != it.value().end(); ++b) {
          long long done = 0;
          if (b.value().is_array() && !b.value().empty()) done = wholeNumber(b.value()[0]);
          rec[b.key()] = {done, 0};
        }
      s.days[it.key()] = std::move(rec);
    }
  }

  // 5. streak and target
  const Json& streak = member(saved, "streak");
  // Negative saved values become 0.
  s.streak.cur = std::max(0LL, wholeNumber(member(streak, "cur")));
  s.streak.best = std::max(0LL, wholeNumber(member(streak, "best")));
  const Json& sday = member(streak, "day");
  // An empty day is set to today only when today's counts are not empty; skips alone do not set
  // it.
  if (sday.is_string() && !sday.get_ref<const std::string&>().empty())
    s.streak.day = sday.get<std::string>();
  else if (!s.tally.counts.empty())
    s.streak.day = today;
  s.hit = onesMap(member(saved, "hit"));
  if (member(saved, "weekParty").is_string()) s.weekParty = member(saved, "weekParty");
  s.target = clampTarget(asNumber(member(saved, "target")).value_or(0));

  // 6. buddies
  const Json& b = member(saved, "b");
  // Only catalogue ids are read, so saved buddies outside the catalogue are dropped.
  for (const auto& def : catalogue()) {
    const Json& e = member(b, def.id.c_str());
    BuddyState st;
    auto every = asNumber(member(e, "every"));
    // A saved every of 0, or none at all, takes the catalogue's value before clamping.
    st.every = clampEvery(every && *every != 0 ? *every : def.every);
    st.on = yesUnlessFalse(member(e, "on"));
    if (def.isDaily()) {
      st.at = clockTimeOr(member(e, "at"), def.daily.c_str());
      st.days = member(e, "days").is_array() ? weekdays(member(e, "days")) : def.days;
    }
    Millis next = millis(member(e, "next"));
    // The every, at and days fields are set first because computeNext reads st. A saved next is
    // kept only when it is strictly later than now minus kSavedOverdue; otherwise it is
    // recomputed.
    st.next = next > now - kSavedOverdue ? next : computeNext(st, now);
    s.b[def.id] = st;
  }
  return s;
}

// The at and days fields are written only for daily buddies, matching what normaliseState reads.
Json toJson(const BuddyState& b, bool daily) {
  Json j = {{"on", b.on}, {"every", b.every}, {"next", b.next}};
  if (daily) {
    j["at"] = b.at;
    j["days"] = b.days;
  }
  return j;
}

Json toJson(const Memo& m) {
  return {{"id", m.id},     {"text", m.text}, {"mode", memoModeName(m.mode)},
          {"date", m.date}, {"days", m.days}, {"times", m.times},
          {"on", m.on}};
}

// Whole values below 9e15 are written as integers, so 45.0 saves as 45; fractions stay doubles.
static Json number(double d) {
  if (d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<long long>(d);
  return d;
}

Json toJson(const AppState& s) {
  Json j;
  j["work"] = {
      {"on", s.work.on}, {"start", s.work.start}, {"end", s.work.end}, {"days", s.work.days}};
  j["hats"] = s.hats;
  j["front"] = s.front;
  j["sound"] = s.sound;
  j["pausedUntil"] = s.pausedUntil;
  Json b = Json::object();
  for (const auto& [id, st] : s.b) {
    const BuddyDef* def = findBuddy(id);
    // An id that findBuddy does not know is written without the daily fields.
    b[id] = toJson(st, def && def->isDaily());
  }
  j["b"] = b;
  Json memos = Json::array();
  for (const auto& m : s.memos) memos.push_back(toJson(m));
  j["memos"] = memos;
  j["memoFired"] = Json(s.memoFired);
  j["memoSnooze"] = Json(s.memoSnooze);
  j["focus"] = {{"on", s.focus.on},
                {"start", s.focus.start},
                {"end", s.focus.end},
                {"mode", focusModeName(s.focus.mode)},
                {"mins", number(s.focus.mins)},
                {"from", s.focus.from},
                {"to", s.focus.to},
                {"missed", s.focus.missed}};
  j["hist"] = s.hist;
  j["tally"] = {
      {"date", s.tally.date}, {"counts", Json(s.tally.counts)}, {"skips", Json(s.tally.skips)}};
  Json days = Json::object();
  for (const auto& [key, rec] : s.days) {
    Json r = Json::object();
    // Each pair is written as a two-element array, which is the shape normaliseState reads for
    // "days".
    for (const auto& [id, pair] : rec) r[id] = {pair[0], pair[1]};
    days[key] = r;
  }
  j["days"] = days;
  j["streak"] = {{"cur", s.streak.cur}, {"best", s.streak.best}, {"day", s.streak.day}};
  j["hit"] = Json(s.hit);
  j["weekParty"] = s.weekParty;
  j["target"] = s.target;
  return j;
}

}  // namespace sm
