#pragma once
// The name desktops know the program by. Both processes take the desktop
// entry's id as program name and class before GTK starts, so the Wayland
// app_id and the X11 WM_CLASS match the entry ("Shelf Mates" with its icon,
// not the window process's file name).

#include <gdk/gdk.h>
#include <glib.h>

#include "shell/host.h"

namespace sm::shell {

// Before GTK starts; GTK's start then sets the class from the name, with a
// capital first letter, so the class is set again once it has started.
inline void takeDesktopIdentity(const HostConfig& config) {
  g_set_prgname(config.appId.c_str());
  g_set_application_name(config.appName.c_str());
}

inline void takeDesktopClass(const HostConfig& config) {
  gdk_set_program_class(config.appId.c_str());
}

}  // namespace sm::shell
