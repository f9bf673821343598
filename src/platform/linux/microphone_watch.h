#pragma once
// Whether another program records from a microphone: a source output of the
// PulseAudio server (or PipeWire's Pulse server) that does not record a
// monitor and is not ours. No server means no call.

#include <functional>
#include <memory>

namespace sm::platform::linux_host {

class MicrophoneWatch {
 public:
  static std::unique_ptr<MicrophoneWatch> start(std::function<void(bool recording)> changed);
  virtual ~MicrophoneWatch() = default;
};

}  // namespace sm::platform::linux_host
