/*
 * Plays the chime on a worker thread started by the first play() call. play() sets pending_ and
 * wakes the thread, which clears the flag and plays without holding the lock, so any number of
 * requests made during playback fold into one replay. The destructor sets stopping_ and joins.
 */
#include "shell/gtk/pulse_chime.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include "base/log.h"

namespace sm::shell {

PulseChime::PulseChime(std::string appName) : appName_(std::move(appName)) {}

PulseChime::~PulseChime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PulseChime::play() {
  std::lock_guard lock(mutex_);
  pending_ = true;
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_all();
}

void PulseChime::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (stopping_) return;
    pending_ = false;
    lock.unlock();
    const bool played = playOnce();
    lock.lock();
    if (!played && !warned_) {
      warned_ = true;
      logInfo("no sound server answers: pop-ups stay silent");
    }
  }
}

bool PulseChime::playOnce() {
  // The samples are made once, on the worker thread, at the first chime.
  if (samples_.empty()) samples_ = chimeSamples(kChimeSampleRate);
  const pa_sample_spec spec{PA_SAMPLE_S16NE, kChimeSampleRate, 1};
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, appName_.c_str(), PA_STREAM_PLAYBACK, nullptr, "Chime",
                                    &spec, nullptr, nullptr, &error);
  if (stream == nullptr) return false;
  const bool ok = pa_simple_write(stream, samples_.data(), samples_.size() * sizeof(samples_[0]),
                                  &error) == 0 &&
                  pa_simple_drain(stream, &error) == 0;
  if (!ok) logDebug(std::string("chime: ") + pa_strerror(error));
  pa_simple_free(stream);
  // False only when no stream opens; a failed write or drain is logged at debug level and still
  // counts as played, so the one warning in run() means no server answered.
  return true;
}

}  // namespace sm::shell
