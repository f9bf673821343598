/*
 * Reports whether some other program is recording from a microphone, using a PulseAudio context
 * driven by the GLib main loop. Once connected, it subscribes to source and source-output events,
 * and each event triggers a recount. A recount lists the sources to learn which ones are monitors,
 * then the source outputs. Any uncorked output that is not on a monitor and passes `realCapture`
 * counts as recording. Losing the server reports false and reconnects every ten seconds.
 * `changed_` hears only real changes.
 */
#include "platform/linux/microphone_watch.h"

#include <glib.h>
#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace sm::platform::linux_host {
namespace {

// Wait between reconnect attempts after the context fails or ends.
constexpr guint kReconnectMs = 10000;

// Sound settings pages and volume meters listen to the microphone to draw its
// level; nobody is in a call for that.
constexpr const char* kSoundSettings[] = {"org.PulseAudio.pavucontrol",
                                          "org.gnome.VolumeControl",
                                          "org.gnome.Settings",
                                          "org.kde.plasma-pa",
                                          "org.kde.kmixd",
                                          "org.pulseaudio.pavucontrol-qt",
                                          "org.mate.VolumeControl",
                                          "org.xfce.pulseaudio-plugin"};
// Matched against the process binary name, for programs that set no application id.
constexpr const char* kSoundSettingsBinaries[] = {
    "pavucontrol",         "pavucontrol-qt", "gnome-control-center", "systemsettings", "kmix",
    "mate-volume-control", "pasystray"};

// A missing property never matches.
bool oneOf(const char* value, const auto& list) {
  if (!value) return false;
  for (const char* v : list)
    if (std::strcmp(value, v) == 0) return true;
  return false;
}

// A level meter: peak detection (PulseAudio resamples it by "peaks";
// PipeWire marks it a monitor stream), a few values a second.
bool levelMeter(const pa_source_output_info& i) {
  if (i.resample_method && std::strcmp(i.resample_method, "peaks") == 0) return true;
  const char* monitor = pa_proplist_gets(i.proplist, "stream.monitor");
  if (monitor && std::strcmp(monitor, "true") == 0) return true;
  // A capture slower than 1000 Hz, such as a 25 Hz peak meter, is taken for a meter.
  return i.sample_spec.rate < 1000;
}

// What looks like a real capture: not a meter, not the desktop's own sound
// settings, not this program.
bool realCapture(const pa_source_output_info& i) {
  if (levelMeter(i)) return false;
  if (oneOf(pa_proplist_gets(i.proplist, PA_PROP_APPLICATION_ID), kSoundSettings)) return false;
  if (oneOf(pa_proplist_gets(i.proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
            kSoundSettingsBinaries))
    return false;
  const char* pid = pa_proplist_gets(i.proplist, PA_PROP_APPLICATION_PROCESS_ID);
  // A pid that is not a number reads as 0 and never matches ours.
  return !(pid && std::atol(pid) == static_cast<long>(getpid()));
}

class PulseMicrophoneWatch final : public MicrophoneWatch {
 public:
  explicit PulseMicrophoneWatch(std::function<void(bool)> changed)
      : changed_(std::move(changed)), loop_(pa_glib_mainloop_new(nullptr)) {
    connect();
  }

  ~PulseMicrophoneWatch() override {
    // Removes a pending retry first so its timer cannot call `connect` on a destroyed object. The
    // context goes before the loop whose API it uses.
    if (retry_) g_source_remove(retry_);
    dropContext();
    pa_glib_mainloop_free(loop_);
  }

 private:
  void connect() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Shelf Mates");
    ctx_ = pa_context_new_with_proplist(pa_glib_mainloop_get_api(loop_), "Shelf Mates", props);
    pa_proplist_free(props);
    if (!ctx_) return;
    pa_context_set_state_callback(ctx_, &PulseMicrophoneWatch::stateChanged, this);
    // NOFAIL: with no server yet the context waits for one to appear.
    auto flags = static_cast<pa_context_flags_t>(PA_CONTEXT_NOFAIL | PA_CONTEXT_NOAUTOSPAWN);
    // A connect that fails at once is retried like a failed context.
    if (pa_context_connect(ctx_, nullptr, flags, nullptr) < 0) scheduleReconnect();
  }

  void dropContext() {
    if (!ctx_) return;
    // Callbacks are detached first so disconnecting does not call back into `stateChanged` and
    // `scheduleReconnect` again.
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
    ctx_ = nullptr;
    // Lists still running on the old context are ignored by the `ctx_` checks, so no `finish`
    // would ever clear this flag.
    counting_ = false;  // its answers never come
  }

  void scheduleReconnect() {
    dropContext();
    // With no server, nothing can be recording.
    report(false);
    // Only one retry timer is pending at a time.
    if (retry_) return;
    retry_ = g_timeout_add(
        kReconnectMs,
        [](gpointer self) -> gboolean {
          auto* w = static_cast<PulseMicrophoneWatch*>(self);
          // Cleared before connecting so a connect that fails right away can schedule the next
          // retry.
          w->retry_ = 0;
          w->connect();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  static void stateChanged(pa_context* c, void* data) {
    auto* self = static_cast<PulseMicrophoneWatch*>(data);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(c, &PulseMicrophoneWatch::serverEvent, self);
        pa_operation_unref(pa_context_subscribe(
            c,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                                PA_SUBSCRIPTION_MASK_SOURCE),
            nullptr, nullptr));
        // Counts once at connection, since subscription events report only later changes.
        self->refresh();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        self->scheduleReconnect();
        break;
      default:
        break;
    }
  }

  // Every event of either kind triggers a full recount; the event details are not used.
  static void serverEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* data) {
    static_cast<PulseMicrophoneWatch*>(data)->refresh();
  }

  // One count at a time: the sources first (to know the monitors), then the
  // source outputs. Events meanwhile ask for one more round.
  void refresh() {
    // A count is already running, so its end starts one more round.
    if (counting_) {
      again_ = true;
      return;
    }
    counting_ = true;
    again_ = false;
    monitors_.clear();
    recording_ = false;
    pa_operation_unref(
        pa_context_get_source_info_list(ctx_, &PulseMicrophoneWatch::sourceInfo, this));
  }

  static void sourceInfo(pa_context* c, const pa_source_info* i, int eol, void* data) {
    auto* self = static_cast<PulseMicrophoneWatch*>(data);
    // Answers from a dropped context are ignored.
    if (c != self->ctx_) return;
    // A failed list ends the round with nothing recording, since `recording_` was reset at the
    // start.
    if (eol < 0) return self->finish();
    if (eol > 0) {
      pa_operation_unref(
          pa_context_get_source_output_info_list(c, &PulseMicrophoneWatch::outputInfo, self));
      return;
    }
    // Outputs attached to these sources only record what is being played.
    if (i->monitor_of_sink != PA_INVALID_INDEX) self->monitors_.insert(i->index);
  }

  static void outputInfo(pa_context* c, const pa_source_output_info* i, int eol, void* data) {
    auto* self = static_cast<PulseMicrophoneWatch*>(data);
    if (c != self->ctx_) return;
    if (eol != 0) return self->finish();
    // A corked (paused) output counts as not recording.
    if (i->corked || self->monitors_.count(i->source) || !realCapture(*i)) return;
    self->recording_ = true;
  }

  void finish() {
    counting_ = false;
    report(recording_);
    // Events that arrived during the count get one fresh round, no matter how many came.
    if (again_) refresh();
  }

  void report(bool on) {
    // `reported_` starts false, so an early false report stays silent.
    if (reported_ == on) return;
    reported_ = on;
    changed_(on);
  }

  std::function<void(bool)> changed_;
  pa_glib_mainloop* loop_;
  pa_context* ctx_ = nullptr;
  guint retry_ = 0;
  bool counting_ = false, again_ = false, recording_ = false, reported_ = false;
  std::set<uint32_t> monitors_;
};

}  // namespace

std::unique_ptr<MicrophoneWatch> MicrophoneWatch::start(std::function<void(bool)> changed) {
  return std::make_unique<PulseMicrophoneWatch>(std::move(changed));
}

}  // namespace sm::platform::linux_host
