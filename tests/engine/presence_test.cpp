/*
 * Checks that the break length is rounded and clamped like the other minute fields, and that auto
 * settings survive a JSON round trip while unreadable records, or fields of the wrong type, fall
 * back to the defaults.
 */
#include "engine/presence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sm {
namespace {

TEST(BreakMins, NormalisedLikeTheOtherMinuteFields) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Non-finite input gives the default 5, anything under 1 gives 1, halves round up (2.5 to 3) and
  // the top is 60.
  const struct {
    double in;
    int out;
  } cases[] = {{nan, 5}, {INFINITY, 5}, {0, 1},   {-3, 1},    {0.4, 1},
               {2.5, 3}, {7.49, 7},     {60, 60}, {60.5, 60}, {600, 60}};
  for (const auto& c : cases) EXPECT_EQ(clampBreakMins(c.in), c.out) << c.in;
}

TEST(AutoSettingsRecord, KeepsWhatItCanReadAndDefaultsTheRest) {
  AutoSettings saved{false, false, 12};
  AutoSettings back = autoSettingsFromJson(autoSettingsToJson(saved));
  EXPECT_FALSE(back.away);
  EXPECT_FALSE(back.busy);
  EXPECT_EQ(back.breakMins, 12);

  for (const char* garbage : {"", "not json", "[]", "null", R"({"away": "no", "busy": 0})"}) {
    AutoSettings a = autoSettingsFromJson(garbage);
    EXPECT_TRUE(a.away) << garbage;
    EXPECT_TRUE(a.busy) << garbage;
    EXPECT_EQ(a.breakMins, 5) << garbage;
  }
  EXPECT_EQ(autoSettingsFromJson(R"({"breakMins": 99})").breakMins, 60);
  EXPECT_EQ(autoSettingsFromJson(R"({"breakMins": "7"})").breakMins, 5);
}

}  // namespace
}  // namespace sm
