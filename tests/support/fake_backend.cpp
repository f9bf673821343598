#include "fake_backend.h"

namespace sm::account::test {

std::string FakeBackend::identity(const std::string& table, const Json& row) {
  auto col = [&](const char* c) { return row.contains(c) ? row[c].dump() : "null"; };
  if (table == "memos") return col("user_id") + "|" + col("id");
  if (table == "day_tallies") return col("user_id") + "|" + col("day") + "|" + col("buddy");
  if (table == "day_summary") return col("user_id") + "|" + col("day");
  return col("user_id");
}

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
  loop_.after(0, [effect, done] { done(effect()); });
}

void FakeBackend::release() {
  auto all = std::move(held_);
  held_.clear();
  for (auto& [effect, callback] : all) {
    // A named copy: lambdas cannot capture a structured binding before clang 16.
    ApiCallback done = std::move(callback);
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
  answer(
      [this, table, columns, filters] {
        Json out = Json::array();
        for (const auto& [id, row] : tables_[table]) {
          if (!matches(row, filters)) continue;
          if (columns == "*") {
            out.push_back(row);
            continue;
          }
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
        for (const auto& r : list) put(table, r);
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
        for (auto it = t.begin(); it != t.end();)
          it = matches(it->second, filters) ? t.erase(it) : std::next(it);
        return ApiResult{204, nullptr, ""};
      },
      std::move(done), table);
}

void FakeBackend::rpc(const std::string& name, const Json& args, ApiCallback done) {
  requests.push_back({"rpc", name, args});
  answer(
      [this, name, args] {
        if (name == "set_reminders") lastPlan = args["p_items"];
        return ApiResult{204, nullptr, ""};
      },
      std::move(done));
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

void FakeBackend::put(const std::string& table, const Json& row) {
  Json& slot = tables_[table][identity(table, row)];
  if (!slot.is_object()) slot = Json::object();
  for (auto it = row.begin(); it != row.end(); ++it) slot[it.key()] = it.value();
}

}  // namespace sm::account::test
