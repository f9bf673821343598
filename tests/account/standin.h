#pragma once
// What the tests against the local stand-in share: where it runs, fresh
// addresses, sign-in by the code in its development outbox, and the account
// compared with a device copy.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <istream>
#include <optional>
#include <random>
#include <string>

#include "account/auth_session.h"
#include "account/backend_client.h"
#include "account/device_store.h"
#include "account/http.h"
#include "account/snapshot.h"
#include "engine/local_time.h"
#include "pump_loop.h"

namespace sm::account::test {

struct Standin {
  std::string url, key;
};

// SHELF_MATES_BACKEND_URL=… and SHELF_MATES_PUBLISHABLE_KEY=… lines, as
// `standin start` prints them.
inline Standin parseStandin(std::istream& in) {
  Standin s;
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (line.substr(0, eq) == "SHELF_MATES_BACKEND_URL") s.url = line.substr(eq + 1);
    if (line.substr(0, eq) == "SHELF_MATES_PUBLISHABLE_KEY") s.key = line.substr(eq + 1);
  }
  return s;
}

// The stand-in the ctest fixture started for these tests, if any.
inline std::optional<Standin> sharedStandin() {
  const char* file = std::getenv("SHELF_MATES_STANDIN_ENV");
  if (!file) return std::nullopt;
  std::ifstream in(file);
  Standin s = parseStandin(in);
  if (s.url.empty() || s.key.empty()) return std::nullopt;
  return s;
}

inline int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// The stand-in keeps its users between runs.
inline std::string uniqueEmail(const char* who) {
  std::random_device rd;
  return std::string(who) + "-" + std::to_string(rd()) + "@example.com";
}

// The code last mailed to the address; empty if none came.
inline std::string outboxCode(const Standin& standin, const std::string& email,
                              HttpTransport& transport, PumpLoop& pump) {
  std::optional<HttpResponse> got;
  transport.send({"GET", standin.url + "/__dev/outbox?email=" + percentEncode(email), {}, ""},
                 [&](HttpResponse r) { got = r; });
  EXPECT_TRUE(pump.runUntil([&] { return got.has_value(); }));
  Json j = Json::parse(got ? got->body : "", nullptr, false);
  return j.is_object() && j["code"].is_string() ? j["code"].get<std::string>() : "";
}

// Signs in by e-mailed code, as a person would; the user id.
inline std::string signInByCode(AuthSession& session, const Standin& standin,
                                const std::string& email, HttpTransport& transport,
                                PumpLoop& pump) {
  std::optional<std::string> error;
  session.sendCode(email, [&](std::string e) { error = e; });
  EXPECT_TRUE(pump.runUntil([&] { return error.has_value(); }));
  EXPECT_EQ(error.value_or("timeout"), "");
  std::string code = outboxCode(standin, email, transport, pump);
  EXPECT_GE(code.size(), 6u);
  error.reset();
  session.verifyCode(email, code, [&](std::string e) { error = e; });
  EXPECT_TRUE(pump.runUntil([&] { return error.has_value(); }));
  EXPECT_EQ(error.value_or("timeout"), "");
  return session.session() ? session.session()->userId() : "";
}

inline Json deviceCopy(DeviceStore& device, const std::string& uid) {
  auto text = device.user(uid).get(deviceCopyKey(uid));
  return text ? Json::parse(*text) : Json();
}

// The synced part of the account, as read into rows, equals the copy's.
inline void expectAccountEquals(const AccountRows& rows, const Json& copy, Millis now) {
  Json account = copy;
  Json fromAccount = fromRows(rows, dayKey(localDate(now)));
  for (auto it = fromAccount.begin(); it != fromAccount.end(); ++it) account[it.key()] = it.value();
  // The account keeps every counted buddy of a day; a missing one is 0, 0.
  auto wholeDays = [](Json state) {
    for (auto& [day, record] : state["days"].items())
      for (const char* buddy : {"stretch", "water", "eyes", "posture"})
        if (!record.contains(buddy)) record[buddy] = {0, 0};
    return canonicalText(toSnapshot(state));
  };
  EXPECT_EQ(wholeDays(account), wholeDays(copy));
}

}  // namespace sm::account::test
