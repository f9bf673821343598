#pragma once
// Plays the chime through the sound server's Pulse interface (PulseAudio, or
// PipeWire's Pulse server) on a thread of its own. Without a sound server the
// chime is silently left out, with one log line.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/chime.h"

namespace sm::shell {

class PulseChime : public Chime {
 public:
  explicit PulseChime(std::string appName);
  ~PulseChime() override;
  PulseChime(const PulseChime&) = delete;
  PulseChime& operator=(const PulseChime&) = delete;

  // A chime asked for while one plays follows it once.
  void play() override;

 private:
  void run();
  bool playOnce();

  std::string appName_;
  std::vector<std::int16_t> samples_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stopping_ = false;
  bool warned_ = false;
  std::thread thread_;  // started with the first chime
};

}  // namespace sm::shell
