/*
 * Converts the app's saved state into an AccountSnapshot of its synced fields, and converts
 * between a snapshot and the rows the account holds. toSnapshot normalises what it keeps: dates
 * become zero-padded ISO text, tallies become whole non-negative counts, and memo fields get
 * defaults. toJson and snapshotFromJson store a snapshot on the device. rowsOf spreads a snapshot
 * into settings, memo, tally, summary and streak rows. fromRows rebuilds a partial state, keyed by
 * DayKey, from such rows. canonicalJson gives one text per value, so canonicalText and compareKey
 * can compare data as plain strings; parseDate underlies both date forms.
 */
#include "account/snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/catalogue.h"

namespace sm::account {
namespace {

// True only for an object holding the key, so the const operator[] that follows is only used on
// members that exist.
bool has(const Json& obj, const char* key) { return obj.is_object() && obj.contains(key); }

// Objects come out in iteration order, which is sorted by key. Keys are escaped by dumping them as
// JSON strings. With error_handler_t::replace, invalid UTF-8 is replaced rather than thrown.
void writeCanonical(const Json& v, std::string& out) {
  switch (v.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {  // std::map: sorted by bytes
        if (!first) out += ',';
        first = false;
        out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ':';
        writeCanonical(it.value(), out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        writeCanonical(v[i], out);
      }
      out += ']';
      return;
    }
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // 3 and 3.0 are the same number to the account and to a script.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
        out += std::to_string(static_cast<long long>(d));
        return;
      }
      // Non-whole, huge or non-finite values use the library's own text; it writes NaN and
      // infinities as null.
      out += v.dump();
      return;
    }
    default:
      // Strings, integers, booleans and null, again replacing invalid UTF-8 instead of throwing.
      out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

// Nine digits at most keeps std::stoi below 2^31, so it cannot overflow. Signs, spaces and empty
// parts are rejected.
bool allDigits(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Year, month and day of "Y-M-D" with or without zero padding.
std::optional<LocalDate> parseDate(const std::string& text) {
  // Exactly two dashes are required: "2024-3-5" splits into "2024", "3" and "5", while "2024-3"
  // and "2024-3-5-1" are refused.
  auto a = text.find('-');
  if (a == std::string::npos) return std::nullopt;
  auto b = text.find('-', a + 1);
  if (b == std::string::npos || text.find('-', b + 1) != std::string::npos) return std::nullopt;
  std::string y = text.substr(0, a), m = text.substr(a + 1, b - a - 1), d = text.substr(b + 1);
  if (!allDigits(y) || !allDigits(m) || !allDigits(d)) return std::nullopt;
  LocalDate out{std::stoi(y), std::stoi(m), std::stoi(d)};
  // February is allowed 29 here; the leap-year test below then rejects "2023-2-29" and accepts
  // "2024-2-29".
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (out.year < 1 || out.year > 9999 || out.month < 1 || out.month > 12 || out.day < 1 ||
      out.day > kDays[out.month - 1])
    return std::nullopt;
  bool leap = (out.year % 4 == 0 && out.year % 100 != 0) || out.year % 400 == 0;
  if (out.month == 2 && out.day == 29 && !leap) return std::nullopt;
  return out;
}

Json boolOrNull(const Json& v) { return v.is_boolean() ? v : Json(nullptr); }

Json numberOr(const Json& v, long long fallback) { return v.is_number() ? v : Json(fallback); }

// Empty text, non-strings and texts that are not calendar dates all become null.
Json isoOrNull(const Json& v) {
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) return nullptr;
  std::string iso = toIsoDate(v.get<std::string>());
  return iso.empty() ? Json(nullptr) : Json(iso);
}

// Non-strings become "" rather than null; this is the form fromRows writes for an unset streak
// day.
Json dayKeyOrEmpty(const Json& v) {
  if (!v.is_string()) return "";
  return toDayKey(v.get<std::string>());
}

// Memo ids always become strings: a numeric id 7 becomes "7" and null becomes "". compareKey
// relies on string ids.
std::string idText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return canonicalJson(v);
}

// Walks the catalogue, so ids the catalogue does not list are dropped and entries follow catalogue
// order. Daily buddies keep on, at and days; others keep on and every; any other field is left
// out.
Json snapshotBuddies(const Json& b) {
  Json out = Json::object();
  for (const auto& def : catalogue()) {
    if (!has(b, def.id.c_str())) continue;
    const Json& e = b[def.id];
    Json entry = Json::object();
    std::vector<const char*> keys = {"on"};
    if (def.isDaily()) {
      keys.push_back("at");
      keys.push_back("days");
    } else {
      keys.push_back("every");
    }
    for (const char* k : keys)
      if (has(e, k)) entry[k] = e[k];
    out[def.id] = entry;
  }
  return out;
}

// An empty or missing date becomes null, and days and times that are not arrays become []. A memo
// is enabled unless "on" is exactly false.
Json snapshotMemo(const Json& m) {
  Json date = member(m, "date");
  Json days = member(m, "days");
  Json times = member(m, "times");
  return {{"id", idText(member(m, "id"))},
          {"text", member(m, "text")},
          {"mode", member(m, "mode")},
          {"date",
           date.is_string() && !date.get_ref<const std::string&>().empty() ? date : Json(nullptr)},
          {"days", days.is_array() ? days : Json::array()},
          {"times", times.is_array() ? times : Json::array()},
          {"enabled", !(member(m, "on").is_boolean() && !member(m, "on").get<bool>())}};
}

}  // namespace

