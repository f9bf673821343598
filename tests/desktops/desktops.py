"""Real desktops, headless: a test user of its own, a compositor or an X
server with a window manager started once, a terminal to cover the window
with, the real program signed in to the local stand-in, and ways to read the
desktop's own window tree, its notifications and its screen."""

import json
import math
import os
import pwd
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from account_backend import Backend  # noqa: E402  (the end-to-end tests' own)
from harness import free_port, listening, wait_until  # noqa: E402
from own_program import set_switches, sign_in_new_user  # noqa: E402
from signed_in import App  # noqa: E402

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests
PROGRAM = os.environ.get("SHELF_MATES_PROGRAM", "")
TRAY_WATCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e",
                            "tray_watcher.py")
APP_ID = os.environ.get("SHELF_MATES_APP_ID", "")
ARTIFACTS = os.environ.get("SHELF_MATES_ARTIFACTS", tempfile.gettempdir())
USER_PREFIX = "smdk"


class Skip(Exception):
    pass


def need(*programs):
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        raise Skip("not installed: " + " ".join(missing))


class TestUser:
    """A user of its own (compositors refuse to run as root), with a home and a
    private runtime folder; removed with everything it ran."""

    def __init__(self):
        if os.geteuid() != 0:
            # Already someone else than root: run as this user.
            self.name, self.created = pwd.getpwuid(os.geteuid()).pw_name, False
            self.home = tempfile.mkdtemp(prefix="smdk-home-")
        else:
            self.name, self.created = f"{USER_PREFIX}{secrets.token_hex(4)}", True
            subprocess.run([shutil.which("useradd", path="/usr/sbin:/sbin"), "-m", "-s",
                            "/bin/sh", self.name], check=True)
            self.home = pwd.getpwnam(self.name).pw_dir
        self.runtime = os.path.join(self.home, "run")
        self.run(["mkdir", "-m", "0700", "-p", self.runtime])
        self.procs = []

    def argv(self, argv):
        runuser = shutil.which("runuser", path="/usr/sbin:/sbin:/usr/bin:/bin")
        return [runuser, "-u", self.name, "--", *argv] if self.created else list(argv)

    def run(self, argv, env=None, **kw):
        return subprocess.run(self.argv(argv), env=env, **kw)

    def start(self, argv, env, log, pass_fds=()):
        log_file = open(os.path.join(self.home, log + ".log"), "w+")
        proc = subprocess.Popen(self.argv(argv), env=env, stdout=log_file,
                                stderr=subprocess.STDOUT, pass_fds=pass_fds,
                                start_new_session=True)
        proc.log_path = log_file.name
        self.procs.append(proc)
        return proc

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def read(self, *parts):
        try:
            with open(self.path(*parts)) as f:
                return f.read()
        except OSError:
            return ""

    def end(self, logs_as=None):
        """Ends everything it ran; with logs_as, keeps the programs' logs among
        the artifacts under that name."""
        if logs_as:
            os.makedirs(ARTIFACTS, exist_ok=True)
            for proc in self.procs:
                if proc.log_path == os.devnull:
                    continue
                shutil.copy(proc.log_path, os.path.join(
                    ARTIFACTS, f"desktop-{logs_as}-{os.path.basename(proc.log_path)}"))
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                    proc.wait(timeout=5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    proc.wait()
        if self.created:
            # What its programs started on their own (daemons a bus or the
            # compositor launched) is the user's too and goes with it.
            uid = pwd.getpwnam(self.name).pw_uid
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    if os.stat(f"/proc/{pid}").st_uid == uid:
                        os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
            time.sleep(0.2)
            subprocess.run([shutil.which("userdel", path="/usr/sbin:/sbin"), "-r", self.name],
                           check=False,
                           stderr=subprocess.DEVNULL)
        else:
            shutil.rmtree(self.home, ignore_errors=True)


def base_env(user):
    return {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": user.home, "USER": user.name,
            "XDG_RUNTIME_DIR": user.runtime, "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1",
            "XDG_CONFIG_HOME": user.path(".config"), "XDG_CACHE_HOME": user.path(".cache"),
            "XDG_DATA_HOME": user.path(".local", "share")}


def session_bus(user, env):
    """A session bus of the test user's own; notification daemons start on it."""
    out = user.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                    "--print-pid=1"], env=env, capture_output=True, text=True, check=True)
    address, pid = out.stdout.split()[:2]
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    return int(pid)


# --- the real program

