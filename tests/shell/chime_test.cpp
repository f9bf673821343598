// The chime made in memory: three notes at their places, loud enough to
// hear, never clipped.

#include "shell/chime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sm::shell {
namespace {

int peakBetween(const std::vector<std::int16_t>& s, double from, double to, int rate) {
  int peak = 0;
  for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate); ++i)
    peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  return peak;
}

TEST(ChimeTest, ThreeNotesWithinFullScaleEndingInSilence) {
  for (int rate : {44100, 48000}) {
    const auto s = chimeSamples(rate);
    ASSERT_EQ(s.size(), static_cast<std::size_t>(std::ceil(0.83 * rate))) << rate;
    EXPECT_EQ(s.front(), 0);
    // Each note rises to about 0.18 of full scale; overlapping tails add a
    // little, far from clipping.
    const int peak = peakBetween(s, 0, 0.83, rate);
    EXPECT_GT(peak, 0.17 * 32767) << rate;
    EXPECT_LT(peak, 0.3 * 32767) << rate;
    // A note starts at 0, 0.14 and 0.28 s: each onset lifts the level.
    for (double onset : {0.14, 0.28})
      EXPECT_GT(peakBetween(s, onset + 0.015, onset + 0.03, rate),
                2 * peakBetween(s, onset - 0.015, onset, rate))
          << rate << " at " << onset;
    // The last note has died away by the end.
    EXPECT_LT(peakBetween(s, 0.80, 0.83, rate), 0.002 * 32767) << rate;
  }
}

TEST(ChimeTest, FirstNoteIsG5) {
  const int rate = 48000;
  const auto s = chimeSamples(rate);
  // Upward zero crossings over the first note alone (before the second).
  int crossings = 0;
  for (std::size_t i = static_cast<std::size_t>(0.03 * rate); i < 0.13 * rate; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) ++crossings;
  EXPECT_NEAR(crossings / 0.1, 784, 15);
}

}  // namespace
}  // namespace sm::shell
