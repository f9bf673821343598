"""Real desktops, headless, for the window process: a test user of its own, a
compositor or an X server with a window manager started once, a terminal to
cover the window with, the window process driven over its link the way the
program drives it, and ways to read the desktop's own window tree and its
screen."""

import json
import os
import pwd
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import wait_until  # noqa: E402  (the end-to-end tests' own)

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests
WINDOW_PROGRAM = os.environ.get("SHELF_MATES_WINDOW_PROGRAM", "")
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


# --- the window process over its link

class WindowLink:
    """The window process as the program starts it: its end of a socket pair
    on descriptor 3. Commands and events as docs/bridge.md lists them."""

    def __init__(self, user, env):
        self.sock, theirs = socket.socketpair()
        fd = theirs.fileno()
        self.proc = user.start(["sh", "-c", f'exec "$0" --link-fd=3 3<&{fd} {fd}<&-',
                                WINDOW_PROGRAM], env, "window", pass_fds=(fd,))
        theirs.close()
        self.sock.settimeout(0.05)
        self.buffer = b""
        self.sent = 0
        self.state = {}

    def send(self, command, **fields):
        payload = json.dumps({"c": command, **fields}).encode()
        self.sock.sendall(str(len(payload)).encode() + b"\n" + payload)
        self.sent += 1

    def pump(self):
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise AssertionError("the window process ended")
                self.buffer += chunk
        except socket.timeout:
            pass
        while b"\n" in self.buffer:
            head, rest = self.buffer.split(b"\n", 1)
            size = int(head)
            if len(rest) < size:
                break
            event = json.loads(rest[:size])
            self.buffer = rest[size:]
            if event.get("e") == "state":
                self.state = event

    def settled(self):
        """The window's state once it has handled every command sent."""
        def current():
            self.pump()
            return self.state.get("seen") == self.sent
        wait_until(current, 10, "the window process to catch up")
        return self.state

    def wait_state(self, condition, what, timeout=10):
        def met():
            self.pump()
            return self.state.get("seen") == self.sent and condition(self.state)
        wait_until(met, timeout, what)
        return self.state

    def close(self):
        self.sock.close()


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

    def shows_rect(self, before, rect):
        """Whether something new fills exactly rect: the strips just inside its
        left, top and right edges changed from `before`, the strips just outside
        its left edge and below it did not."""
        x, y, w, h = rect
        inside = [(x + 1, y + 1, 4, h - 2), (x + 1, y + 1, w - 2, 4), (x + w - 5, y + 1, 4, h - 2)]
        outside = [(x - 6, y, 4, h), (x, y + h + 2, w, 4)]
        return (all(self.changed(before, r, step=2) > 0.9 for r in inside) and
                all(self.changed(before, r, step=2) < 0.1 for r in outside))

    def save(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, f"desktop-{name}.png")
        with open(path, "wb") as f:
            subprocess.run(["pnmtopng"], input=self.ppm, stdout=f, check=True)
        return path


def compact_position(monitor):
    """Where the program puts the compact window: top right of the work area."""
    scale = monitor["scale"]
    x, y, w, _ = monitor["area"]
    return x + w - round(388 * scale), y + round(16 * scale)
