#pragma once
// An in-memory account backend for the account and app tests: five tables
// merged on their row identity, the three functions, every request recorded,
// answers delivered through the loop like real network answers. It can be
// taken down, and it can hold answers back to keep a push "in flight".

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "account/rest_api.h"
#include "sim/fake_time.h"

namespace sm::account::test {

struct Request {
  std::string kind;  // "select", "upsert", "remove", "rpc"
  std::string target;
  Json payload;  // rows, filters or arguments
};

class FakeBackend : public RestApi {
 public:
  explicit FakeBackend(sim::FakeLoop& loop) : loop_(loop) {}

  void select(const std::string& table, const std::string& columns,
              const std::vector<Filter>& filters, ApiCallback done) override;
  void upsert(const std::string& table, const Json& rows, ApiCallback done) override;
  void remove(const std::string& table, const std::vector<Filter>& filters,
              ApiCallback done) override;
  void rpc(const std::string& name, const Json& args, ApiCallback done) override;

  // Every request fails as an unreachable server's would.
  bool down = false;
  // Writes to these tables fail; the others land.
  std::set<std::string> failing;
  // Requests wait until release(); their effect happens then.
  bool holding = false;
  void release();
  std::size_t held() const { return held_.size(); }

  std::vector<Request> requests;
  // Writes only (upserts and deletes), the ones a push makes.
  std::vector<Request> writes() const;
  void clearLog() { requests.clear(); }

  // Rows of a table, in identity order.
  std::vector<Json> rows(const std::string& table) const;
  // Direct changes, as another device's push would make them.
  void put(const std::string& table, const Json& row);
  Json lastPlan;

 private:
  void answer(std::function<ApiResult()> effect, ApiCallback done, const std::string& table = "");
  static std::string identity(const std::string& table, const Json& row);
  static bool matches(const Json& row, const std::vector<Filter>& filters);

  sim::FakeLoop& loop_;
  std::map<std::string, std::map<std::string, Json>> tables_;
  std::deque<std::pair<std::function<ApiResult()>, ApiCallback>> held_;
};

}  // namespace sm::account::test
