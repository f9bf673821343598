#pragma once
// The pop-up chime: three rising notes, made in memory and played by the
// host itself, so no media player shows on the desktop and a pop-up chimes
// even while the window process is gone.

#include <cstdint>
#include <vector>

namespace sm::shell {

inline constexpr int kChimeSampleRate = 48000;

// Mono signed 16-bit samples of the whole chime at `sampleRate`.
std::vector<std::int16_t> chimeSamples(int sampleRate = kChimeSampleRate);

class Chime {
 public:
  virtual ~Chime() = default;
  // Starts the chime and returns at once; never blocks the caller.
  virtual void play() = 0;
};

}  // namespace sm::shell
