#include "account/merge.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/utc_time.h"
#include "engine/catalogue.h"

namespace sm::account {
namespace {

bool same(const Json& a, const Json& b) { return canonicalJson(a) == canonicalJson(b); }

Millis updatedAt(const Json& row) {
  const Json& at = member(row, "updated_at");
  return at.is_string() ? parseIsoUtc(at.get<std::string>()) : 0;
}

// One row or member seen from the base, this device and the account. The
// account never clears a setting or the streak, so one it lacks (no row yet)
// tells nothing; a memo it lacks was removed.
Json pick(const Json& base, const Json& here, const Json& remote, Millis hereAt, Millis remoteAt,
          bool absentIsRemoved = false) {
  if (remote.is_null() && !absentIsRemoved) return here;
  if (same(here, base)) return remote;
  if (same(remote, base) || same(remote, here)) return here;
  return hereAt > remoteAt ? here : remote;
}

std::map<std::string, Json> byId(const std::vector<Json>& memos) {
  std::map<std::string, Json> out;
  for (const auto& m : memos)
    if (member(m, "id").is_string()) out[m["id"].get<std::string>()] = m;
  return out;
}

// Settings members whose own members (each buddy, each part of the working
// hours) merge one by one.
constexpr const char* kNestedMembers[] = {"work", "buddies"};
constexpr const char* kSettingsMembers[] = {"work", "buddies", "streak_target", "sound", "hats"};

// When the account last changed a settings member: its own stamp, else the
// stamp of the member holding it, else the row's time (rows written before
// members were stamped).
Millis settingsChangedAt(const Json& row, const std::string& path, const std::string& parent) {
  const Json& marks = member(row, "changed_at");
  for (const std::string& key : {path, parent}) {
    if (key.empty()) continue;
    const Json& at = member(marks, key.c_str());
    if (at.is_string()) return parseIsoUtc(at.get<std::string>());
  }
  return updatedAt(row);
}

Json at(const std::map<std::string, Json>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? Json() : it->second;
}

double count(const Json& record, const std::string& buddy, std::size_t i) {
  const Json& pair = member(record, buddy.c_str());
  if (!pair.is_array() || pair.size() <= i || !pair[i].is_number()) return 0;
  double d = pair[i].get<double>();
  return std::isfinite(d) ? d : 0;
}

// Both sides counted on this day since the base: each keeps what it added.
Json addDays(const Json& base, const Json& here, const Json& remote) {
  std::set<std::string> buddies;
  for (const Json* r : {&base, &here, &remote})
    if (r->is_object())
      for (auto it = r->begin(); it != r->end(); ++it) buddies.insert(it.key());
  Json out = Json::object();
  for (const auto& b : buddies) {
    Json pair = Json::array();
    for (std::size_t i = 0; i < 2; ++i) {
      double sum = count(here, b, i) + count(remote, b, i) - count(base, b, i);
      pair.push_back(std::llround(std::max(sum, std::max(count(here, b, i), count(remote, b, i)))));
    }
    out[b] = pair;
  }
  return out;
}

}  // namespace

std::vector<std::string> changedRows(const AccountSnapshot& before, const AccountSnapshot& after) {
  std::vector<std::string> out;
  for (const char* m : kSettingsMembers) {
    const Json &was = member(before.settings, m), &now = member(after.settings, m);
    if (same(was, now)) continue;
    const std::string path = std::string("settings.") + m;
    out.push_back(path);
    if (std::find(std::begin(kNestedMembers), std::end(kNestedMembers), std::string_view(m)) ==
        std::end(kNestedMembers))
      continue;
    std::set<std::string> keys;
    for (const Json* side : {&was, &now})
      if (side->is_object())
        for (auto it = side->begin(); it != side->end(); ++it) keys.insert(it.key());
    for (const auto& k : keys)
      if (!same(member(was, k.c_str()), member(now, k.c_str()))) out.push_back(path + "." + k);
  }
  if (!same(before.streak, after.streak)) out.push_back("streak");
  auto was = byId(before.memos), now = byId(after.memos);
  std::set<std::string> ids;
  for (const auto& [id, m] : was) ids.insert(id);
  for (const auto& [id, m] : now) ids.insert(id);
  for (const auto& id : ids)
    if (!same(at(was, id), at(now, id))) out.push_back("memo:" + id);
  return out;
}

AccountSnapshot mergeWithAccount(const AccountSnapshot& base, const AccountSnapshot& here,
                                 const EditTimes& hereEdits, const AccountRows& remoteRows,
                                 const std::string& today) {
  AccountSnapshot remote = toSnapshot(fromRows(remoteRows, today));
  // What the account has no row or value for reads as absent, not as the
  // defaults a snapshot would fill in.
  if (!remoteRows.streak.is_object()) remote.streak = nullptr;
  for (const char* m : kSettingsMembers)
    if (member(remoteRows.settings, m).is_null() && remote.settings.is_object())
      remote.settings[m] = nullptr;
  auto edited = [&](const std::string& row) {
    auto it = hereEdits.find(row);
    return it == hereEdits.end() ? Millis(0) : it->second;
  };
  AccountSnapshot out;

  // Settings, member by member; each buddy and each part of the working
  // hours on its own.
  if (here.settings.is_null() && remote.settings.is_null()) {
    out.settings = nullptr;
  } else {
    out.settings = Json::object();
    const Json& row = remoteRows.settings;
    auto hereAt = [&](const std::string& path, const std::string& parent) {
      Millis t = std::max(edited(path), edited(parent));
      return std::max(t, edited("settings"));
    };
    for (const char* m : kSettingsMembers) {
      const std::string path = std::string("settings.") + m;
      const Json &b = member(base.settings, m), &h = member(here.settings, m),
                 &r = member(remote.settings, m);
      const bool nested = std::find(std::begin(kNestedMembers), std::end(kNestedMembers),
                                    std::string_view(m)) != std::end(kNestedMembers);
      if (!nested || !h.is_object() || !r.is_object()) {
        out.settings[m] = pick(b, h, r, hereAt(path, ""), settingsChangedAt(row, m, ""));
        continue;
      }
      std::set<std::string> keys;
      for (const Json* side : {&h, &r})
        for (auto it = side->begin(); it != side->end(); ++it) keys.insert(it.key());
      Json merged = Json::object();
      for (const auto& k : keys) {
        const std::string sub = std::string(m) + "." + k;
        Json v = pick(member(b, k.c_str()), member(h, k.c_str()), member(r, k.c_str()),
                      hereAt("settings." + sub, path), settingsChangedAt(row, sub, m));
        if (!v.is_null()) merged[k] = v;
      }
      out.settings[m] = merged;
    }
  }

  // Memos by id: this device's order, then those new on the account.
  auto b = byId(base.memos), h = byId(here.memos), r = byId(remote.memos);
  // When the account last changed each memo: its row's time, or for one it
  // removed, the removal's.
  std::map<std::string, Millis> remoteAt;
  for (const auto& row : remoteRows.tombstones)
    if (member(row, "id").is_string() && member(row, "deleted_at").is_string())
      remoteAt[row["id"].get<std::string>()] = parseIsoUtc(row["deleted_at"].get<std::string>());
  for (const auto& row : remoteRows.memos)
    if (member(row, "id").is_string()) remoteAt[row["id"].get<std::string>()] = updatedAt(row);
  std::vector<std::string> order;
  for (const auto& m : here.memos) order.push_back(m["id"].get<std::string>());
  for (const auto& m : remote.memos)
    if (!h.count(m["id"].get<std::string>())) order.push_back(m["id"].get<std::string>());
  for (const auto& [id, m] : b)
    if (!h.count(id) && !r.count(id)) order.push_back(id);  // gone on both sides: stays gone
  std::set<std::string> placed;
  for (const auto& id : order) {
    if (!placed.insert(id).second) continue;
    Json m = pick(at(b, id), at(h, id), at(r, id), edited("memo:" + id), remoteAt[id], true);
    if (m.is_object()) out.memos.push_back(m);
  }

  // Days: never removed from the account (a day it lacks is past its load
  // window), so only what each side counted is merged.
  out.days = here.days;
  for (const auto& [day, record] : remote.days) {
    auto hd = here.days.find(day);
    if (hd == here.days.end()) {
      out.days[day] = record;
      continue;
    }
    auto bd = base.days.find(day);
    const Json baseDay = bd == base.days.end() ? Json() : bd->second;
    out.days[day] = same(hd->second, baseDay)  ? record
                    : same(record, baseDay)    ? hd->second
                    : same(record, hd->second) ? record
                                               : addDays(baseDay, hd->second, record);
  }

  // Target days reached on either side since the base.
  out.hit = here.hit;
  for (const auto& day : remote.hit)
    if (!base.hit.count(day)) out.hit.insert(day);

  out.streak =
      pick(base.streak, here.streak, remote.streak, edited("streak"), updatedAt(remoteRows.streak));
  return out;
}

}  // namespace sm::account
