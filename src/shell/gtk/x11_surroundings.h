#pragma once
// A pop-up on an X11 desktop comes without asking and must leave the desktop
// as it found it: who had the keyboard, and which window was stacked directly
// above ours. The window manager is asked, as a pager would, to give both back.
// On other backends nothing is known and nothing is done.

#include <gtk/gtk.h>

namespace sm::shell::x11 {

struct Surroundings {
  bool known = false;        // read from an X11 window manager
  unsigned long active = 0;  // the window with the keyboard (0: none this connection names)
  unsigned long above = 0;   // the one stacked directly above ours, if ours was mapped
};

Surroundings surroundingsOf(GtkWindow* window);

// The keyboard back to the window that had it (unless it was ours), and ours
// back below the window that was above it. Answers false where the window that
// had the keyboard cannot be named here (a Wayland window, seen from XWayland).
bool putBack(GtkWindow* window, const Surroundings& before);

// Asks the window manager, as a pager would, to put the window below the
// others in its layer (where the window above it cannot be named).
void lower(GtkWindow* window);

// Shown or raised by the program, not by the person: a user time of 0 asks the
// window manager not to give it the keyboard.
void markUnasked(GtkWindow* window);

}  // namespace sm::shell::x11
