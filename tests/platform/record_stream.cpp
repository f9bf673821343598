// Records from a source of the sound server named by PULSE_SERVER the way a
// program of a given kind does, until it is ended:
//
//   record_stream [--peak] [--app-id ID] SOURCE
//
// --peak: a level meter's stream (peak detection, 25 values a second), as
// sound settings and volume meters open; --app-id: the application id the
// stream carries. Prints "recording" once the stream runs.

#include <pulse/mainloop.h>
#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Recorder {
  pa_mainloop* loop = nullptr;
  pa_context* ctx = nullptr;
  bool peak = false;
  std::string source;
};

void streamState(pa_stream* s, void*) {
  if (pa_stream_get_state(s) == PA_STREAM_READY) std::printf("recording\n");
  if (pa_stream_get_state(s) == PA_STREAM_FAILED) std::fprintf(stderr, "record_stream: failed\n");
}

void streamRead(pa_stream* s, size_t, void*) {
  const void* data = nullptr;
  size_t n = 0;
  if (pa_stream_peek(s, &data, &n) == 0 && n > 0) pa_stream_drop(s);
}

void contextState(pa_context* c, void* data) {
  auto* r = static_cast<Recorder*>(data);
  if (pa_context_get_state(c) == PA_CONTEXT_FAILED) {
    std::fprintf(stderr, "record_stream: no sound server\n");
    pa_mainloop_quit(r->loop, 1);
  }
  if (pa_context_get_state(c) != PA_CONTEXT_READY) return;
  pa_sample_spec spec = r->peak ? pa_sample_spec{PA_SAMPLE_FLOAT32LE, 25, 1}
                                : pa_sample_spec{PA_SAMPLE_S16LE, 48000, 1};
  pa_stream* s = pa_stream_new(c, r->peak ? "Peak detect" : "Capture", &spec, nullptr);
  pa_stream_set_state_callback(s, &streamState, r);
  pa_stream_set_read_callback(s, &streamRead, r);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = r->peak ? sizeof(float) : static_cast<uint32_t>(-1);
  auto flags = static_cast<pa_stream_flags_t>(
      r->peak ? PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY
              : PA_STREAM_NOFLAGS);
  pa_stream_connect_record(s, r->source.c_str(), &attr, flags);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Recorder r;
  const char* appId = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--peak") == 0)
      r.peak = true;
    else if (std::strcmp(argv[i], "--app-id") == 0 && i + 1 < argc)
      appId = argv[++i];
    else
      r.source = argv[i];
  }
  if (r.source.empty()) {
    std::fprintf(stderr, "usage: record_stream [--peak] [--app-id ID] SOURCE\n");
    return 2;
  }
  r.loop = pa_mainloop_new();
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "record_stream");
  if (appId) pa_proplist_sets(props, PA_PROP_APPLICATION_ID, appId);
  r.ctx = pa_context_new_with_proplist(pa_mainloop_get_api(r.loop), "record_stream", props);
  pa_proplist_free(props);
  pa_context_set_state_callback(r.ctx, &contextState, &r);
  pa_context_connect(r.ctx, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
  int status = 0;
  pa_mainloop_run(r.loop, &status);
  return status;
}
