#pragma once
// The REST calls the account store and the uploader make, as an interface so
// that the store's algorithms can run against an in-memory backend in tests.

#include <functional>
#include <string>
#include <vector>

#include "engine/state.h"

namespace sm::account {

// The outcome of one backend call, delivered on the main thread.
struct ApiResult {
  long status = 0;    // HTTP status; 0 when no answer arrived
  Json body;          // the parsed answer, or null
  std::string error;  // empty on success: the service's message or why no answer came
  bool ok() const { return error.empty(); }
};
using ApiCallback = std::function<void(ApiResult)>;

// One PostgREST filter: `column=op.value` (eq, gte) or `column=in.(a,b)`.
struct Filter {
  std::string column;
  std::string op;
  std::vector<std::string> values;
};

class RestApi {
 public:
  virtual ~RestApi() = default;
  // GET rows of `table` in the app's schema.
  virtual void select(const std::string& table, const std::string& columns,
                      const std::vector<Filter>& filters, ApiCallback done) = 0;
  // POST one row or an array of rows, merging on each row's identity.
  virtual void upsert(const std::string& table, const Json& rows, ApiCallback done) = 0;
  virtual void remove(const std::string& table, const std::vector<Filter>& filters,
                      ApiCallback done) = 0;
  // POST /rpc/{name} with named arguments.
  virtual void rpc(const std::string& name, const Json& args, ApiCallback done) = 0;
};

}  // namespace sm::account
