// Watches this desktop's presence signals and waits for states in order.
//
//   presence_probe STEP...
//
// Each STEP is field=0 or field=1 (idle, locked, inCall, fullScreen,
// doNotDisturb). Every change is printed as "state ..."; when the state
// satisfies the next STEP, "reached STEP" is printed and the probe waits for
// the one after. Exits 0 after the last, 1 after PROBE_TIMEOUT_MS (20000)
// milliseconds without it, 2 on a bad STEP.

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/presence_signals.h"

namespace {

using sm::platform::Presence;

struct Step {
  std::string text;
  bool Presence::*field;
  bool value;
};

bool Presence::*fieldNamed(const std::string& name) {
  if (name == "idle") return &Presence::idle;
  if (name == "locked") return &Presence::locked;
  if (name == "inCall") return &Presence::inCall;
  if (name == "fullScreen") return &Presence::fullScreen;
  if (name == "doNotDisturb") return &Presence::doNotDisturb;
  return nullptr;
}

void print(const Presence& p) {
  std::printf("state idle=%d locked=%d inCall=%d fullScreen=%d doNotDisturb=%d\n", p.idle, p.locked,
              p.inCall, p.fullScreen, p.doNotDisturb);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<Step> steps;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    auto eq = s.find('=');
    bool Presence::*field = eq == std::string::npos ? nullptr : fieldNamed(s.substr(0, eq));
    if (!field || (s.substr(eq + 1) != "0" && s.substr(eq + 1) != "1")) {
      std::fprintf(stderr, "presence_probe: bad step %s\n", s.c_str());
      return 2;
    }
    steps.push_back({s, field, s.substr(eq + 1) == "1"});
  }
  const char* timeout = std::getenv("PROBE_TIMEOUT_MS");
  guint timeoutMs = timeout ? static_cast<guint>(std::atoi(timeout)) : 20000;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::size_t next = 0;
  int status = 1;
  auto signals = sm::platform::createPresenceSignals();
  auto advance = [&](const Presence& p) {
    while (next < steps.size() && p.*(steps[next].field) == steps[next].value)
      std::printf("reached %s\n", steps[next++].text.c_str());
    if (next == steps.size()) {
      status = 0;
      g_main_loop_quit(loop);
    }
  };
  signals->start([&](const Presence& p) {
    print(p);
    advance(p);
  });
  // Steps already true at the start (the signals may never change).
  std::function<void()> atStart = [&] { advance(signals->current()); };
  g_idle_add_once([](gpointer f) { (*static_cast<std::function<void()>*>(f))(); }, &atStart);
  g_timeout_add_once(
      timeoutMs, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); }, loop);
  g_main_loop_run(loop);
  if (status != 0) std::printf("timeout\n");
  signals.reset();
  g_main_loop_unref(loop);
  return status;
}
