/*
 * Serves as an in-memory backend for the account tests: each table maps an identity key to a JSON
 * row, and select, upsert, remove and rpc each record a Request before handing an effect to
 * answer. answer applies the test switches and posts results on the loop with zero delay, so
 * callbacks never run inside the call; held requests wait for release. Writes go through stamp,
 * which sets updated_at and per-member changed_at, and put, which merges members and bumps
 * version_.
 */
#include "fake_backend.h"

#include "base/utc_time.h"
#include "engine/local_time.h"

namespace sm::account::test {

// Keys rows by the JSON dumps of their key columns, so a memo {user_id:"u", id:"m"} becomes
// "u"|"m" with the quotes kept; a missing column dumps as null, and tables not listed keep one row
// per user_id.
std::string FakeBackend::identity(const std::string& table, const Json& row) {
  auto col = [&](const char* c) { return row.contains(c) ? row[c].dump() : "null"; };
  if (table == "memos" || table == "memo_tombstones") return col("user_id") + "|" + col("id");
  if (table == "day_tallies") return col("user_id") + "|" + col("day") + "|" + col("buddy");
  if (table == "day_summary") return col("user_id") + "|" + col("day");
  return col("user_id");
}

// Every filter must hold and the column must be a string; eq and gte compare strings, so gte is
// lexicographic, and any other op adds no constraint.
bool FakeBackend::matches(const Json& row, const std::vector<Filter>& filters) {
  for (const auto& f : filters) {
    if (!row.contains(f.column) || !row[f.column].is_string()) return false;
    const std::string v = row[f.column].get<std::string>();
    if (f.op == "eq" && v != f.values.at(0)) return false;
    if (f.op == "gte" && v < f.values.at(0)) return false;
    if (f.op == "in" && std::find(f.values.begin(), f.values.end(), v) == f.values.end())
      return false;
  }
  return true;
}

void FakeBackend::answer(std::function<ApiResult()> effect, ApiCallback done,
                         const std::string& table) {
  // The checks run in this order, so a failing table wins over down and down wins over holding;
  // every outcome is posted with zero delay.
  if (failing.count(table)) {
    loop_.after(0, [done] { done({400, nullptr, "new row violates a check constraint"}); });
    return;
  }
  if (down) {
    loop_.after(0, [done] { done({0, nullptr, "Could not connect to server"}); });
    return;
  }
  if (holding) {
    held_.emplace_back(std::move(effect), std::move(done));
    return;
  }
  // The effect is applied but the caller hears a connection reset, so the write lands while
  // seeming lost.
  if (losingAnswers) {
    effect();
    loop_.after(0, [done] { done({0, nullptr, "Connection reset by peer"}); });
    return;
  }
  loop_.after(0, [effect, done] { done(effect()); });
}

void FakeBackend::release() {
  // held_ is moved out and then cleared, since a moved-from vector is not guaranteed to be empty.
  auto all = std::move(held_);
  held_.clear();
  for (auto& [effect, callback] : all) {
    // A named copy: lambdas cannot capture a structured binding before clang 16.
    ApiCallback done = std::move(callback);
    // If the backend went down while requests were held, their effects are dropped and each caller
    // hears a reset.
    if (down) {
      loop_.after(0, [done] { done({0, nullptr, "Connection reset"}); });
      continue;
    }
    ApiResult r = effect();
    loop_.after(0, [done, r] { done(r); });
  }
}

void FakeBackend::select(const std::string& table, const std::string& columns,
                         const std::vector<Filter>& filters, ApiCallback done) {
  Json f = Json::array();
  for (const auto& x : filters) f.push_back({x.column, x.op, x.values});
  requests.push_back({"select", table, {{"columns", columns}, {"filters", f}}});
  // The effect reads the tables when it runs, which for a held select is at release rather than at
  // the call.
  answer(
      [this, table, columns, filters] {
        if (garbled.count(table)) return ApiResult{200, nullptr, ""};
        Json out = Json::array();
        for (const auto& [id, row] : tables_[table]) {
          if (!matches(row, filters)) continue;
          if (columns == "*") {
            out.push_back(row);
            continue;
          }
          // Splits columns at commas without trimming: for "id,day" the first pass takes 0..2
          // "id", the second takes "day" up to the end, and start 7 ends the loop; a column the
          // row lacks comes back null.
          Json picked = Json::object();
          std::size_t start = 0;
          while (start <= columns.size()) {
            auto end = columns.find(',', start);
            if (end == std::string::npos) end = columns.size();
            std::string c = columns.substr(start, end - start);
            picked[c] = row.contains(c) ? row[c] : Json(nullptr);
            start = end + 1;
          }
          out.push_back(picked);
        }
        return ApiResult{200, out, ""};
      },
      std::move(done));
}

void FakeBackend::upsert(const std::string& table, const Json& rows, ApiCallback done) {
  requests.push_back({"upsert", table, rows});
  answer(
      [this, table, rows] {
        Json list = rows.is_array() ? rows : Json::array({rows});
        // Every row is checked against refuses before any is written, so a refused batch leaves
        // the tables unchanged.
        if (refuses)
          for (const auto& r : list)
            if (refuses(table, r))
              return ApiResult{400, nullptr,
                               "new row for relation \"" + table + "\" violates check constraint"};
        for (auto r : list) {
          stamp(table, r);
          put(table, r);
          if (table == "memos") tables_["memo_tombstones"].erase(identity(table, r));
        }
        return ApiResult{201, nullptr, ""};
      },
      std::move(done), table);
}

void FakeBackend::remove(const std::string& table, const std::vector<Filter>& filters,
                         ApiCallback done) {
  Json f = Json::array();
  for (const auto& x : filters) f.push_back({x.column, x.op, x.values});
  requests.push_back({"remove", table, f});
  answer(
      [this, table, filters] {
        auto& t = tables_[table];
        for (auto it = t.begin(); it != t.end();) {
          if (!matches(it->second, filters)) {
            ++it;
            continue;
          }
          // Deleting a memo leaves a tombstone under the same identity with the deletion time.
          if (table == "memos")
            put("memo_tombstones", {{"user_id", it->second["user_id"]},
                                    {"id", it->second["id"]},
                                    {"deleted_at", now()}});
          ++version_;
          it = t.erase(it);
        }
        return ApiResult{204, nullptr, ""};
      },
      std::move(done), table);
}

void FakeBackend::rpc(const std::string& name, const Json& args, ApiCallback done) {
  requests.push_back({"rpc", name, args});
  answer(
      [this, name, args] {
        // The plan is recorded and the call still answers 204, like any name not handled below.
        if (name == "set_reminders") lastPlan = args["p_items"];
        if (name == "sync_mark") return ApiResult{200, {{"version", version_}, {"now", now()}}, ""};
        if (name == "add_tallies") return ApiResult{200, addTallies(args["p_pushes"]), ""};
        return ApiResult{204, nullptr, ""};
      },
      std::move(done), name);
}

std::vector<Request> FakeBackend::writes() const {
  std::vector<Request> out;
  for (const auto& r : requests)
    if (r.kind == "upsert" || r.kind == "remove") out.push_back(r);
  return out;
}

std::vector<Json> FakeBackend::rows(const std::string& table) const {
  std::vector<Json> out;
  auto it = tables_.find(table);
  if (it != tables_.end())
    for (const auto& [id, row] : it->second) out.push_back(row);
  return out;
}

// A function knows its caller from the token; here, from the rows there are.
std::string FakeBackend::caller() const {
  // Returns the user_id of the first row that has a string one, in the map's order of tables and
  // keys, or callerId when there is none.
  for (const auto& [name, table] : tables_)
    for (const auto& [k, row] : table)
      if (member(row, "user_id").is_string()) return row["user_id"].get<std::string>();
  return callerId;
}

std::string FakeBackend::now() const {
  return clock_ ? isoUtc(clock_->now() + skew) : "2024-01-01T00:00:00.000Z";
}

void FakeBackend::stamp(const std::string& table, Json& row) const {
  // Only settings, memos and streaks get updated_at, and only when a clock is set.
  if (!clock_ || (table != "settings" && table != "memos" && table != "streaks")) return;
  const std::string at = now();
  row["updated_at"] = at;
  if (table != "settings") return;
  // Which members changed, each buddy and part of the working hours apart.
  auto it = tables_.find(table);
  const Json* old = nullptr;
  if (it != tables_.end()) {
    auto r = it->second.find(identity(table, row));
    if (r != it->second.end()) old = &r->second;
  }
  // Starting from the stored marks keeps the older times of members this write leaves alone.
  Json marks = old ? member(*old, "changed_at") : Json::object();
  if (!marks.is_object()) marks = Json::object();
  auto was = [&](const std::string& m) { return old ? member(*old, m.c_str()) : Json(); };
  for (auto m = row.begin(); m != row.end(); ++m) {
    const std::string name = m.key();
    if (name == "user_id" || name == "updated_at" || name == "timezone" || name == "changed_at")
      continue;
    const Json before = was(name);
    // With no stored row every member is marked; otherwise only those whose value differs.
    if (old && before == m.value()) continue;
    marks[name] = at;
    if (name != "work" && name != "buddies") continue;
    const Json& after = m.value();
    // Keys from both sides are compared so added, removed and changed entries are all marked:
    // stored buddies {a:1,b:2} and new {a:1,c:3} mark buddies, buddies.b and buddies.c.
    for (const Json* side : {&before, &after})
      if (side->is_object())
        for (auto k = side->begin(); k != side->end(); ++k)
          if (member(before, k.key().c_str()) != member(after, k.key().c_str()))
            marks[name + "." + k.key()] = at;
  }
  row["changed_at"] = marks;
}

Json FakeBackend::addTallies(const Json& pushes) {
  std::set<std::string> days;
  for (const auto& p : pushes) {
    const std::string id = p["id"].get<std::string>();
    // A push id seen before adds nothing, but its days still go into the answer, so a replayed
    // push returns the same totals.
    const bool fresh = tallyPushes.insert(id).second;
    for (const auto& r : p["rows"]) {
      days.insert(r["day"].get<std::string>());
      if (!fresh) continue;
      Json row = {{"user_id", caller()}, {"day", r["day"]}, {"buddy", r["buddy"]}};
      auto& t = tables_["day_tallies"];
      // A stored row with the same day and buddy becomes the base whatever its user_id, so counts
      // accumulate: done 2 stored plus done 3 pushed gives 5.
      for (auto& [k, existing] : t)
        if (existing["day"] == r["day"] && existing["buddy"] == r["buddy"]) row = existing;
      row["done"] = member(row, "done").is_number() ? row["done"].get<long long>() : 0;
      row["skipped"] = member(row, "skipped").is_number() ? row["skipped"].get<long long>() : 0;
      row["done"] = row["done"].get<long long>() + r["done"].get<long long>();
      row["skipped"] = row["skipped"].get<long long>() + r["skipped"].get<long long>();
      put("day_tallies", row);
    }
  }
  Json out = Json::array();
  // Answers with every tally row for the days in the pushes, not only the rows this call touched.
  for (const auto& [k, row] : tables_["day_tallies"])
    if (days.count(row["day"].get<std::string>())) out.push_back(row);
  return out;
}

void FakeBackend::put(const std::string& table, const Json& row) {
  ++version_;
  // Members are merged into the stored row, so a member the write omits keeps its old value.
  Json& slot = tables_[table][identity(table, row)];
  if (!slot.is_object()) slot = Json::object();
  for (auto it = row.begin(); it != row.end(); ++it) slot[it.key()] = it.value();
}

}  // namespace sm::account::test
