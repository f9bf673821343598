#pragma once
// Runs several backend calls at once and reports all their results, in the
// order the calls were given, when the last one has answered.

#include <functional>
#include <memory>
#include <vector>

#include "account/rest_api.h"

namespace sm::account {

using Call = std::function<void(ApiCallback)>;

inline void gatherAll(std::vector<Call> calls, std::function<void(std::vector<ApiResult>)> done) {
  if (calls.empty()) {
    done({});
    return;
  }
  struct State {
    std::vector<ApiResult> results;
    std::size_t left;
    std::function<void(std::vector<ApiResult>)> done;
  };
  auto st = std::make_shared<State>(
      State{std::vector<ApiResult>(calls.size()), calls.size(), std::move(done)});
  for (std::size_t i = 0; i < calls.size(); ++i)
    calls[i]([st, i](ApiResult r) {
      st->results[i] = std::move(r);
      if (--st->left == 0) st->done(std::move(st->results));
    });
}

// The first failure among results, in their order; empty when all succeeded.
inline std::string firstError(const std::vector<ApiResult>& results) {
  for (const auto& r : results)
    if (!r.ok()) return r.error;
  return "";
}

}  // namespace sm::account