std::string canonicalJson(const Json& value) {
  std::string out;
  writeCanonical(value, out);
  return out;
}

// Pads the parsed parts, e.g. "2024-3-5" → "2024-03-05"; snprintf bounds the write to the buffer.
std::string toIsoDate(const std::string& key) {
  auto d = parseDate(key);
  if (!d) return "";
  char buf[24];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d", d->year, d->month, d->day);
  return buf;
}

// Only the first ten characters are parsed, so "2024-03-05T10:00:00Z" reads as its date; shorter
// text is parsed whole.
std::string toDayKey(const std::string& text) {
  auto d = parseDate(text.substr(0, 10));
  if (!d) return "";
  return dayKey(*d);
}

// The streak target is rounded to a whole number (4.6 → 5), and a non-number becomes null. "work"
// is copied as it stands.
AccountSnapshot toSnapshot(const Json& state) {
  AccountSnapshot s;
  const Json& target = member(state, "target");
  s.settings = {
      {"work", has(state, "work") ? state["work"] : Json(nullptr)},
      {"buddies", snapshotBuddies(member(state, "b"))},
      {"streak_target", target.is_number() ? Json(std::llround(target.get<double>())) : Json()},
      {"sound", boolOrNull(member(state, "sound"))},
      {"hats", boolOrNull(member(state, "hats"))},
  };
  // Entries that are not objects are skipped.
  for (const auto& m : member(state, "memos"))
    if (m.is_object()) s.memos.push_back(snapshotMemo(m));
  const Json& days = member(state, "days");
  if (days.is_object())
    for (auto it = days.begin(); it != days.end(); ++it) {
      // A key that is not a date cannot become a row; it stays on the device.
      std::string iso = toIsoDate(it.key());
      if (iso.empty()) continue;
      // As the account holds a day: the four counted buddies, whole counts;
      // a day with nothing counted has no rows.
      Json record = Json::object();
      bool any = false;
      for (const char* buddy : kCountedBuddies) {
        const Json& pair = member(it.value(), buddy);
        Json counts = Json::array();
        for (std::size_t i = 0; i < 2; ++i) {
          const bool number = pair.is_array() && pair.size() > i && pair[i].is_number();
          const double d = number ? pair[i].get<double>() : 0;
          // Clamped to the int range and rounded: 2.4 → 2, -1 or NaN → 0, 1e12 → 2147483647.
          const long long n =
              std::isfinite(d) && d > 0 ? std::llround(std::min(d, 2147483647.0)) : 0;
          any = any || n > 0;
          counts.push_back(n);
        }
        record[buddy] = counts;
      }
      if (any) s.days[iso] = record;
    }
  const Json& hit = member(state, "hit");
  if (hit.is_object())
    for (auto it = hit.begin(); it != hit.end(); ++it) {
      std::string iso = toIsoDate(it.key());
      // Only the keys matter: any value marks the day as hit, provided the key is a date.
      if (!iso.empty()) s.hit.insert(iso);
    }
  const Json& streak = member(state, "streak");
  // A missing current or best streak reads as 0, and an unusable day reads as null.
  s.streak = {{"current", numberOr(member(streak, "cur"), 0)},
              {"current_day", isoOrNull(member(streak, "day"))},
              {"best", numberOr(member(streak, "best"), 0)},
              {"last_perfect_week", isoOrNull(member(state, "weekParty"))}};
  return s;
}

// Hit days are written as {day: true}, which snapshotFromJson reads back by key alone.
Json toJson(const AccountSnapshot& s) {
  Json days = Json::object();
  for (const auto& [k, v] : s.days) days[k] = v;
  Json hit = Json::object();
  for (const auto& k : s.hit) hit[k] = true;
  return {{"settings", s.settings},
          {"memos", s.memos},
          {"days", days},
          {"hit", hit},
          {"streak", s.streak}};
}

std::string canonicalText(const AccountSnapshot& snapshot) {
  return canonicalJson(toJson(snapshot));
}

// Memos without a string id are dropped, so every memo here has one, as compareKey's sort
// requires. Settings and streak are taken as they are.
AccountSnapshot snapshotFromJson(const Json& j) {
  AccountSnapshot s;
  s.settings = member(j, "settings");
  s.streak = member(j, "streak");
  for (const auto& m : member(j, "memos"))
    if (m.is_object() && member(m, "id").is_string()) s.memos.push_back(m);
  const Json& days = member(j, "days");
  if (days.is_object())
    for (auto it = days.begin(); it != days.end(); ++it) s.days[it.key()] = it.value();
  const Json& hit = member(j, "hit");
  if (hit.is_object())
    for (auto it = hit.begin(); it != hit.end(); ++it) s.hit.insert(it.key());
  return s;
}

