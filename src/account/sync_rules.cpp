/*
 * Sync rules that need no network. meaning sorts an ApiResult into accepted, refused or retry.
 * tallyGrowth finds the counts a device still has to push, and addTallies applies pending pushes
 * onto a day map; both go through count, which clamps each entry to a whole non-negative int-range
 * number. Refusals are keyed by the row keys that rowOf and setRow read and write, so withPriors
 * can put a base back to what it held before each refusal. The toJson and fromJson pairs store
 * refusals and pending pushes on the device.
 */
#include "account/sync_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "base/i18n.h"
#include "engine/catalogue.h"

namespace sm::account {
namespace {

// A missing buddy, short pair or non-number gives 0. [2.6, -1] gives 3 at index 0 and 0 at index
// 1.
long long count(const Json& record, const char* buddy, std::size_t i) {
  const Json& pair = member(record, buddy);
  if (!pair.is_array() || pair.size() <= i || !pair[i].is_number()) return 0;
  double d = pair[i].get<double>();
  if (!std::isfinite(d) || d <= 0) return 0;
  return std::llround(std::min(d, 2147483647.0));
}

}  // namespace

Answer meaning(const ApiResult& result) {
  // Success is checked first, so the status is consulted only for failures.
  if (result.ok()) return Answer::accepted;
  // 400: a check, a cast or a raised exception; 409: a key; 413: too large;
  // 422: a value the service will not take. 401, 403, 404, 408, 429 and the
  // 5xx say nothing about the rows themselves.
  switch (result.status) {
    case 400:
    case 409:
    case 413:
    case 422:
      return Answer::refused;
    default:
      return Answer::retry;
  }
}

// Example: the account has [2,0] and the device has [5,1], giving done 3 and skipped 1; a count
// that shrank gives 0. A day missing from `accounted` counts whole. Days only in `accounted` are
// ignored.
Json tallyGrowth(const std::map<std::string, Json>& days,
                 const std::map<std::string, Json>& accounted) {
  Json rows = Json::array();
  for (const auto& [day, record] : days) {
    auto it = accounted.find(day);
    const Json none = Json::object();
    const Json& had = it == accounted.end() ? none : it->second;
    // A day that grew sends all four counted buddies, so that the account
    // holds the day whole, as this device does.
    Json dayRows = Json::array();
    bool grew = false;
    for (const char* buddy : kCountedBuddies) {
      const long long done = std::max(0LL, count(record, buddy, 0) - count(had, buddy, 0));
      const long long skipped = std::max(0LL, count(record, buddy, 1) - count(had, buddy, 1));
      grew = grew || done || skipped;
      dayRows.push_back({{"day", day}, {"buddy", buddy}, {"done", done}, {"skipped", skipped}});
    }
    if (grew)
      for (auto& r : dayRows) rows.push_back(std::move(r));
  }
  return rows;
}

// Rows without a string day and buddy are skipped, and a record that is not an object is replaced.
// Example: [2,0] plus done 3, skipped 1 becomes [5,1].
void addTallies(std::map<std::string, Json>& days, const std::vector<TallyPush>& pushes) {
  for (const auto& push : pushes)
    for (const auto& row : push.rows) {
      if (!member(row, "day").is_string() || !member(row, "buddy").is_string()) continue;
      Json& record = days[row["day"].get<std::string>()];
      if (!record.is_object()) record = Json::object();
      const std::string buddy = row["buddy"].get<std::string>();
      // Wrapping the row's pair under "x" lets count apply the same clamping to the pushed values.
      const Json counts = {{"x", {member(row, "done"), member(row, "skipped")}}};
      record[buddy] = {count(record, buddy.c_str(), 0) + count(counts, "x", 0),
                       count(record, buddy.c_str(), 1) + count(counts, "x", 1)};
    }
}

// Returns 32 hex characters from two 64-bit draws. Each thread seeds its own generator once from
// random_device.
std::string newPushId() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char out[33];
  std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return out;
}

