#pragma once
// An in-memory account backend for the account and app tests: the tables
// merged on their row identity, the functions, every request recorded,
// answers delivered through the loop like real network answers. Given a
// clock it stamps changes as the database does (its own time, which may be
// set apart from the devices' by `skew`): updated_at, the settings members'
// changed_at, memo tombstones, and the account's change number. It can be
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
  explicit FakeBackend(sim::FakeLoop& loop, const Clock* clock = nullptr)
      : loop_(loop), clock_(clock) {}

  void select(const std::string& table, const std::string& columns,
              const std::vector<Filter>& filters, ApiCallback done) override;
  void upsert(const std::string& table, const Json& rows, ApiCallback done) override;
  void remove(const std::string& table, const std::vector<Filter>& filters,
              ApiCallback done) override;
  void rpc(const std::string& name, const Json& args, ApiCallback done) override;

  // Every request fails as an unreachable server's would.
  bool down = false;
  // Writes to these tables (or calls of these functions) fail; the others
  // land.
  std::set<std::string> failing;
  // Upserts holding a row this says no to are refused whole (400), as a
  // check constraint or a row limit would.
  std::function<bool(const std::string& table, const Json& row)> refuses;
  // The database's clock minus the devices'.
  Millis skew = 0;
  // Tally pushes added, by id.
  std::set<std::string> tallyPushes;
  long long version() const { return version_; }
  // Who calls the functions before any row says so.
  std::string callerId;
  // Reads of these tables answer 200 with something that is not JSON.
  std::set<std::string> garbled;
  // Requests take effect but their answers are lost on the way back.
  bool losingAnswers = false;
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

  std::string now() const;
  std::string caller() const;
  void stamp(const std::string& table, Json& row) const;
  Json addTallies(const Json& pushes);

  sim::FakeLoop& loop_;
  const Clock* clock_;
  long long version_ = 0;
  std::map<std::string, std::map<std::string, Json>> tables_;
  std::deque<std::pair<std::function<ApiResult()>, ApiCallback>> held_;
};

}  // namespace sm::account::test
