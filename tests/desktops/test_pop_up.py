"""A pop-up on a real desktop, headless: the window shows as the person left
it, a terminal covers it and has the keyboard, then a pop-up comes: compact,
at the top right of the output where the person works, above the terminal,
while the keys typed meanwhile still reach the terminal. Afterwards the
window is back as it was. Usage: test_pop_up.py DESKTOP (a name in DESKTOPS).
Exits 77 when the desktop's programs are not installed."""

import os
import re
import subprocess
import sys
import time

from desktops import (APP_ID, SKIP, WINDOW_PROGRAM, Picture, Skip, TestUser, WindowLink,
                      base_env, compact_position, need, session_bus, wait_until)

KEYS = "shelf42"
CARD_HEIGHT = 300  # logical pixels, as a measured card would give


class X11:
    """Xvfb with openbox."""

    layer_surface = False
    size = (1280, 800)

    def start(self, user, env):
        need("Xvfb", "openbox", "xterm", "xdotool", "xprop", "xwd", "xwdtopnm", "pnmtopng")
        read, write = os.pipe()
        user.start(["Xvfb", "-displayfd", str(write), "-screen", "0",
                    f"{self.size[0]}x{self.size[1]}x24", "-nolisten", "tcp"],
                   env, "xvfb", pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as f:
            env["DISPLAY"] = ":" + f.readline().strip()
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
        user.start(["xterm", "-maximized", "-e", "sh", "-c", f"cat > {user.path('keys')}"],
                   self.env, "terminal")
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


class Sway:
    """Headless sway: layer surfaces, a tabbed layout the terminal covers the
    window in, `outputs` outputs."""

    layer_surface = True

    def __init__(self, outputs=1):
        self.outputs = outputs
        self.size = (1600, 1000)

    def start(self, user, env):
        need("sway", "swaymsg", "grim", "foot", "wtype")
        config = user.path("sway.conf")
        lines = [f"output HEADLESS-{n + 1} resolution {self.size[0]}x{self.size[1]} "
                 f"position {n * self.size[0]} 0" for n in range(self.outputs)]
        lines += ["xwayland disable", "workspace_layout tabbed", "default_border none",
                  "focus_follows_mouse no"]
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

    def msg(self, *args):
        out = subprocess.run(["swaymsg", "-r", *args], env=self.env, capture_output=True,
                             text=True, check=True).stdout
        return __import__("json").loads(out)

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

    def point_at(self, monitor):
        self.msg("focus", "output", f"HEADLESS-{monitor + 1}")

    def grab(self):
        return Picture(subprocess.run(["grim", "-t", "ppm", "-"], env=self.env,
                                      capture_output=True, check=True).stdout)

    def on_all_workspaces(self):
        return True

    def wm_class(self):
        node = self.window_node()
        return node and node.get("app_id")


class Gnome:
    """Headless GNOME Shell on Wayland, the window through XWayland as the
    program starts it there; our own small extension answers what GNOME keeps
    from other callers (its window list, screen grabs, typing)."""

    layer_surface = False
    size = (1600, 1000)
    EXTENSION = "desktop-tests@shelf-mates"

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
                    f"{self.size[0]}x{self.size[1]}", f"--wayland-display={display}"],
                   dict(env, XDG_SESSION_TYPE="wayland"), "gnome-shell")
        self.env = env
        wait_until(lambda: self.call("Display") is not None, 40, "GNOME Shell and its extension")
        x_display, _, x_authority = wait_until(lambda: self.call("Display"), 20,
                                               "XWayland").partition(" ")
        env["WAYLAND_DISPLAY"] = display
        env["DISPLAY"] = x_display
        env["XAUTHORITY"] = x_authority
        env["GDK_BACKEND"] = "x11"  # what the program gives its window process here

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
        return __import__("ast").literal_eval(out)[0]

    def windows(self):
        return __import__("json").loads(self.call("Windows") or "[]")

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

    def point_at(self, monitor):
        pass

    def grab(self):
        path = os.path.join(self.env["HOME"], "grab.png")
        assert self.call("Grab", path) is not None, "no screen grab"
        return Picture(subprocess.run(["pngtopnm", path], capture_output=True, check=True).stdout)

    def geometry(self):
        return tuple(self.window_node()["rect"])

    def work_area(self, monitor):
        return self.window_node()["work_area"]

    def kept_above(self):
        return self.window_node()["above"]

    def on_all_workspaces(self):
        return self.window_node()["on_all_workspaces"]


class Weston:
    """Headless weston, native Wayland: the baseline with neither layer
    surfaces nor a window list; the window can only say that it cannot keep
    itself above (Settings says so) and must come through a pop-up whole."""

    baseline = True

    def start(self, user, env):
        need("weston")
        display = "wayland-sm"
        user.start(["weston", "--backend=headless-backend.so", f"--socket={display}",
                    "--idle-time=0"], env, "weston")
        wait_until(lambda: os.path.exists(os.path.join(env["XDG_RUNTIME_DIR"], display)), 15,
                   "weston's socket")
        env["WAYLAND_DISPLAY"] = display
        env["GDK_BACKEND"] = "wayland"


DESKTOPS = {
    "x11": lambda: X11(),
    "sway": lambda: Sway(),
    "sway-two-outputs": lambda: Sway(outputs=2),
    "gnome": lambda: Gnome(),
    "weston": lambda: Weston(),
}


