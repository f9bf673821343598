"""A real pop-up on a real desktop, headless: the program, signed in, shows
its window as the person left it, a terminal covers it and has the keyboard,
then a buddy comes through the program's ordinary due path: compact, at the
top right of the output where the person works, above the terminal, while
the keys typed as it arrives still reach the terminal and answer nothing.
The person answers it with a real click on Done; afterwards the window is
back as it was (place, size, state, stacking), the terminal has the keyboard
again and the next line typed reaches it, and no notification says the card
twice or stays behind it. Usage: test_pop_up.py DESKTOP (a name in
DESKTOPS). Exits 77 when the desktop's programs are not installed."""

import ast
import json
import os
import re
import subprocess
import sys
import time

from desktops import (APP_ID, PROGRAM, SKIP, Picture, Program, Skip, TestUser, base_env, need,
                      session_bus, wait_until)

KEYS = "shelf42"
POINTER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wlr_pointer.py")


class X11:
    """Xvfb with openbox, and no tray host but the tests' own watcher (with
    `tray`; without, openbox alone: Hide minimises)."""

    size = (1280, 800)

    def __init__(self, tray=True):
        self.tray_watcher = self.tray_host = tray

    def start(self, user, env):
        need("Xvfb", "openbox", "xterm", "xdotool", "xprop", "xwd", "xwdtopnm", "pnmtopng")
        self.start_server(user, env, "xvfb", ["Xvfb", "-screen", "0",
                                              f"{self.size[0]}x{self.size[1]}x24"])
        self.start_openbox(user, env)

    def start_server(self, user, env, log, argv):
        read, write = os.pipe()
        user.start([*argv, "-displayfd", str(write), "-nolisten", "tcp"], env, log,
                   pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as f:
            env["DISPLAY"] = ":" + f.readline().strip()

    def start_openbox(self, user, env):
        user.start(["openbox", "--sm-disable"], env, "openbox")
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x(
            env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 10, "openbox")
        self.env = env

    def x(self, env, *argv):
        return subprocess.run(argv, env=env, capture_output=True, text=True).stdout

    def window(self):
        ids = self.x(self.env, "xdotool", "search", "--onlyvisible", "--classname",
                     f"^{re.escape(APP_ID)}$").split()
        return ids[0] if ids else None

    def cover(self, user):
        # Dark, so that the card's white shows against it.
        user.start(["xterm", "-maximized", "-bg", "black", "-fg", "white", "-e", "sh", "-c",
                    f"cat > {user.path('keys')}"], self.env, "terminal")
        self.terminal = wait_until(lambda: self.x(
            self.env, "xdotool", "search", "--onlyvisible", "--class", "^XTerm$").split(), 10,
            "the terminal")[0]
        wait_until(lambda: self.x(self.env, "xdotool", "getwindowfocus").strip() ==
                   self.terminal, 10, "the terminal to take the keyboard")

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text + "\n"], env=self.env,
                       check=True)

    def focused_is_terminal(self):
        return self.x(self.env, "xdotool", "getwindowfocus").strip() == self.terminal

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                       env=self.env, check=True)

    def point_at(self, monitor):
        x = monitor * self.size[0] + self.size[0] // 2
        subprocess.run(["xdotool", "mousemove", str(x), "200"], env=self.env, check=True)

    def grab(self):
        run = subprocess.run("set -o pipefail; xwd -root -silent | xwdtopnm", shell=True,
                             executable="/bin/bash", env=self.env, capture_output=True)
        return Picture(run.stdout)

    def geometry(self):
        out = self.x(self.env, "xdotool", "getwindowgeometry", "--shell", self.window())
        g = dict(line.split("=") for line in out.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def states(self, window=None):
        return self.x(self.env, "xprop", "-id", window or self.window(), "_NET_WM_STATE")

    def kept_above(self):
        # Above in the window manager's own layer, and stacked above the terminal.
        return "_NET_WM_STATE_ABOVE" in self.states() and self.above_terminal()

    def wm_class(self):
        return self.x(self.env, "xprop", "-id", self.window(), "WM_CLASS").split(" = ")[-1].strip()

    def on_all_workspaces(self):
        return "= 4294967295" in self.x(self.env, "xprop", "-id", self.window(), "_NET_WM_DESKTOP")

    def above_terminal(self):
        stacking = self.x(self.env, "xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        order = [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", stacking)]
        ours = int(self.window())
        terminal = int(self.terminal)
        return ours in order and order.index(ours) > order.index(terminal)


