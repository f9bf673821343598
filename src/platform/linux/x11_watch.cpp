/*
 * Reads the input idle time and follows the active window's full-screen state over a separate XCB
 * connection. open connects to $DISPLAY, takes the root of the screen the display string names,
 * and prefetches the screen-saver extension so the constructor can check it without waiting.
 * idleMs asks the extension on each call. watchFullScreen subscribes to property changes on the
 * root and, through followActive, on the active window. A GLib fd source then drains the events,
 * and report passes on only changes.
 */
#include "platform/linux/x11_watch.h"

#include <glib-unix.h>
#include <glib.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace sm::platform::linux_host {
namespace {

// Interns the name, creating the atom if it does not exist yet (only_if_exists is 0). It waits for
// the reply and gives XCB_ATOM_NONE when there is none.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// The values of a 32-bit list property; empty when it is missing or the
// window is gone.
std::vector<uint32_t> listProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop,
                                   xcb_atom_t type) {
  std::vector<uint32_t> out;
  // long_length counts 4-byte units, so at most 64 values are read. A reply in another format, or
  // no reply, leaves the vector empty.
  auto cookie = xcb_get_property(c, 0, w, prop, type, 0, 64);
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
  if (r && r->format == 32) {
    auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
    // The value length is given in bytes, hence the division by four.
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

class XcbWatch final : public X11Watch {
 public:
  XcbWatch(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {
    // Reads the data that open prefetched. present is false when the server lacks the extension,
    // and idleMs then answers none.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_screensaver_id);
    screenSaver_ = ext && ext->present;
  }

  ~XcbWatch() override {
    if (source_) g_source_remove(source_);
    xcb_disconnect(c_);
  }

  std::optional<std::int64_t> idleMs() override {
    if (!screenSaver_) return std::nullopt;
    auto cookie = xcb_screensaver_query_info(c_, root_);
    xcb_screensaver_query_info_reply_t* r = xcb_screensaver_query_info_reply(c_, cookie, nullptr);
    if (!r) return std::nullopt;
    // Copied out before the reply is freed.
    std::int64_t ms = r->ms_since_user_input;
    std::free(r);
    return ms;
  }

  // The atoms are interned here, so readEvents matches nothing before this runs. The followActive
  // call at the end gives the callback its first report.
  void watchFullScreen(std::function<void(bool)> changed) override {
    changed_ = std::move(changed);
    activeAtom_ = atom(c_, "_NET_ACTIVE_WINDOW");
    stateAtom_ = atom(c_, "_NET_WM_STATE");
    fullAtom_ = atom(c_, "_NET_WM_STATE_FULLSCREEN");
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Property changes on the root include _NET_ACTIVE_WINDOW. Setting the mask replaces this
    // connection's earlier event mask on the root.
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    source_ = g_unix_fd_add(
        xcb_get_file_descriptor(c_), G_IO_IN,
        [](int, GIOCondition, gpointer self) -> gboolean {
          return static_cast<XcbWatch*>(self)->readEvents();
        },
        this);
    followActive();
  }

 private:
  gboolean readEvents() {
    bool activeMoved = false, stateMoved = false;
    // Drains every queued event before acting, so a burst of property changes leads to one reread.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      // The high bit marks events sent by another client; masking it off treats those events the
      // same way.
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->window == root_ && p->atom == activeAtom_) activeMoved = true;
        if (p->window == active_ && p->atom == stateAtom_) stateMoved = true;
      }
      std::free(e);
    }
    // On a broken connection xcb_poll_for_event returns null, so the loop above ends and this
    // check catches the error.
    if (xcb_connection_has_error(c_)) {  // the display went away
      source_ = 0;
      report(false);
      return G_SOURCE_REMOVE;
    }
    // Following a new active window rereads its state too, so a state change in the same batch
    // needs no separate report.
    if (activeMoved)
      followActive();
    else if (stateMoved)
      report(activeIsFullScreen());
    return G_SOURCE_CONTINUE;
  }

  // Windows subscribed earlier stay subscribed, but their events stop matching once active_ moves
  // on.
  void followActive() {
    auto ids = listProperty(c_, root_, activeAtom_, XCB_ATOM_WINDOW);
    xcb_window_t w = ids.empty() ? xcb_window_t{XCB_WINDOW_NONE} : ids.front();
    // Skips subscribing again to the same window or to none, which is what a missing or empty
    // property gives.
    if (w != active_ && w != XCB_WINDOW_NONE) {
      uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      // A window gone meanwhile only means an error event, which is skipped.
      xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
    }
    active_ = w;
    xcb_flush(c_);
    report(activeIsFullScreen());
  }

  bool activeIsFullScreen() {
    if (active_ == XCB_WINDOW_NONE) return false;
    for (uint32_t a : listProperty(c_, active_, stateAtom_, XCB_ATOM_ATOM))
      if (a == fullAtom_) return true;
    return false;
  }

  // reported_ is empty until the first report, so the first state reaches the callback whether it
  // is true or false.
  void report(bool full) {
    if (reported_ && *reported_ == full) return;
    reported_ = full;
    if (changed_) changed_(full);
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  bool screenSaver_ = false;
  guint source_ = 0;
  xcb_atom_t activeAtom_ = XCB_ATOM_NONE, stateAtom_ = XCB_ATOM_NONE, fullAtom_ = XCB_ATOM_NONE;
  xcb_window_t active_ = XCB_WINDOW_NONE;
  std::optional<bool> reported_;
  std::function<void(bool)> changed_;
};

}  // namespace

// Null when DISPLAY is unset or empty, when the connection fails, or when the screen number is
// past the server's screens. xcb_connect returns a connection object even on failure, and that
// object still needs xcb_disconnect.
std::unique_ptr<X11Watch> X11Watch::open() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  int screenNum = 0;
  xcb_connection_t* c = xcb_connect(display, &screenNum);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to the screen the display string names; for example, ":0.1" gives screenNum 1 and so the
  // second root.
  for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_prefetch_extension_data(c, &xcb_screensaver_id);
  return std::make_unique<XcbWatch>(c, it.data->root);
}

}  // namespace sm::platform::linux_host
