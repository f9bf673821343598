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


DESKTOPS = {
    "x11": lambda: X11(),
    "sway": lambda: Sway(),
    "sway-two-outputs": lambda: Sway(outputs=2),
}


def pop_up(link, work):
    """What the program sends for a pop-up: compact, on top, shown, then
    sized and placed on the monitor where the person works."""
    link.send("batch", ops=[{"op": "class", "id": "body", "name": "compact", "on": True}])
    link.send("compact", on=True)
    link.send("onTop", on=True)
    link.send("unminimise")
    link.send("show")
    state = link.settled()
    time.sleep(0.06)
    link.send("size", w=372, h=CARD_HEIGHT + 20, logical=True)
    monitor = state.get("work")
    if monitor:
        x, y = compact_position(monitor)
        link.send("move", x=x, y=y)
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
    """Where the card's pixels must be: x, y, w, h on the whole screen."""
    left = monitor_index * desktop.size[0]
    return left + desktop.size[0] - 388, 16, 372, CARD_HEIGHT + 20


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
        wait_until(desktop.window, 20, "the window to map")
        link.settled()
        wm_class = desktop.wm_class()
        expected = f'"{APP_ID}", "{APP_ID}"' if isinstance(desktop, X11) else APP_ID
        assert wm_class == expected, f"app_id/WM_CLASS is {wm_class!r}, not {expected}"
        saved = link.settled()
        before_geometry = desktop.geometry() if isinstance(desktop, X11) else None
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
            pop_up(link, target)
            card = expected_card(desktop, target)
            time.sleep(0.8)  # the card paints
            shot = desktop.grab()
            shot.save(f"{name}-pop-up{'-was-hidden' if was_hidden else ''}")
            assert shot.shows_rect(covered, card), \
                f"the card is not exactly at {card}, the top right of output {target}"
            assert desktop.focused_is_terminal(), "the pop-up took the keyboard"
            if isinstance(desktop, X11):
                assert desktop.above_terminal(), "the card is not above the terminal"
                assert "_NET_WM_STATE_ABOVE" in desktop.states(), "not kept above"
            desktop.type(KEYS + ("h" if was_hidden else "v"))
            after = restore(link, saved, was_hidden)
            assert after["visible"] == (not was_hidden), after
            time.sleep(0.3)
            assert desktop.focused_is_terminal(), "the window took the keyboard afterwards"
            if isinstance(desktop, X11) and not was_hidden:
                wait_until(lambda: desktop.geometry() == before_geometry, 5,
                           f"the window back at {before_geometry} (at {desktop.geometry()})")
                assert "_NET_WM_STATE_ABOVE" not in desktop.states(), "still kept above"
            if isinstance(desktop, Sway) and not was_hidden:
                wait_until(desktop.window, 5, "the window back in the tree")

        wait_until(lambda: user.read("keys") == f"{KEYS}v\n{KEYS}h\n", 5,
                   f"the keys in the terminal (it has {user.read('keys')!r})")
        # Shown again after a pop-up that found it hidden: as the person chose,
        # not on top, still on every workspace.
        link.send("show")
        wait_until(desktop.window, 10, "the window to map again")
        if isinstance(desktop, X11):
            wait_until(desktop.on_all_workspaces, 5, "the window on every workspace again")
            assert "_NET_WM_STATE_ABOVE" not in desktop.states(), "shown again, but kept above"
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