// One tally row per buddy per day, with a missing count given as 0. Only hit days produce summary
// rows. Tombstones stay empty.
AccountRows rowsOf(const AccountSnapshot& s) {
  AccountRows rows;
  rows.settings = s.settings;
  rows.memos = s.memos;
  for (const auto& [day, record] : s.days)
    if (record.is_object())
      for (auto it = record.begin(); it != record.end(); ++it) {
        const Json& pair = it.value();
        rows.tallies.push_back(
            {{"day", day},
             {"buddy", it.key()},
             {"done", pair.is_array() && !pair.empty() ? pair[0] : Json(0)},
             {"skipped", pair.is_array() && pair.size() > 1 ? pair[1] : Json(0)}});
      }
  for (const auto& day : s.hit) rows.summary.push_back({{"day", day}, {"target_hit", true}});
  rows.streak = s.streak;
  return rows;
}

// Null settings fields are left out of the state, so the engine's defaults fill them in. Memos map
// enabled → on and a null date → "".
Json fromRows(const AccountRows& rows, const std::string& today) {
  Json st = Json::object();
  if (rows.settings.is_object()) {
    const Json& r = rows.settings;
    if (!member(r, "work").is_null()) st["work"] = r["work"];
    if (!member(r, "buddies").is_null()) st["b"] = r["buddies"];
    if (!member(r, "streak_target").is_null()) st["target"] = r["streak_target"];
    if (!member(r, "sound").is_null()) st["sound"] = r["sound"];
    if (!member(r, "hats").is_null()) st["hats"] = r["hats"];
  }
  Json memos = Json::array();
  for (const auto& r : rows.memos) {
    const Json& date = member(r, "date");
    const Json& days = member(r, "days");
    const Json& times = member(r, "times");
    memos.push_back({{"id", member(r, "id")},
                     {"text", member(r, "text")},
                     {"mode", member(r, "mode")},
                     {"date", date.is_null() ? Json("") : date},
                     {"days", days.is_null() ? Json::array() : days},
                     {"times", times.is_null() ? Json::array() : times},
                     {"on", member(r, "enabled")}});
  }
  st["memos"] = memos;
  Json days = Json::object();
  for (const auto& r : rows.tallies) {
    const Json& day = member(r, "day");
    const Json& buddy = member(r, "buddy");
    if (!day.is_string() || !buddy.is_string()) continue;
    // Days become DayKeys; a later row for the same day and buddy replaces an earlier one.
    std::string key = toDayKey(day.get<std::string>());
    if (key.empty()) continue;
    days[key][buddy.get<std::string>()] = {member(r, "done"), member(r, "skipped")};
  }
  st["days"] = days;
  Json hit = Json::object();
  for (const auto& r : rows.summary) {
    const Json& day = member(r, "day");
    if (member(r, "target_hit") == true && day.is_string()) {
      std::string key = toDayKey(day.get<std::string>());
      if (!key.empty()) hit[key] = 1;
    }
  }
  st["hit"] = hit;
  // Without a streak row, neither streak nor weekParty is set.
  if (rows.streak.is_object()) {
    const Json& r = rows.streak;
    st["streak"] = {{"cur", member(r, "current").is_null() ? Json(0) : r["current"]},
                    {"best", member(r, "best").is_null() ? Json(0) : r["best"]},
                    {"day", dayKeyOrEmpty(member(r, "current_day"))}};
    st["weekParty"] = dayKeyOrEmpty(member(r, "last_perfect_week"));
  }
  Json counts = Json::object(), skips = Json::object();
  // `today` must be a DayKey to match these keys. The day's counts and skips seed the tally, and
  // the history is left empty.
  if (days.contains(today))
    for (auto it = days[today].begin(); it != days[today].end(); ++it) {
      counts[it.key()] = it.value()[0];
      skips[it.key()] = it.value()[1];
    }
  st["tally"] = {{"date", today}, {"counts", counts}, {"skips", skips}};
  st["hist"] = Json::object();
  return st;
}

std::string compareKey(const AccountSnapshot& s, const std::string& todayIso) {
  std::vector<Json> memos = s.memos;
  // Sorting by id makes memo order irrelevant to the comparison; stable_sort keeps duplicate ids
  // in their original order.
  std::stable_sort(memos.begin(), memos.end(), [](const Json& a, const Json& b) {
    return a["id"].get<std::string>() < b["id"].get<std::string>();
  });
  auto today = s.days.find(todayIso);
  Json key = Json::array({s.settings, memos, s.streak,
                          today == s.days.end() ? Json(nullptr) : today->second,
                          s.hit.count(todayIso) > 0});
  return canonicalJson(key);
}

bool isEmptyAccount(const AccountRows& rows) {
  // Settings without "work", or a streak whose best is missing or 0, count as nothing. Summary
  // rows are not looked at.
  bool noSettings = !rows.settings.is_object() || member(rows.settings, "work").is_null();
  const Json& best = member(rows.streak, "best");
  bool noStreak = !rows.streak.is_object() || best.is_null() || best == 0;
  return noSettings && rows.memos.empty() && rows.tallies.empty() && noStreak;
}

}  // namespace sm::account
