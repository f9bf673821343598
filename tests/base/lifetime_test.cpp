/*
 * Checks that a Lifetime's wrapped callbacks run, and its tokens test true, only while it has not
 * been ended, renewed or destroyed; each case uses a fresh Lifetime, wraps a callback and takes a
 * token first, then applies its action.
 */
#include "base/lifetime.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace sm {
namespace {

// A callback handed out before something happens to its owner.
TEST(Lifetime, CallbacksHandedOutEarlierRunOnlyWhileTheirLifeLasts) {
  struct Case {
    const char* what;
    // Takes the owning pointer by reference so the last case can destroy the Lifetime while the
    // wrapped callback and token outlive it.
    std::function<void(std::unique_ptr<Lifetime>&)> then;
    bool runs;
  };
  const Case cases[] = {
      {.what = "owner still there", .then = [](auto&) {}, .runs = true},
      {.what = "ended early", .then = [](auto& l) { l->end(); }, .runs = false},
      {.what = "renewed", .then = [](auto& l) { l->renew(); }, .runs = false},
      {.what = "owner gone", .then = [](auto& l) { l.reset(); }, .runs = false},
  };
  for (const auto& c : cases) {
    auto life = std::make_unique<Lifetime>();
    std::string got;
    auto wrapped =
        life->wrap([&got](const std::string& text, int n) { got = text + std::to_string(n); });
    auto token = life->token();
    c.then(life);
    wrapped("answer", 1);
    EXPECT_EQ(got, c.runs ? "answer1" : "") << c.what;
    EXPECT_EQ(static_cast<bool>(token), c.runs) << c.what;
  }
}

TEST(Lifetime, ARenewedLifeHandsOutLiveTokensAgain) {
  Lifetime life;
  auto before = life.token();
  life.renew();
  auto after = life.token();
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace sm
