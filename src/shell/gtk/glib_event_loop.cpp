/*
 * Runs timers and posted tasks on the GLib main loop. Each timer's heap Timer record is deleted by
 * its GLib source's destroy notify; sources_ maps live timer ids to source ids, so an id missing
 * from it marks a timer cancelled or done.
 */
#include "shell/gtk/glib_event_loop.h"

#include <glib.h>

#include <algorithm>

namespace sm::shell {

struct GlibEventLoop::Timer {
  GlibEventLoop* loop;
  TimerId id;
  bool repeat;
  std::function<void()> fn;
};

GlibEventLoop::~GlibEventLoop() {
  for (auto& [id, source] : sources_) g_source_remove(source);
}

EventLoop::TimerId GlibEventLoop::every(Millis period, std::function<void()> fn) {
  return add(period, true, std::move(fn));
}

EventLoop::TimerId GlibEventLoop::after(Millis delay, std::function<void()> fn) {
  return add(delay, false, std::move(fn));
}

EventLoop::TimerId GlibEventLoop::add(Millis ms, bool repeat, std::function<void()> fn) {
  const TimerId id = nextId_++;
  auto* timer = new Timer{this, id, repeat, std::move(fn)};
  // Negative delays fire at once, as 0.
  const auto interval = static_cast<guint>(std::max<Millis>(ms, 0));
  sources_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, &GlibEventLoop::fire, timer,
                                    [](gpointer p) { delete static_cast<Timer*>(p); });
  return id;
}

int GlibEventLoop::fire(void* data) {
  auto* timer = static_cast<Timer*>(data);
  GlibEventLoop* loop = timer->loop;
  const TimerId id = timer->id;
  // A one-shot timer leaves the map before it runs, so cancelling it from its callback does
  // nothing.
  if (!timer->repeat) loop->sources_.erase(id);
  // A copy: the callback may cancel its own timer, which frees `timer`.
  auto fn = timer->fn;
  fn();
  // A timer cancelled by its own callback is no longer in the map and must not run again.
  if (!loop->sources_.count(id)) return G_SOURCE_REMOVE;
  return timer->repeat ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void GlibEventLoop::cancel(TimerId id) {
  const auto it = sources_.find(id);
  if (it == sources_.end()) return;
  const guint source = it->second;
  sources_.erase(it);
  g_source_remove(source);
}

void GlibEventLoop::post(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        // Runs once; the destroy notify then deletes the task.
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace sm::shell
