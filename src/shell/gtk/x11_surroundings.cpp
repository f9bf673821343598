/*
 * Records, before a pop-up shows on X11, which window has the keyboard and which window is stacked
 * directly above ours, then asks the window manager to restore both afterwards. The state is read
 * from window-list properties of the root window. Requests go to the root window as client
 * messages marked as coming from a pager. Every entry point returns early when the GTK window has
 * no X11 GdkWindow, and builds without X11 get versions that do nothing.
 */
#include "shell/gtk/x11_surroundings.h"

#include <string>

#include "base/log.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>
#endif

namespace sm::shell::x11 {

#ifdef GDK_WINDOWING_X11
namespace {

GdkWindow* x11WindowOf(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk != nullptr && GDK_IS_X11_WINDOW(gdk) ? gdk : nullptr;
}

// Answers an empty list when the read fails, the property is missing, or it is not a 32-bit list
// of windows. At most 4096 entries are read. Xlib hands 32-bit items back as unsigned long, which
// is why the data is read as unsigned long.
std::vector<unsigned long> rootWindows(Display* display, const char* property) {
  std::vector<unsigned long> out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False),
                         0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      type == XA_WINDOW && format == 32 && data != nullptr) {
    const auto* windows = reinterpret_cast<const unsigned long*>(data);
    out.assign(windows, windows + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

// The message names `window` but goes to the root window with the substructure masks, which is
// where a window manager takes such requests.
void tellWindowManager(Display* display, unsigned long window, const char* message, long a, long b,
                       long c) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, message, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = a;
  e.xclient.data.l[1] = b;
  e.xclient.data.l[2] = c;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

constexpr long kFromPager = 2;  // the person's own tool, not an application

}  // namespace

Surroundings surroundingsOf(GtkWindow* window) {
  Surroundings s;
  GdkWindow* gdk = x11WindowOf(window);
  if (gdk == nullptr) return s;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  GdkDisplay* gdkDisplay = gdk_window_get_display(gdk);
  // The trap keeps an X error caused by a window id that has just gone stale from aborting the
  // program; it is popped and ignored below.
  gdk_x11_display_error_trap_push(gdkDisplay);
  s.known = true;
  const auto active = rootWindows(display, "_NET_ACTIVE_WINDOW");
  if (!active.empty()) s.active = active.front();
  // The stacking list runs from bottom to top, so the entry after ours is the one directly above
  // it. For example, [A, ours, B] gives B. When ours is last or absent, above stays 0.
  if (gtk_widget_get_mapped(GTK_WIDGET(window))) {
    const auto stacking = rootWindows(display, "_NET_CLIENT_LIST_STACKING");
    const auto ours = std::find(stacking.begin(), stacking.end(), GDK_WINDOW_XID(gdk));
    if (ours != stacking.end() && ours + 1 != stacking.end()) s.above = *(ours + 1);
  }
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
  logDebug("before the card: keyboard at " + std::to_string(s.active) + ", ours " +
           std::to_string(GDK_WINDOW_XID(gdk)) + " below " + std::to_string(s.above));
  return s;
}

bool putBack(GtkWindow* window, const Surroundings& before) {
  GdkWindow* gdk = x11WindowOf(window);
  if (gdk == nullptr) return true;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  GdkDisplay* gdkDisplay = gdk_window_get_display(gdk);
  const unsigned long ours = GDK_WINDOW_XID(gdk);
  gdk_x11_display_error_trap_push(gdkDisplay);
  // Only windows the window manager still has.
  const auto stacking = rootWindows(display, "_NET_CLIENT_LIST_STACKING");
  const auto known = [&](unsigned long w) {
    return w != 0 && std::find(stacking.begin(), stacking.end(), w) != stacking.end();
  };
  // Restacks ours just below the window that was above it, but only while ours is mapped and that
  // window is still listed.
  if (gtk_widget_get_mapped(GTK_WIDGET(window)) && known(before.above))
    tellWindowManager(display, ours, "_NET_RESTACK_WINDOW", kFromPager, long(before.above), Below);
  // Ours needs no lookup because it always exists here. Any other window must still be in the
  // stacking list.
  const bool named = before.active == ours || known(before.active);
  logDebug("after the card: keyboard back to " + std::to_string(before.active) +
           (named ? "" : " (not a window this connection can name)"));
  // The current server time is the request's timestamp.
  if (before.active != ours && named)
    tellWindowManager(display, before.active, "_NET_ACTIVE_WINDOW", kFromPager,
                      long(gdk_x11_get_server_time(gdk)), 0);
  // Flushes so the client messages leave at once instead of waiting in Xlib's buffer.
  XFlush(display);
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
  return named;
}

void lower(GtkWindow* window) {
  GdkWindow* gdk = x11WindowOf(window);
  if (gdk == nullptr) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  // With no sibling and Below, the window goes beneath all others in its layer.
  tellWindowManager(display, GDK_WINDOW_XID(gdk), "_NET_RESTACK_WINDOW", kFromPager, None, Below);
  XFlush(display);
}

void markUnasked(GtkWindow* window) {
  if (GdkWindow* gdk = x11WindowOf(window)) gdk_x11_window_set_user_time(gdk, 0);
}

#else

Surroundings surroundingsOf(GtkWindow*) { return {}; }
bool putBack(GtkWindow*, const Surroundings&) { return true; }
void lower(GtkWindow*) {}
void markUnasked(GtkWindow*) {}

#endif

}  // namespace sm::shell::x11
