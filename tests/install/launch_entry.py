"""Launches a desktop entry as a menu does, through GIO, with a launch context
that hands out the activation token "launcher-token-1"."""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402


class Launcher(Gio.AppLaunchContext):
    def do_get_startup_notify_id(self, info, files):
        return "launcher-token-1"


app = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
if app is None:
    sys.exit("not a desktop entry GIO can launch: " + sys.argv[1])
app.launch([], Launcher())