class X11TwoMonitors(X11):
    """A real X server with two monitors side by side, as RandR reports them
    to GTK (Xvfb's Xinerama heads all sit at 0,0, and its RandR monitors
    have no outputs GTK would count): Xorg's dummy driver, its second
    output switched on to the right of the first. openbox has no tray."""

    outputs = 2
    pointer_picks_monitor = True
    # Two 1280x800 outputs (the X11 case's size) on a screen that holds both.
    CONFIG = """Section "ServerFlags"
  Option "AutoAddDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1280x800" 83.50 1280 1352 1480 1680 800 803 809 831
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2560 800
    Modes "1280x800"
  EndSubSection
EndSection
"""

    def start(self, user, env):
        xorg = "/usr/lib/xorg/Xorg"
        if not os.path.exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"):
            raise Skip("not installed: Xorg's dummy driver")
        need(xorg, "xrandr", "setxkbmap", "openbox", "xterm", "xdotool", "xprop", "xwd",
             "xwdtopnm", "pnmtopng")
        config = user.path("xorg.conf")
        with open(config, "w") as f:
            f.write(self.CONFIG)
        os.chmod(config, 0o644)
        user.run(["mkdir", "-p", user.path("xorg.conf.d")], check=True)
        # -noreset: the mode set below would go with the last client; -br: a
        # black root, for the card's white to show against.
        self.start_server(user, env, "xorg", [
            xorg, "-config", config, "-configdir", user.path("xorg.conf.d"), "-logfile",
            user.path("xorg-server.log"), "-noreset", "-br"])
        mode = "1280x800"
        subprocess.run(["xrandr", "--addmode", "DUMMY1", mode], env=env, check=True)
        subprocess.run(["xrandr", "--output", "DUMMY1", "--mode", mode, "--right-of", "DUMMY0"],
                       env=env, check=True)
        # The keymap of Xvfb and of desktops (evdev rules): without it the
        # server has no Linefeed key, and xdotool types a line's end as one.
        subprocess.run(["setxkbmap", "-rules", "evdev", "-model", "pc105", "-layout", "us"],
                       env=env, check=True)
        monitors = self.x(env, "xrandr", "--listmonitors")
        assert re.findall(r"\+(\d+)\+0 ", monitors) == ["0", "1280"], monitors
        self.start_openbox(user, env)


