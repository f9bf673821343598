// What the gateway reads off the wire before any handler runs: JSON nesting,
// header lines, and the per-client counting behind its rate limits.

#include <gtest/gtest.h>

#include <string>

#include "gateway/config.h"
#include "gateway/http_server.h"
#include "gateway/json_body.h"
#include "gateway/rate_limit.h"

namespace sm::gateway {
namespace {

std::string nested(int depth, char open, char close) {
  return std::string(static_cast<std::size_t>(depth), open) +
         std::string(static_cast<std::size_t>(depth), close);
}

TEST(JsonBody, NestingIsBoundedWithoutRecursion) {
  struct Case {
    const char* what;
    std::string text;
    bool parses;
  } cases[] = {
      {.what = "settings as the app sends them",
       .text =
           R"({"work":{"on":true,"days":[1,2,3,4,5],"end":"17:30"},"buddies":{"clock":{"days":[1]}}})",
       .parses = true},
      {.what = "arrays at the limit", .text = nested(kMaxJsonDepth, '[', ']'), .parses = true},
      {.what = "arrays one past the limit",
       .text = nested(kMaxJsonDepth + 1, '[', ']'),
       .parses = false},
      {.what = "80,000 levels of arrays", .text = nested(80000, '[', ']'), .parses = false},
      {.what = "80,000 levels of objects",
       .text =
           [] {
             std::string s;
             for (int i = 0; i < 80000; ++i) s += "{\"a\":";
             return s + "1" + std::string(80000, '}');
           }(),
       .parses = false},
      {.what = "brackets inside a string do not count",
       .text = "{\"t\":\"" + nested(100, '[', ']') + "\"}",
       .parses = true},
      {.what = "an escaped quote does not end the string",
       .text = "{\"t\":\"\\\"" + std::string(100, '[') + "\"}",
       .parses = true},
      {.what = "not JSON", .text = "{\"a\":", .parses = false},
  };
  for (const auto& c : cases) {
    auto parsed = parseJsonBody(c.text);
    EXPECT_EQ(parsed.has_value(), c.parses) << c.what;
  }
}

TEST(RequestHead, ControlBytesInsideAHeaderLineAreRefused) {
  struct Case {
    const char* what;
    std::string head;
    bool accepted;
  } cases[] = {
      {.what = "plain",
       .head = "GET /x HTTP/1.1\r\nHost: a\r\nAccess-Control-Request-Headers: apikey",
       .accepted = true},
      {.what = "tab in a value", .head = "GET /x HTTP/1.1\r\nX-A: a\tb", .accepted = true},
      {.what = "bare line feed",
       .head = "OPTIONS /x HTTP/1.1\r\nAccess-Control-Request-Headers: apikey\nSet-Cookie: a=b",
       .accepted = false},
      {.what = "bare carriage return",
       .head = "GET /x HTTP/1.1\r\nX-A: a\rX-B: b",
       .accepted = false},
      {.what = "NUL", .head = std::string("GET /x HTTP/1.1\r\nX-A: a\0b", 26), .accepted = false},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    bool http10 = false;
    EXPECT_EQ(parseRequestHead(c.head, request, http10), c.accepted) << c.what;
  }
}

// What a stand-in allows when its settings file does not say otherwise (the
// test stand-in's file raises the shares; the limits tests set their own).
TEST(Defaults, ThirtyCodeMailsAnHourPerAddressAndSmallMetadata) {
  const Config c;
  EXPECT_EQ(c.codeMailsPerHour, 30);
  EXPECT_EQ(c.signupsPerHour, 30);
  EXPECT_EQ(c.maxUserMetadataBytes, 768);
  EXPECT_EQ(c.maxUserMetadataKeys, 16);
}

TEST(RateLimit, CountsEachClientOverASlidingWindow) {
  RateLimit limit(3, std::chrono::seconds(60));
  const auto t0 = RateLimit::Clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(limit.take("127.0.0.2", t0 + std::chrono::seconds(10 * i))) << i;
  }
  EXPECT_FALSE(limit.take("127.0.0.2", t0 + std::chrono::seconds(59)));
  EXPECT_TRUE(limit.take("127.0.0.3", t0)) << "another client has its own share";
  // Refusals are not counted: once the first event leaves the window, the
  // client has room for one more.
  EXPECT_TRUE(limit.take("127.0.0.2", t0 + std::chrono::seconds(61)));
  EXPECT_FALSE(limit.take("127.0.0.2", t0 + std::chrono::seconds(62)));
}

TEST(ResendClock, AnswersTheWholeSecondsLeftOfTheInterval) {
  ResendClock clock(std::chrono::seconds(60));
  const auto t0 = ResendClock::Clock::time_point{} + std::chrono::hours(1);
  using std::chrono::milliseconds;
  struct Case {
    const char* key;
    milliseconds at;
    int wait;
  } cases[] = {
      {"a@example.test", milliseconds(0), 0},        // starts an interval
      {"a@example.test", milliseconds(1), 60},       // a moment later: the whole minute
      {"a@example.test", milliseconds(59'001), 1},   // part of a second counts as one
      {"b@example.test", milliseconds(30'000), 0},   // another key has its own
      {"a@example.test", milliseconds(60'000), 0},   // the interval is over: a new one
      {"a@example.test", milliseconds(61'000), 59},  // counted from the new one
      {"b@example.test", milliseconds(200'000), 0},  // forgotten, not refused
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clock.secondsToWait(c.key, t0 + c.at), c.wait) << c.key << " at " << c.at.count();
  }
}

}  // namespace
}  // namespace sm::gateway
