// The compact window's size and place, in logical and physical pixels.

#include "shell/geometry.h"

#include <gtest/gtest.h>

namespace sm::shell {
namespace {

TEST(CompactGeometry, SizeIsTheCardPlusItsMarginsUpTo760) {
  const struct {
    double card;
    Size want;
  } cases[] = {
      {400, {372, 420}}, {400.2, {372, 421}},  // a fraction of a pixel is never clipped
      {740, {372, 760}}, {741, {372, 760}},   {2000, {372, 760}},
  };
  for (const auto& c : cases) EXPECT_EQ(compactSize(c.card), c.want) << c.card;
}

TEST(CompactGeometry, PositionIsFromTheWorkAreasTopRightScaledAndRounded) {
  const struct {
    const char* name;
    MonitorInfo monitor;
    Point want;
  } cases[] = {
      {"scale 1", {1.0, {0, 0, 1920, 1080}}, {1920 - 388, 16}},
      {"retina, 2880 wide from 0", {2.0, {0, 0, 2880, 1750}}, {2104, 32}},
      {"menu bar above the work area", {2.0, {0, 50, 2880, 1700}}, {2104, 82}},
      {"second monitor to the right", {1.0, {1920, 0, 1280, 1024}}, {1920 + 1280 - 388, 16}},
      {"fractional scale rounds", {1.25, {0, 0, 2400, 1350}}, {2400 - 485, 20}},
  };
  for (const auto& c : cases) EXPECT_EQ(compactPosition(c.monitor), c.want) << c.name;
}

}  // namespace
}  // namespace sm::shell