class Sway:
    """Headless sway: layer surfaces, `outputs` outputs, swaybar for the tray
    and mako for notifications. With `debian`, Debian's own configuration
    (the bar at the top, windows tiled side by side) and mako as installed;
    otherwise a tabbed layout the terminal covers the window in, the bar and
    mako's bubbles at the bottom."""

    tray_watcher = False

    def __init__(self, outputs=1, debian=False):
        self.outputs = outputs
        self.debian = debian
        self.size = (1600, 1000)

    def start(self, user, env):
        need("sway", "swaymsg", "swaybar", "mako", "makoctl", "grim", "foot", "wtype")
        config = user.path("sway.conf")
        lines = [f"output HEADLESS-{n + 1} resolution {self.size[0]}x{self.size[1]} "
                 f"position {n * self.size[0]} 0" for n in range(self.outputs)]
        if self.debian:
            lines.insert(0, "include /etc/sway/config")
        else:
            lines += ["xwayland disable", "workspace_layout tabbed", "default_border none",
                      "focus_follows_mouse no", "bar {", "  position bottom", "}"]
        with open(config, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(config, 0o644)
        sway_env = dict(env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS=str(self.outputs))
        self.proc = user.start(["sway", "-c", config], sway_env, "sway")
        runtime = env["XDG_RUNTIME_DIR"]
        ipc = wait_until(lambda: [n for n in os.listdir(runtime) if n.startswith("sway-ipc")],
                         15, "sway's IPC socket")[0]
        display = wait_until(lambda: [n for n in os.listdir(runtime)
                                      if n.startswith("wayland-") and not n.endswith(".lock")],
                             15, "sway's Wayland socket")[0]
        env["WAYLAND_DISPLAY"] = display
        env["SWAYSOCK"] = os.path.join(runtime, ipc)
        env["GDK_BACKEND"] = "wayland"
        self.env = env
        # The headless seat has no pointer until a virtual one comes: made
        # before the program starts, it is there for the program's whole run.
        self.pointer = subprocess.Popen(
            user.argv(["/usr/bin/python3", "-B", POINTER, str(self.size[0] * self.outputs),
                       str(self.size[1])]), env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.pointer.log_path = os.devnull
        user.procs.append(self.pointer)
        assert self.pointer.stdout.readline().strip() == "ready", "no virtual pointer"
        # Started here: the bus would start it without the compositor's socket.
        if self.debian:
            user.start(["mako"], env, "mako")
            return
        # Its bubbles go to the bottom, away from the card.
        mako_config = user.path("mako.conf")
        with open(mako_config, "w") as f:
            f.write("anchor=bottom-right\n")
        os.chmod(mako_config, 0o644)
        user.start(["mako", "--config", mako_config], env, "mako")

    def msg(self, *args):
        out = subprocess.run(["swaymsg", "-r", *args], env=self.env, capture_output=True,
                             text=True, check=True).stdout
        return json.loads(out)

    def nodes(self):
        found, todo = [], [self.msg("-t", "get_tree")]
        while todo:
            n = todo.pop()
            found.append(n)
            todo += n.get("nodes", []) + n.get("floating_nodes", [])
        return found

    def window_node(self):
        return next((n for n in self.nodes() if n.get("app_id") == APP_ID), None)

    def window(self):
        return self.window_node()

    def cover(self, user):
        user.start(["foot", "--app-id=cover", "sh", "-c", f"cat > {user.path('keys')}"],
                   self.env, "terminal")
        wait_until(lambda: any(n.get("app_id") == "cover" and n.get("focused")
                               for n in self.nodes()), 10, "the terminal to take the keyboard")

    def type(self, text):
        # A new virtual keyboard's first key can beat its keymap to the
        # terminal: wtype waits a moment after sending the keymap.
        subprocess.run(["wtype", "-s", "200", text + "\n"], env=self.env, check=True)

    def focused_is_terminal(self):
        return any(n.get("app_id") == "cover" and n.get("focused") for n in self.nodes())

    def press_tab_in_window(self):
        """The person comes to the window and presses Tab there."""
        self.msg(f'[app_id="{APP_ID}"]', "focus")
        wait_until(lambda: (self.window_node() or {}).get("focused"), 10, "the window focused")
        subprocess.run(["wtype", "-s", "200", "-k", "Tab"], env=self.env, check=True)

    def point_at(self, monitor):
        self.msg("focus", "output", f"HEADLESS-{monitor + 1}")

    def full_screen(self, on):
        self.msg("[app_id=cover]", "fullscreen", "enable" if on else "disable")
        wait_until(lambda: any(n.get("app_id") == "cover" and
                               n.get("fullscreen_mode") == (1 if on else 0)
                               for n in self.nodes()), 10, "the terminal full screen")

    def click(self, x, y):
        self.pointer_does("click", x, y)
        # The person takes the mouse back to their terminal, below where
        # cards show: its drawn cursor stays out of the screen grabs' way.
        output = x // self.size[0]
        self.pointer_does("move", output * self.size[0] + 1200, 900)

    def pointer_does(self, what, x, y):
        self.pointer.stdin.write(f"{what} {x} {y}\n")
        self.pointer.stdin.flush()
        assert self.pointer.stdout.readline().strip() == "ok", f"the pointer's {what} went nowhere"

    def home_tile(self):
        """The window's own tile where it is seen beside the terminal."""
        node = self.window_node()
        if not self.debian or not node or not node.get("visible"):
            return None
        r = node["rect"]
        return r["x"], r["y"], r["width"], r["height"]

    def work_area(self, monitor):
        # What the bar leaves of the output: where layer surfaces are anchored.
        rect = next(w["rect"] for w in self.msg("-t", "get_workspaces")
                    if w["visible"] and w["output"] == f"HEADLESS-{monitor + 1}")
        return rect["x"], rect["y"], rect["width"], rect["height"]

    def grab(self):
        return Picture(subprocess.run(["grim", "-t", "ppm", "-"], env=self.env,
                                      capture_output=True, check=True).stdout)

    def on_all_workspaces(self):
        return True

    def wm_class(self):
        node = self.window_node()
        return node and node.get("app_id")

    def notifications(self, user):
        return Notifications(user, self.env, held=lambda: self.held_notifications(user))

    def held_notifications(self, user):
        """The summary of each notification mako holds (None: mako is not
        running; it starts with the first notification)."""
        run = user.run(["makoctl", "list"], env=self.env, capture_output=True, text=True)
        return [n["summary"]["data"] for n in json.loads(run.stdout)["data"][0]] \
            if run.returncode == 0 else None


class Gnome:
    """Headless GNOME Shell on Wayland, the window through XWayland as the
    program starts it there (without XWayland, as a Wayland window that can
    neither place itself nor stay above); our own small extension answers
    what GNOME keeps from other callers (its window list, screen grabs,
    typing)."""

    tray_watcher = True
    size = (1600, 1000)
    EXTENSION = "desktop-tests@shelf-mates"

    def __init__(self, xwayland=True, tray=True):
        self.xwayland = xwayland
        self.baseline = not xwayland
        # Debian's GNOME has no tray until an extension brings one.
        self.tray_watcher = self.tray_host = tray

    def start(self, user, env):
        need("gnome-shell", "gjs", "Xwayland", "foot", "gsettings", "gdbus", "pngtopnm")
        self.user = user  # its session bus takes only its own user
        here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gnome-extension")
        target = user.path(".local", "share", "gnome-shell", "extensions", self.EXTENSION)
        user.run(["mkdir", "-p", target], check=True)
        for name in os.listdir(here):
            user.run(["cp", os.path.join(here, name), target], check=True)
        # Without a system bus it dies in its login-manager code: a private one.
        system = dict(env)
        session_bus(user, system)
        env["DBUS_SYSTEM_BUS_ADDRESS"] = system["DBUS_SESSION_BUS_ADDRESS"]
        for key, value in (("enabled-extensions", f"['{self.EXTENSION}']"),
                           ("disable-user-extensions", "false")):
            user.run(["gsettings", "set", "org.gnome.shell", key, value], env=env, check=True)
        display = "wayland-sm"
        user.start(["gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                    f"{self.size[0]}x{self.size[1]}", f"--wayland-display={display}",
                    *([] if self.xwayland else ["--no-x11"])],
                   dict(env, XDG_SESSION_TYPE="wayland"), "gnome-shell")
        self.env = env
        wait_until(lambda: self.call("Display") is not None, 40, "GNOME Shell and its extension")
        env["WAYLAND_DISPLAY"] = display
        if not self.xwayland:
            return
        x_display, _, x_authority = wait_until(lambda: self.call("Display"), 20,
                                               "XWayland").partition(" ")
        env["DISPLAY"] = x_display
        env["XAUTHORITY"] = x_authority

    def call(self, method, *args):
        run = self.user.run(["gdbus", "call", "--session", "--dest", "org.shelfmates.DesktopTests",
                              "--object-path", "/org/shelfmates/DesktopTests", "--method",
                              f"org.shelfmates.DesktopTests.{method}", *args],
                            env=self.env, capture_output=True, text=True)
        if run.returncode != 0:
            return None
        out = run.stdout.strip()
        if out == "()":
            return ""
        # ('text',): GVariant text of one string
        return ast.literal_eval(out)[0]

    def windows(self):
        return json.loads(self.call("Windows") or "[]")

    def window_node(self, wm_class=APP_ID):
        return next((w for w in self.windows() if w["wm_class"] == wm_class and w["visible"]),
                    None)

    def window(self):
        return self.window_node()

    def wm_class(self):
        node = self.window_node()
        return node and node["wm_class"]

    def cover(self, user):
        user.start(["foot", "--maximized", "--app-id=cover", "sh", "-c",
                    f"cat > {user.path('keys')}"], self.env, "terminal")
        wait_until(self.focused_is_terminal, 15, "the terminal to take the keyboard")

    def focused_is_terminal(self):
        return any(w["wm_class"] == "cover" and w["focused"] for w in self.windows())

    def type(self, text):
        self.call("Type", text + "\n")

    def click(self, x, y):
        self.call("Click", str(x), str(y))

    def full_screen(self, on):
        self.call("FullScreen", "cover", "true" if on else "false")
        whole = [0, 0, *self.size]
        wait_until(lambda: (self.window_node("cover")["rect"] == whole) == on, 10,
                   "the terminal full screen" if on else "the terminal back from full screen")

    def held_notifications(self, user):
        """What the message tray holds from this program, and any "is ready"."""
        return [n["title"] for n in json.loads(self.call("Notifications") or "[]")
                if n["source"] == "Shelf Mates" or "is ready" in n["title"]]

    def point_at(self, monitor):
        pass

    def grab(self):
        path = os.path.join(self.env["HOME"], "grab.png")
        assert self.call("Grab", path) is not None, "no screen grab"
        return Picture(subprocess.run(["pngtopnm", path], capture_output=True, check=True).stdout)

    def geometry(self):
        node = self.window_node()
        return node and tuple(node["rect"])

    def work_area(self, monitor):
        return self.window_node()["work_area"]

    def kept_above(self):
        return self.window_node()["above"]

    def above_terminal(self):
        ours, cover = self.window_node(), self.window_node("cover")
        return ours and cover and ours["stacked"] > cover["stacked"]

    def on_all_workspaces(self):
        return self.window_node()["on_all_workspaces"]

    def notifications(self, user):
        return Notifications(user, self.env, held=lambda: self.held_notifications(user))


class Weston:
    """Headless weston, native Wayland: the baseline with neither layer
    surfaces nor a window list; the window can only say that it cannot keep
    itself above (Settings says so) and must come through a pop-up whole."""

    baseline = True
    tray_watcher = False
    tray_host = False

    def start(self, user, env):
        need("weston")
        display = "wayland-sm"
        user.start(["weston", "--backend=headless-backend.so", f"--socket={display}",
                    "--idle-time=0"], env, "weston")
        wait_until(lambda: os.path.exists(os.path.join(env["XDG_RUNTIME_DIR"], display)), 15,
                   "weston's socket")
        env["WAYLAND_DISPLAY"] = display
        env["GDK_BACKEND"] = "wayland"


class Notifications:
    """Notify calls as they reach the notification service, watched on the
    session bus from before the pop-ups; and, where the desktop can list what
    its service holds, the card notifications it still holds."""

    def __init__(self, user, env, held=None):
        self.user, self.held = user, held
        user.start(["stdbuf", "-oL", "dbus-monitor", "--session",
                    "type='method_call',interface='org.freedesktop.Notifications',"
                    "member='Notify'"], env, "notify-monitor")

    def card_calls(self):
        """The Notify calls about a card, each checked for the app's name,
        icon, desktop entry and picture."""
        calls = []
        for call in self.user.read("notify-monitor.log").split("member=Notify")[1:]:
            strings = re.findall(r'^   string "(.*)"$', call, re.M)
            if len(strings) < 3 or " says: " not in strings[2]:
                continue  # not about a card (why Hide only minimises)
            assert strings[:2] == ["Shelf Mates", APP_ID], strings  # app name, app icon
            assert re.search(r'string "desktop-entry"\s+variant\s+string "' +
                             re.escape(APP_ID) + '"', call), call
            # The first goes out before libnotify knows the service's version,
            # under the older name.
            assert re.search(r'string "(image-data|image_data|icon_data)"', call), "no picture"
            calls.append(strings[2])
        return calls

    def gone(self, what):
        """No card notification left with the service (where it can be listed)."""
        if self.held:
            wait_until(lambda: not [n for n in self.held() or [] if n != MINIMISED_TITLE], 10,
                       f"the notifications gone {what} (held: {self.held()})")


DESKTOPS = {
    "x11": lambda: X11(),
    "x11-without-tray": lambda: X11(tray=False),
    "x11-two-monitors": lambda: X11TwoMonitors(),
    "sway": lambda: Sway(debian=True),
    "sway-two-outputs": lambda: Sway(outputs=2),
    "gnome": lambda: Gnome(),
    "gnome-without-tray": lambda: Gnome(tray=False),
    "gnome-without-xwayland": lambda: Gnome(xwayland=False),
    "weston": lambda: Weston(),
}

MINIMISED_TITLE = "Shelf Mates is minimised, not hidden"
HIDE_NOTES = {True: "Hide keeps them running", False: "No tray icon here, so Hide minimises"}
CANNOT_KEEP_ABOVE = ("This desktop can’t keep the Shelf Mates window above your other windows, "
                     "so a pop-up may stay behind them.")
NOTIFICATION_STILL_COMES = " The notification still comes."
AMONG_OTHERS = ("The Shelf Mates window sits among your other windows. Pop-ups still come to "
                "the front when a buddy drops by.")
DROPPED = "a key came before the person turned to the card"


def expected_places(desktop, monitor_index, shown):
    """Where the compact window and the card in it must be, each x, y, w, h on
    the whole screen: the window at the top right of the output's work area
    (the whole output but for panels), the card where the page laid it out."""
    if hasattr(desktop, "work_area"):
        x, y, w, _ = desktop.work_area(monitor_index)
    else:
        x, y, w = monitor_index * desktop.size[0], 0, desktop.size[0]
    window = (x + w - 388, y + 16, *shown["window"])
    left, top, width, height = shown["card"]
    return window, (window[0] + left, window[1] + top, width, height)


def typed_while_arriving(desktop, program, user, line, typed):
    """The person types a line (Return included) as the card arrives: it
    reaches their terminal, or where the desktop gives the card the keyboard
    anyway, it is dropped; either way it answers nothing. Answers the
    terminal's text from now on."""
    wait_until(lambda: user.read("keys") == typed + line + "\n" or
               DROPPED in user.read("program.log"), 10,
               f"the keys typed as the card arrived (the terminal has {user.read('keys')!r})")
    assert program.app.shown("stage"), "the keys typed as it arrived answered the card"
    if user.read("keys") == typed + line + "\n":
        return typed + line + "\n"
    print(f"  keys typed as the card arrived went to the card and were dropped")
    return typed


def answer_by_mouse(desktop, program, window, wait=True):
    """A real click on Done where the desktop takes pointer input here; by
    script where it does not (weston: no input can be made). Without `wait`,
    the page is not asked whether the card went (the page's driver may bring
    the window forward as it asks: the desktop's state is read first)."""
    if not hasattr(desktop, "click"):
        program.done()
        return "script"
    x, y = program.centre_of("doneBtn")
    desktop.click(window[0] + x, window[1] + y)
    if wait:
        program.app.wait_gone("stage")
    return "mouse"


def run_baseline(name, desktop, program, user, notifications):
    """A desktop that can neither place the window nor keep it above: Settings
    says so, and the pop-up still comes whole and goes, its notification with
    it. Where the desktop lists its windows, the window comes forward above
    the terminal the person works in, and keys typed as it arrives answer
    nothing."""
    note = program.app.text_of("frontNote")
    service = hasattr(desktop, "notifications")
    expected = CANNOT_KEEP_ABOVE + (NOTIFICATION_STILL_COMES if service else "")
    wait_until(lambda: program.app.text_of("frontNote") == expected, 15,
               f"Settings to say {expected!r} (it says {program.app.text_of('frontNote')!r})")
    if not service:
        # weston runs no notification service: nothing promises alerts.
        assert program.app.text_of("alertsText") != "Alerts are on for this device.", \
            program.app.text_of("alertsText")
    lists = hasattr(desktop, "windows")
    typed = ""
    if lists:
        wait_until(desktop.window, 20, "the window to map")
        desktop.cover(user)
        wait_until(lambda: not desktop.above_terminal(), 10, "the terminal to cover the window")
    line = KEYS + "a"
    shown = program.pop_up("stretch", while_arriving=(lambda: desktop.type(line))
                           if lists else None)
    if lists:
        typed = typed_while_arriving(desktop, program, user, line, typed)
        wait_until(desktop.above_terminal, 10, "the window to come forward")
        desktop.grab().save(f"{name}-pop-up")
        # The window's place is the desktop's: the Done button is found
        # where the desktop put it.
        x, y, _, _ = desktop.geometry()
        how = answer_by_mouse(desktop, program, (x, y))
    else:
        how = answer_by_mouse(desktop, program, None)
    if notifications:
        # One notification for the card (GNOME Shell passes each call on once more).
        calls = notifications.card_calls()
        assert calls and set(calls) == {"Tilly says: Stretch time!"}, calls
        notifications.gone(f"after a {how} answer")
    assert program.app.text_of("frontNote") == expected
    print(f"{name}: the baseline holds (answered by {how})")


def run(name):
    desktop = DESKTOPS[name]()
    user = TestUser()
    passed = False
    try:
        env = base_env(user)
        session_bus(user, env)
        desktop.start(user, env)
        notifications = desktop.notifications(user) if hasattr(desktop, "notifications") else None
        program = Program(user, env, tray_watcher=desktop.tray_watcher)
        program.sign_in()
        # Beside Hide, what it does here: without a tray it only minimises.
        note = program.app.text_of("hideNote")
        expected = HIDE_NOTES[getattr(desktop, "tray_host", True)]
        assert note == expected, f"beside Hide: {note!r}, not {expected!r}"
        if getattr(desktop, "baseline", False):
            run_baseline(name, desktop, program, user, notifications)
            passed = True
            return 0
        # The window as the person left it: shown among the others, then covered.
        wait_until(desktop.window, 20, "the window to map")
        note = program.app.text_of("frontNote")
        assert note == AMONG_OTHERS, f"Settings says {note!r}"
        wm_class = desktop.wm_class()
        expected = f'"{APP_ID}", "{APP_ID}"' if isinstance(desktop, X11) else APP_ID
        assert wm_class == expected, f"app_id/WM_CLASS is {wm_class!r}, not {expected}"
        before_geometry = desktop.geometry() if hasattr(desktop, "geometry") else None
        # The person works on the last output, in a terminal that has the keys.
        target = getattr(desktop, "outputs", 1) - 1
        desktop.point_at(target)
        desktop.cover(user)
        time.sleep(0.5)  # the terminal paints
        covered = desktop.grab()
        covered.save(f"{name}-covered")

        # Each pop-up: whether the window was hidden, the buddy, and the
        # output the person works on. Where the pointer picks the monitor, the
        # person moves over to the first one and back: the card follows.
        # The second card comes after a mouse answer to the first (on X11 the
        # window then has a user time: it must still not take the keys).
        steps = [(False, "stretch", target), (False, "eyes", target), (True, "water", target)]
        if getattr(desktop, "pointer_picks_monitor", False):
            steps.insert(1, (False, "posture", 0))
        typed, pointer = "", target
        for was_hidden, buddy, monitor in steps:
            if monitor != pointer:
                desktop.point_at(monitor)
                pointer = monitor
            if was_hidden:
                program.hide()
                wait_until(lambda: not desktop.window(), 10, "the window to hide")
            line = f"{KEYS}{'h' if was_hidden else 'v'}{monitor}"
            # Typed on as the card comes: the terminal keeps the keys.
            shown = program.pop_up(buddy, while_arriving=lambda: desktop.type(line))
            window, card = expected_places(desktop, monitor, shown)
            shot = None

            # Under the card, only the stage's own background or what was
            # there (a page released while hidden may show one old frame as
            # it maps again: the settled picture counts).
            below = (window[0], card[1] + card[3] + 1, window[2],
                     window[1] + window[3] - card[1] - card[3] - 1)

            def card_shows():
                nonlocal shot
                shot = desktop.grab()
                return (shot.shows_card(covered, card, window) and
                        shot.only_colours(covered, below, shown["stage"]))
            found = wait_until_or_none(card_shows, 10)
            shot.save(f"{name}-pop-up{'-was-hidden' if was_hidden else ''}"
                      f"{'' if monitor == target else f'-output-{monitor}'}")
            assert found or not shot.shows_card(covered, card, window), \
                "the home page shows under the card"
            assert found, f"the card is not exactly at {card} in a window at {window}, the " \
                          f"top right of output {monitor}"
            if hasattr(desktop, "geometry"):
                at = desktop.geometry()
                assert at[:2] == window[:2], f"the window is at {at}, not at {window}"
            assert desktop.focused_is_terminal(), "the pop-up took the keyboard"
            home = getattr(desktop, "home_tile", lambda: None)()
            if home and not was_hidden:
                # The window's own tile, seen beside the card, still shows the
                # page (a picture of it), not a see-through hole.
                assert shot.changed(covered, home) < 0.1, "the window's tile changed under the card"
            if hasattr(desktop, "kept_above"):
                assert desktop.kept_above(), "the card is not kept above"
            typed += line + "\n"
            wait_until(lambda: user.read("keys") == typed, 10,
                       f"the keys typed as the card came in the terminal "
                       f"(it has {user.read('keys')!r})")
            assert program.app.shown("stage"), "the keys typed as it came answered the card"

            how = answer_by_mouse(desktop, program, window, wait=False)
            if was_hidden:
                wait_until(lambda: not desktop.window(), 10, "the window hidden again")
            else:
                wait_until(desktop.window, 10, "the window back")
            wait_until(desktop.focused_is_terminal, 10,
                       f"the terminal to have the keyboard again after a {how} answer")
            if before_geometry and not was_hidden:
                wait_until(lambda: desktop.geometry() == before_geometry, 5,
                           f"the window back at {before_geometry} (at {desktop.geometry()})")
                assert not desktop.kept_above(), "still kept above"
            if hasattr(desktop, "above_terminal") and not was_hidden:
                wait_until(lambda: not desktop.above_terminal(), 5,
                           f"the window back below the terminal after a {how} answer")
            if notifications:
                notifications.gone(f"after a {how} answer")
            # The next line the person types goes where it went before the card.
            after = f"{KEYS}after{buddy}"
            desktop.type(after)
            typed += after + "\n"
            wait_until(lambda: user.read("keys") == typed, 10,
                       f"the keys typed after a {how} answer in the terminal "
                       f"(it has {user.read('keys')!r})")
            assert not program.app.shown("stage"), "the card is still up"

        if hasattr(desktop, "full_screen"):
            # A full-screen window: where the desktop does not say which window
            # is full screen, the card shows above it (never hidden behind it)
            # and the person's keys and window are as before it afterwards.
            desktop.full_screen(True)
            time.sleep(0.5)  # the terminal paints at its new size
            full = desktop.grab()
            line = f"{KEYS}full"
            shown = program.pop_up("posture", while_arriving=lambda: desktop.type(line))
            window, card = expected_places(desktop, target, shown)
            found = wait_until_or_none(lambda: desktop.grab().shows_card(full, card, window), 10)
            desktop.grab().save(f"{name}-pop-up-over-full-screen")
            assert found, f"the card is not at {card} above the full-screen window"
            typed += line + "\n"
            wait_until(lambda: user.read("keys") == typed, 10,
                       f"the keys typed over full screen (it has {user.read('keys')!r})")
            answer_by_mouse(desktop, program, window)
            wait_until(desktop.focused_is_terminal, 10, "the full-screen terminal's keyboard back")
            desktop.full_screen(False)

        if notifications:
            # The card on screen is not said twice.
            assert notifications.card_calls() == [], notifications.card_calls()
        # Shown again after a pop-up that found it hidden: as the person chose,
        # not on top, still on every workspace.
        assert program.launch() == 0
        wait_until(desktop.window, 10, "the window to map again")
        if hasattr(desktop, "kept_above"):
            wait_until(desktop.on_all_workspaces, 5, "the window on every workspace again")
            assert not desktop.kept_above(), "shown again, but kept above"
        # After the pop-ups the keys reach the page again (the page was carried
        # into the card and back): Tab goes on from the control that has the
        # focus, not from the page's start as the window's own key handling
        # would take it.
        if hasattr(desktop, "press_tab_in_window"):
            app = program.app
            app.execute("document.getElementById('settingsBtn').focus()")
            desktop.press_tab_in_window()
            wait_until(lambda: app.execute("return document.activeElement.id") != "settingsBtn",
                       10, "Tab to reach the page")
            now = app.execute("return document.activeElement.id")
            assert now not in ("", "hideBtn"), f"Tab started again at the page's start ({now!r})"
        program.close()
        print(f"{name}: every check passed")
        passed = True
        return 0
    except Skip as why:
        print(f"{name}: skipped: {why}")
        passed = True
        return SKIP
    finally:
        user.end(logs_as=None if passed else name)


def wait_until_or_none(condition, timeout):
    try:
        return wait_until(condition, timeout, "")
    except AssertionError:
        return None


if __name__ == "__main__":
    if not (PROGRAM and APP_ID):
        sys.exit("SHELF_MATES_PROGRAM and SHELF_MATES_APP_ID must be set")
    sys.exit(run(sys.argv[1]))
