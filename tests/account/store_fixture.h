#pragma once
// A store wired to the in-memory backend, a fake clock and loop, and a device
// store in a temporary directory; Berlin time, Tuesday 5 March 2024, 10:00.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "account/account_store.h"
#include "account/device_store.h"
#include "account_support.h"
#include "engine/local_time.h"
#include "fake_backend.h"

namespace sm::account::test {

class StoreTest : public ::testing::Test {
 protected:
  ScopedTz tz{"Europe/Berlin"};
  sim::FakeClock clock{atLocal({2024, 3, 5}, 10, 0)};
  sim::FakeLoop loop{clock};
  FakeBackend backend{loop, &clock};
  TempDir dir;
  DeviceStore device{dir.path()};
  RecordingLogger log;
  std::vector<std::string> questions;
  std::function<void(bool)> answerQuestion;  // the last question's answer
  std::unique_ptr<AccountStore> store;
  int accountMoves = 0;                 // times the store asked for a start with the account
  std::function<double()> retrySpread;  // unset: random

  AccountStore& make(const std::string& user = kUserA) {
    store.reset();
    AccountStoreDeps deps{backend,
                          device.user(user),
                          device.machine(),
                          clock,
                          loop,
                          log,
                          [this](const std::string& q, std::function<void(bool)> answer) {
                            questions.push_back(q);
                            answerQuestion = std::move(answer);
                          },
                          "Europe/Berlin",
                          kStartGrace,
                          [this] { ++accountMoves; }};
    deps.retrySpread = retrySpread;
    store = std::make_unique<AccountStore>(user, std::move(deps));
    return *store;
  }

  void settle() { loop.advance(0); }

  // Runs start to its end; nullopt while it waits for an answer.
  std::optional<StartResult> start() {
    std::optional<StartResult> out;
    store->start([&out](StartResult r) { out = std::move(r); });
    settle();
    return out;
  }

  // Started and past the first save's push, as a running engine would be.
  AppState started(const std::string& user = kUserA) {
    make(user);
    auto r = start();
    EXPECT_TRUE(r && r->ok);
    AppState s = normaliseState(r->state, clock.now());
    store->save(s);
    loop.advance(kPushDelay);
    settle();
    backend.clearLog();
    return s;
  }

  std::optional<Json> deviceCopy(const std::string& user = kUserA) {
    auto text = device.user(user).get(deviceCopyKey(user));
    if (!text) return std::nullopt;
    return Json::parse(*text);
  }

  void putCopy(const Json& record, const std::string& user = kUserA) {
    device.user(user).put(deviceCopyKey(user), record.dump());
  }

  std::string today() const { return dayKey(localDate(clock.now())); }
  std::string todayIso() const { return isoDate(localDate(clock.now())); }
};

}  // namespace sm::account::test
