"""What every end-to-end test needs: its own X display, its own home and XDG
folders, the real program, and ways to look at the screen."""

import os
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

PROGRAM = os.environ.get("SHELF_MATES_PROGRAM", "")
ARTIFACTS = os.environ.get("SHELF_MATES_ARTIFACTS", tempfile.gettempdir())
TITLE = "Shelf Mates"


def wait_until(condition, timeout, what):
    """Polls until condition() is true; the bound only keeps a broken run from hanging."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.05)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def descendants(root):
    """(pid, program name) of every process below root."""
    kids = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                kids.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(pid))
        except (OSError, IndexError, ValueError):
            pass
    found, todo = [], [root]
    while todo:
        for pid in kids.get(todo.pop(), []):
            try:
                found.append((pid, os.path.basename(os.readlink(f"/proc/{pid}/exe"))))
            except OSError:
                continue
            todo.append(pid)
    return found


class Display:
    """An Xvfb server on a display number it picks itself, without a window manager."""

    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class DesktopTest(unittest.TestCase):
    """A display and a private home for one test; the programs it starts end with it."""

    # Whether the test's session bus has a StatusNotifierWatcher (a tray host).
    tray_watcher = True

    def setUp(self):
        self.assertTrue(PROGRAM and os.access(PROGRAM, os.X_OK), "SHELF_MATES_PROGRAM not set")
        self.display = Display()
        self.addCleanup(self.display.stop)
        self.home = tempfile.mkdtemp(prefix="shelf-e2e-")
        self.addCleanup(shutil.rmtree, self.home, True)
        runtime = os.path.join(self.home, "run")
        os.mkdir(runtime, 0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": self.display.name,
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "SHELF_MATES_LOG": "debug",
            # The driver's input never reaches the X server, whose idle time
            # only grows: nobody here is ever away from the desk.
            "SHELF_MATES_IDLE_THRESHOLD_MS": "86400000",
        }
        self.procs = []
        self.addCleanup(self._end_programs)

    def _end_programs(self):
        for proc in self.procs:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()

    def start(self, *argv, env=None, log_name="program"):
        """Starts argv under a private D-Bus session; output goes to a log file."""
        log = open(os.path.join(self.home, f"{log_name}-{len(self.procs)}.log"), "w+")
        self.addCleanup(log.close)
        # The bus has a tray, as most desktops do (tray_watcher.py), unless the
        # test stands for a desktop without one.
        watcher = (["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "tray_watcher.py")]
                   if self.tray_watcher else [])
        proc = subprocess.Popen(["dbus-run-session", "--", *watcher, *argv], env=env or self.env,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        proc.log = log
        self.procs.append(proc)
        return proc

    def start_program(self, *args, log_name="program"):
        return self.start(PROGRAM, *args, log_name=log_name)

    def start_driver(self):
        """WebKitWebDriver, for a program it starts with --automation; its port
        once it listens. Its output (the program's too) is kept among the
        artifacts, for a failure's story."""
        port = free_port()
        self.driver = self.start("WebKitWebDriver", f"--port={port}", log_name="driver")
        self.addCleanup(self._keep_driver_log)
        wait_until(lambda: listening(port), 20, "WebKitWebDriver")
        return port

    def _keep_driver_log(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, f"{self.id().split('.')[-1]}-program.log"), "w") as f:
            f.write(self.output(self.driver))

    def program_pids(self):
        """The program's processes in this test's home, however started."""
        real = os.path.realpath(PROGRAM)
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") != real:
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"HOME={self.home}".encode() in f.read().split(b"\0"):
                        found.append(int(pid))
            except OSError:
                pass
        return found

    @staticmethod
    def output(proc):
        proc.log.flush()
        with open(proc.log.name) as f:
            return f.read()

    def wait_for_output(self, proc, text, timeout=30):
        wait_until(lambda: text in self.output(proc) or proc.poll() is not None, timeout,
                   f"'{text}' from the program")
        self.assertIn(text, self.output(proc), "the program ended early")

    def visible_windows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"],
                               env=self.env, capture_output=True, text=True)
        return found.stdout.split()

    def close_window(self, window):
        """Sends the window the system's close request (WM_DELETE_WINDOW)."""
        subprocess.run(["python3", os.path.join(os.path.dirname(__file__), "x11_close.py"),
                        window], env=self.env, check=True)

    def _grab(self):
        """The screen as binary PPM. Now and then a grab taken while a window
        maps or changes size fails: it is taken again."""
        for attempt in range(5):
            run = subprocess.run("set -o pipefail; xwd -root -silent | xwdtopnm", shell=True,
                                 executable="/bin/bash", env=self.env, capture_output=True)
            if run.returncode == 0 and run.stdout:
                return run.stdout
            time.sleep(0.3)
        raise RuntimeError("the screen could not be grabbed: " + run.stderr.decode()[-500:])

    def screenshot(self, name, painted=True):
        """The whole screen as PNG among the test artifacts; with `painted`, once
        something other than the empty black screen shows."""
        ppm = self._grab()
        if painted:
            def drawn():
                nonlocal ppm
                ppm = self._grab()
                return any(ppm[-len(ppm) // 2:])  # header aside, any lit pixel
            wait_until(drawn, 15, "the window to paint")
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, f"{self.id().split('.')[-1]}-{name}.png")
        with open(path, "wb") as f:
            subprocess.run(["pnmtopng"], input=ppm, stdout=f, check=True)
        return path