class Program:
    """The program as the person's login starts it, with the test hooks on,
    signed in through its own gate as a new user of the local stand-in, its
    page worked through WebKitWebDriver attached at the inspector address.
    With `tray_watcher`, the session bus gets a StatusNotifierWatcher (a
    desktop whose tray the test does not start itself)."""

    def __init__(self, user, env, tray_watcher=False):
        self.user = user
        inspector = free_port()
        self.env = dict(env, **Backend().env, SHELF_MATES_TEST_HOOKS="1",
                        SHELF_MATES_LOG="debug",
                        WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector}",
                        # Input made by the tests may not reach the desktop's
                        # idle counter: nobody here is ever away.
                        SHELF_MATES_IDLE_THRESHOLD_MS="86400000")
        argv = [PROGRAM, "--automation"]
        if tray_watcher:
            argv = ["/usr/bin/python3", TRAY_WATCHER, *argv]
        self.proc = user.start(argv, self.env, "program")
        wait_until(lambda: listening(inspector) or self.proc.poll() is not None, 30,
                   "the page's inspector")
        assert self.proc.poll() is None, "the program ended: " + user.read("program.log")[-2000:]
        port = free_port()
        user.start(["WebKitWebDriver", f"--port={port}", f"--target=127.0.0.1:{inspector}"],
                   env, "driver")
        wait_until(lambda: listening(port), 20, "WebKitWebDriver")
        self.app = App(port, "shelf-mates", [])

    def sign_in(self):
        """A new user, up to the home screen, with working hours off (a buddy
        may come at any hour) and pop-ups not kept in front: the window sits
        among the others as the person left it."""
        sign_in_new_user(self.app, Backend(), "desktop")
        set_switches(self.app, workOn=False, frontOn=False)

    def launch(self, *args):
        """A second launch, handed over to the running program; its exit status."""
        return self.user.run([PROGRAM, *args], env=self.env, timeout=30,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

    def pop_up(self, buddy, while_arriving=None):
        """The buddy's real pop-up, due at once through the ordinary due path;
        `while_arriving` runs as soon as it is on its way (the person typing on).
        Once the window is compact, answers in logical pixels its size
        (`window`: w, h), the card's place in it (`card`: x, y, w, h) and the
        stage's background colour around the card (`stage`: r, g, b, or None
        where it is transparent)."""
        assert self.launch(f"--test-pop-up={buddy}") == 0
        if while_arriving:
            while_arriving()
        app = self.app
        app.wait_for(lambda: app.shown("stage") and app.has_class("body", "compact"),
                     what="the pop-up")
        measure = """const r = document.getElementById('pop').getBoundingClientRect();
            const bg = getComputedStyle(document.getElementById('stage')).backgroundColor;
            return {window: [innerWidth, innerHeight],
                    card: [r.left, r.top, r.width, r.height].map(Math.round), stage: bg};"""

        def fitted():
            # Compact, and sized to this card: no more around it than the
            # stage's padding (a window left at an earlier card's height
            # shows it at the bottom of a taller stage).
            m = app.execute(measure)
            (_, top, _, height), (width, window_height) = m["card"], m["window"]
            return (width == 372 and 0 <= top and top + height <= window_height and
                    abs(window_height - min(math.ceil(height) + 20, 760)) <= 1 and m)
        shown = wait_until(fitted, 10, "the window to fit the card")
        app.wait_for(lambda: app.execute(
            """const a = document.querySelector('#popChar .body-bob').getAnimations();
               return a.length > 0 && a.every(x => x.playState === 'running')"""), 5,
                     "the buddy to move")
        colour = [int(c) for c in re.findall(r"[\d.]+", shown["stage"])]
        shown["stage"] = tuple(colour[:3]) if len(colour) == 3 or colour[3] == 1 else None
        return shown

    def centre_of(self, element_id):
        """The middle of a page element, in the window's logical pixels."""
        return self.app.execute(f"""const r = document.getElementById('{element_id}')
            .getBoundingClientRect(); return [Math.round(r.left + r.width / 2),
                                              Math.round(r.top + r.height / 2)];""")

    def done(self):
        """The person answers the pop-up (as a click on its button would)."""
        self.app.execute("document.getElementById('doneBtn').click()")
        self.app.wait_gone("stage")

    def hide(self):
        self.app.execute("document.getElementById('hideBtn').click()")

    def close(self):
        self.app.close()


# --- screens

def read_ppm(data):
    """(width, height, 8-bit rgb bytes) of a binary PPM (P6). xwdtopnm writes
    16-bit samples once a window with an alpha channel is on screen."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6", fields[0]
    rgb = data[pos + 1:]
    if int(fields[3]) > 255:
        rgb = rgb[0::2]  # the high byte of each big-endian sample
    return int(fields[1]), int(fields[2]), rgb


class Picture:
    def __init__(self, ppm):
        self.ppm = ppm
        self.width, self.height, self.rgb = read_ppm(ppm)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def changed(self, other, rect, step=6):
        """The share of sampled pixels in rect (x, y, w, h) that differ from other."""
        x0, y0, w, h = rect
        samples = differ = 0
        for y in range(max(y0, 0), min(y0 + h, self.height), step):
            for x in range(max(x0, 0), min(x0 + w, self.width), step):
                samples += 1
                differ += self.pixel(x, y) != other.pixel(x, y)
        return differ / samples if samples else 0.0

    def shows_card(self, before, card, window):
        """Whether a card with rounded corners fills exactly `card` in a
        window at `window` (x, y, w, h each): the strips just inside the card's
        edges (clear of its corners) changed from `before`, the strips just
        outside the window's left edge and below it did not."""
        x, y, w, h = card
        c = 24  # clear of the rounded corners
        inside = [(x + 1, y + c, 4, h - 2 * c), (x + w - 5, y + c, 4, h - 2 * c),
                  (x + c, y + 1, w - 2 * c, 4), (x + c, y + h - 5, w - 2 * c, 4)]
        wx, wy, ww, wh = window
        outside = [(wx - 6, wy, 4, wh), (wx, wy + wh + 2, ww, 4)]
        return (all(self.changed(before, r, step=2) > 0.9 for r in inside) and
                all(self.changed(before, r, step=2) < 0.1 for r in outside))

    def only_colours(self, before, rect, colour):
        """Whether every pixel in rect is as in `before` or of `colour`."""
        x0, y0, w, h = rect
        return all(self.pixel(x, y) in (before.pixel(x, y), colour)
                   for y in range(max(y0, 0), min(y0 + h, self.height))
                   for x in range(max(x0, 0), min(x0 + w, self.width), 3))

    def save(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, f"desktop-{name}.png")
        with open(path, "wb") as f:
            subprocess.run(["pnmtopng"], input=self.ppm, stdout=f, check=True)
        return path