def pop_up(link, work):
    """What the program sends for a pop-up: compact, on top, shown, then
    sized and placed on the monitor where the person works, in the program's
    three rounds (a window manager may keep the first move on screen at the
    old size)."""
    link.send("batch", ops=[{"op": "class", "id": "body", "name": "compact", "on": True}])
    link.send("compact", on=True)
    link.send("onTop", on=True)
    link.send("unminimise")
    link.send("show")
    monitor = link.settled().get("work")
    for delay in (0.06, 0.3, 0.8):
        time.sleep(delay)
        link.send("size", w=372, h=CARD_HEIGHT + 20, logical=True)
        if monitor:
            link.send("move", x=compact_position(monitor)[0], y=compact_position(monitor)[1])
    return monitor


def restore(link, saved, was_hidden):
    link.send("batch", ops=[{"op": "class", "id": "body", "name": "compact", "on": False}])
    link.send("compact", on=False)
    link.send("onTop", on=False)
    link.send("size", w=saved["size"][0], h=saved["size"][1])
    link.send("move", x=saved["position"][0], y=saved["position"][1])
    if was_hidden:
        link.send("hide")
    return link.settled()


def expected_card(desktop, monitor_index):
    """Where the card's pixels must be: x, y, w, h on the whole screen: the
    top right of the output's work area (the whole output but for panels)."""
    if hasattr(desktop, "work_area"):
        x, y, w, _ = desktop.work_area(monitor_index)
    else:
        x, y, w = monitor_index * desktop.size[0], 0, desktop.size[0]
    return x + w - 388, y + 16, 372, CARD_HEIGHT + 20


def run(name):
    desktop = DESKTOPS[name]()
    user = TestUser()
    passed = False
    try:
        env = base_env(user)
        session_bus(user, env)
        desktop.start(user, env)
        link = WindowLink(user, dict(env))
        # The window as the person left it: shown, then covered.
        link.send("allWorkspaces", on=True)
        link.send("show")
        if getattr(desktop, "baseline", False):
            shown = link.wait_state(lambda s: s["visible"], "the window to show")
            assert not shown["keepsAbove"], "says it stays above where nothing keeps it there"
            pop_up(link, 0)
            restore(link, shown, was_hidden=False)
            assert link.settled()["visible"]
            print(f"{name}: the baseline holds")
            passed = True
            return 0
        wait_until(desktop.window, 20, "the window to map")
        link.settled()
        wm_class = desktop.wm_class()
        expected = f'"{APP_ID}", "{APP_ID}"' if isinstance(desktop, X11) else APP_ID
        assert wm_class == expected, f"app_id/WM_CLASS is {wm_class!r}, not {expected}"
        saved = link.settled()
        assert saved.get("keepsAbove"), "the window says this desktop cannot keep it above"
        before_geometry = desktop.geometry() if hasattr(desktop, "geometry") else None
        # The person works on the last output, in a terminal that has the keys.
        target = getattr(desktop, "outputs", 1) - 1
        desktop.point_at(target)
        desktop.cover(user)
        time.sleep(0.5)  # the terminal paints
        covered = desktop.grab()
        covered.save(f"{name}-covered")

        for was_hidden in (False, True):
            if was_hidden:
                link.send("hide")
                link.wait_state(lambda s: not s["visible"], "the window to hide")
            work = pop_up(link, target)
            card = expected_card(desktop, target)
            time.sleep(0.3)  # the card paints
            shot = desktop.grab()
            shot.save(f"{name}-pop-up{'-was-hidden' if was_hidden else ''}")
            assert shot.shows_rect(covered, card), \
                f"the card is not exactly at {card}, the top right of output {target} " \
                f"(the window process saw the work area {work})"
            assert desktop.focused_is_terminal(), "the pop-up took the keyboard"
            if hasattr(desktop, "kept_above"):
                assert desktop.kept_above(), "the card is not kept above"
            desktop.type(KEYS + ("h" if was_hidden else "v"))
            after = restore(link, saved, was_hidden)
            assert after["visible"] == (not was_hidden), after
            time.sleep(0.3)
            assert desktop.focused_is_terminal(), "the window took the keyboard afterwards"
            if before_geometry and not was_hidden:
                wait_until(lambda: desktop.geometry() == before_geometry, 5,
                           f"the window back at {before_geometry} (at {desktop.geometry()})")
                assert not desktop.kept_above(), "still kept above"
            if isinstance(desktop, Sway) and not was_hidden:
                wait_until(desktop.window, 5, "the window back in the tree")

        wait_until(lambda: user.read("keys") == f"{KEYS}v\n{KEYS}h\n", 5,
                   f"the keys in the terminal (it has {user.read('keys')!r})")
        # Shown again after a pop-up that found it hidden: as the person chose,
        # not on top, still on every workspace.
        link.send("show")
        wait_until(desktop.window, 10, "the window to map again")
        if hasattr(desktop, "kept_above"):
            wait_until(desktop.on_all_workspaces, 5, "the window on every workspace again")
            assert not desktop.kept_above(), "shown again, but kept above"
        link.close()
        print(f"{name}: every check passed")
        passed = True
        return 0
    except Skip as why:
        print(f"{name}: skipped: {why}")
        passed = True
        return SKIP
    finally:
        user.end(logs_as=None if passed else name)


if __name__ == "__main__":
    if not (WINDOW_PROGRAM and APP_ID):
        sys.exit("SHELF_MATES_WINDOW_PROGRAM and SHELF_MATES_APP_ID must be set")
    sys.exit(run(sys.argv[1]))
