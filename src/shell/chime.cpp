#include "shell/chime.h"

#include <algorithm>
#include <cmath>

namespace sm::shell {
namespace {

struct Note {
  double hz;
  double start;  // seconds from the chime's start
};

constexpr Note kNotes[] = {{784, 0.0}, {988, 0.14}, {1319, 0.28}};
constexpr double kPeak = 0.18;     // each note's loudest, of full scale
constexpr double kAttack = 0.02;   // linear rise to the peak
constexpr double kDecayEnd = 0.5;  // exponential fall to kFloor by then
constexpr double kFloor = 0.001;
constexpr double kNoteLength = 0.55;

double envelope(double t) {
  if (t < 0 || t >= kNoteLength) return 0;
  if (t < kAttack) return kPeak * t / kAttack;
  if (t >= kDecayEnd) return kFloor;
  return kPeak * std::pow(kFloor / kPeak, (t - kAttack) / (kDecayEnd - kAttack));
}

}  // namespace

std::vector<std::int16_t> chimeSamples(int sampleRate) {
  const double length = kNotes[std::size(kNotes) - 1].start + kNoteLength;
  std::vector<std::int16_t> out(static_cast<std::size_t>(std::ceil(length * sampleRate)));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    double v = 0;
    for (const Note& n : kNotes)
      v += envelope(t - n.start) * std::sin(2 * M_PI * n.hz * (t - n.start));
    out[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
  }
  return out;
}

}  // namespace sm::shell