// A hit day present gives true, and absent gives null. A memo is matched by an id equal to the
// string after "memo:". Unknown keys give null.
Json rowOf(const AccountSnapshot& snap, const std::string& key) {
  if (key == "settings") return snap.settings;
  if (key == "streak") return snap.streak;
  if (key.rfind("memo:", 0) == 0) {
    const std::string id = key.substr(5);
    for (const auto& m : snap.memos)
      if (member(m, "id") == id) return m;
    return nullptr;
  }
  if (key.rfind("hit:", 0) == 0) return snap.hit.count(key.substr(4)) ? Json(true) : Json();
  return nullptr;
}

// A null memo value removes the first memo with that id. An unknown id is appended, otherwise the
// memo is replaced. A hit is set only for true. Unknown keys change nothing.
void setRow(AccountSnapshot& snap, const std::string& key, const Json& value) {
  if (key == "settings") {
    snap.settings = value;
  } else if (key == "streak") {
    snap.streak = value;
  } else if (key.rfind("memo:", 0) == 0) {
    const std::string id = key.substr(5);
    auto it = std::find_if(snap.memos.begin(), snap.memos.end(),
                           [&](const Json& m) { return member(m, "id") == id; });
    if (value.is_null()) {
      if (it != snap.memos.end()) snap.memos.erase(it);
    } else if (it == snap.memos.end()) {
      snap.memos.push_back(value);
    } else {
      *it = value;
    }
  } else if (key.rfind("hit:", 0) == 0) {
    if (value == true)
      snap.hit.insert(key.substr(4));
    else
      snap.hit.erase(key.substr(4));
  }
}

AccountSnapshot withPriors(AccountSnapshot base, const Refusals& refused) {
  for (const auto& [key, r] : refused) setRow(base, key, r.prior);
  return base;
}

std::string refusalText(const Refusals& refused) {
  if (refused.empty()) return "";
  // The map is ordered by key, so the item named is the refusal whose key sorts first.
  const Refusal& first = refused.begin()->second;
  std::string text =
      fmt(tr("Couldn’t save {item} to your account ({reason}). It stays on this computer."),
          {{"item", first.label}, {"reason", first.reason}});
  // With three refusals this adds " 2 other items have the same problem."; with one, nothing is
  // added.
  if (const auto others = static_cast<long long>(refused.size()) - 1; others > 0)
    text += fmt(trn(" {n} other item has the same problem.",
                    " {n} other items have the same problem.", others),
                {{"n", std::to_string(others)}});
  return text;
}

Json toJson(const Refusals& refused) {
  Json out = Json::object();
  for (const auto& [key, r] : refused)
    out[key] = {{"label", r.label}, {"reason", r.reason}, {"prior", r.prior}};
  return out;
}

Refusals refusalsFromJson(const Json& j) {
  Refusals out;
  if (!j.is_object()) return out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const Json& r = it.value();
    // Entries without a string label and reason are dropped; a missing prior is kept as whatever
    // member returns.
    if (!member(r, "label").is_string() || !member(r, "reason").is_string()) continue;
    out[it.key()] = {r["label"].get<std::string>(), r["reason"].get<std::string>(),
                     member(r, "prior")};
  }
  return out;
}

Json toJson(const std::vector<TallyPush>& pushes) {
  Json out = Json::array();
  for (const auto& p : pushes) out.push_back({{"id", p.id}, {"rows", p.rows}});
  return out;
}

std::vector<TallyPush> tallyPushesFromJson(const Json& j) {
  std::vector<TallyPush> out;
  if (!j.is_array()) return out;
  // Pushes without a string id or an array of rows are dropped.
  for (const auto& p : j)
    if (member(p, "id").is_string() && member(p, "rows").is_array())
      out.push_back({p["id"].get<std::string>(), p["rows"]});
  return out;
}

}  // namespace sm::account
