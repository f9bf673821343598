"""A working day and more of the real program, as fast as it allows: pop-ups
brought by the test hook and answered with Done, Skip and Snooze (some left
to close themselves), the window shown and hidden, the page released and
brought back, settings and memos changed, focus time on and off. The figures
of every process of the program's tree, taken at one fixed state (the page
released and brought back, home showing), tell whether anything grows.

Used by test_soak.py (a short run in the test suite) and bench/soak (the
long one, with the backend's outages and the gateway's figures)."""

import os
import subprocess
import time

from harness import PROGRAM, descendants, wait_until
from webdriver import WebDriverError

BUDDIES = ("stretch", "water", "eyes", "posture", "clock")
ANSWERS = ("doneBtn", "skipBtn", "snoozeBtn")
WINDOW_PROGRAM = "shelf-mates-window"
FIGURES = ("uss_kib", "rss_kib", "fds", "threads", "maps", "store")

STAGE_SHOWN = """const s = document.getElementById('stage');
    return !!s && s.getClientRects().length > 0"""
PAGE_POP_UP = STAGE_SHOWN + " && s.getAttribute('data-preview') !== '1'"
CLICK = "const e = document.getElementById(arguments[0]); if (e) e.click(); return !!e"


def figures(pid, store_dir=None):
    """USS and RSS (KiB), open descriptors, threads, mapped regions and the
    descriptors open on the device store's files of one process; None once
    it is gone."""
    try:
        f = {"uss_kib": 0, "rss_kib": 0}
        with open(f"/proc/{pid}/smaps_rollup") as src:
            for line in src:
                name, _, rest = line.partition(":")
                if name in ("Private_Clean", "Private_Dirty", "Private_Hugetlb"):
                    f["uss_kib"] += int(rest.split()[0])
                elif name == "Rss":
                    f["rss_kib"] = int(rest.split()[0])
        fds = os.listdir(f"/proc/{pid}/fd")
        f["fds"] = len(fds)
        store = 0
        if store_dir:
            for fd in fds:
                try:
                    if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(store_dir):
                        store += 1
                except OSError:
                    pass
        f["store"] = store
        with open(f"/proc/{pid}/status") as src:
            f["threads"] = next(int(l.split()[1]) for l in src if l.startswith("Threads:"))
        with open(f"/proc/{pid}/maps") as src:
            f["maps"] = sum(1 for _ in src)
        return f
    except (OSError, StopIteration, ValueError):
        return None


class Workload:
    """Drives one signed-in program of an OwnProgramTest."""

    def __init__(self, test, log_path):
        self.t = test
        self.log = open(log_path, "a")
        self.core = test.program_pids()[0]
        self.store_dir = os.path.join(test.env["XDG_DATA_HOME"], "shelf-mates")
        self.popups = 0
        self.steps = 0
        self.left = 0  # pop-ups left to close themselves
        self.others = []  # titles of the pop-ups that came by themselves
        self.answered = {a: 0 for a in ANSWERS}
        self.releases = 0
        self.memos = 0
        self.driven = None  # the window process the driver is attached to

    def close(self):
        self.log.close()

    # ---- the program's processes

    def window_pid(self):
        for pid, name in descendants(self.core):
            if name == WINDOW_PROGRAM:
                return pid
        return None

    def tree(self):
        """(role, pid) of the program and every process below it."""
        return [("program", self.core)] + [(name, pid) for pid, name in descendants(self.core)]

    def launch(self, *args):
        """A second launch; fails the run unless it exits 0."""
        code = subprocess.run(["dbus-run-session", "--", PROGRAM, *args], env=self.t.env,
                              stdout=self.log, stderr=subprocess.STDOUT, timeout=60).returncode
        self.t.assertEqual(code, 0, f"second launch {args}")

    def app(self):
        """The driver, attached to the window process now running."""
        pid = wait_until(self.window_pid, 30, "a window process")
        if pid != self.driven:
            self.t.connect()
            self.driven = pid
        return self.t.app

    def js(self, script, *args):
        return self.app().execute(script, *args)

    def click(self, element_id):
        if not self.js(CLICK, element_id):
            raise AssertionError(f"no #{element_id} on the page")

    # ---- steps

    def setup(self):
        """Every buddy on, Tick every day, from the home screen."""
        app = self.app()
        self.click("settingsBtn")
        app.wait_shown("settings")
        for buddy in BUDDIES:
            if not app.prop(f"on-{buddy}", "checked"):
                self.click(f"on-{buddy}")
        for day in range(7):
            if app.attr(f"day-clock-{day}", "aria-pressed") != "true":
                self.click(f"day-clock-{day}")
        app.wait_for(lambda: all(app.prop(f"on-{b}", "checked") for b in BUDDIES), 20,
                     "every buddy on")
        self.click("backBtn")
        app.wait_shown("home")

    def pop_up(self, answer):
        """One pop-up through the hook; answered with `answer` (an id of
        ANSWERS) or, with None, left showing."""
        buddy = BUDDIES[self.popups % len(BUDDIES)]
        self.launch(f"--test-pop-up={buddy}")
        app = self.app()
        app.wait_for(lambda: app.execute(PAGE_POP_UP), 30, f"{buddy}'s pop-up")
        self.popups += 1
        if answer:
            self.answer(answer)
            self.answered[answer] += 1

    def answer(self, button):
        app = self.app()
        title = app.text_of("popTitle")
        self.click(button)
        app.wait_for(lambda: not app.execute(STAGE_SHOWN) or app.text_of("popTitle") != title,
                     20, "the pop-up to close")
        return title

    def answer_what_shows(self):
        """Anything on screen (a memo due, the welcome back after focus time,
        a queued one) is answered with Done, so the next step starts clear."""
        if self.window_pid() is None:
            return
        for _ in range(10):
            try:
                if not self.js(STAGE_SHOWN):
                    return
                self.others.append(self.answer("doneBtn"))
            except WebDriverError:
                time.sleep(0.5)  # a page that is just (re)loading
            time.sleep(0.5)  # the next queued pop-up comes 400 ms after a close

    def hide(self):
        if self.t.visible_windows():
            self.click("hideBtn")
        wait_until(lambda: not self.t.visible_windows(), 10, "the window to hide")

    def show(self):
        """The window through a second launch, as a launcher shows it, up to
        a drawn home screen."""
        self.launch()
        wait_until(self.t.visible_windows, 30, "the window to show")
        app = self.app()
        app.wait_for(lambda: app.shown("home"), 30, "the home screen")

    def release(self):
        """Hidden until the page is released: the window process and WebKit's
        processes must end."""
        self.hide()
        wait_until(lambda: not [n for _, n in descendants(self.core)
                                if n == WINDOW_PROGRAM or n.startswith("WebKit")],
                   60, "the page's processes to end after the release")
        self.releases += 1
        if self.t.app:
            self.t.app.close()
            self.t.app = None
        self.driven = None

    def settings(self, n):
        """Settings opened, one or two things changed, closed."""
        self.show()
        self.click("settingsBtn")
        self.app().wait_shown("settings")
        change = n % 4
        if change == 0:
            self.click("hatsOn")
        elif change == 1:
            self.click("soundOn")
            self.click("soundOn")
        elif change == 2:
            self.js("document.querySelector('[data-tstep=\"%s\"]').click()" %
                    ("1" if n % 8 < 4 else "-1"))
        else:
            buddy = BUDDIES[n % 4]
            self.js("document.querySelector('[data-step=\"%s\"][data-id=\"%s\"]').click()" %
                    ("5" if n % 8 < 4 else "-5", buddy))
        self.memo(n)
        self.click("backBtn")
        self.app().wait_shown("home")

    def memo(self, n):
        """A memo written; the oldest deleted once there are three."""
        app = self.app()
        app.execute("const f = document.getElementById('memoText'); f.focus();"
                    "f.value = arguments[0]; f.dispatchEvent(new Event('input', {bubbles: true}));"
                    "f.blur()", f"Soak memo {n}")
        self.click("memoSave")
        self.memos += 1
        app.wait_for(lambda: f"Soak memo {n}" in (app.text_of("memoList") or ""), 20, "the memo")
        if self.memos > 3:
            for _ in range(2):  # the second tap deletes
                app.execute("document.querySelector('#memoList [data-mrm]').click()")
            app.wait_for(lambda: app.text_of("memoList").count("Soak memo") == 3, 20,
                         "the oldest memo to go")
            self.memos -= 1

    def focus(self):
        """Focus time on, a pop-up held back by it, focus time off."""
        self.show()
        self.click("focusOn")
        app = self.app()
        app.wait_for(lambda: app.has_class("focusCard", "on"), 20, "focus time on")
        self.launch(f"--test-pop-up={BUDDIES[self.popups % len(BUDDIES)]}")
        time.sleep(0.3)
        self.t.assertFalse(self.js(PAGE_POP_UP), "a pop-up came during focus time")
        self.click("focusOn")
        app.wait_for(lambda: not app.has_class("focusCard", "on"), 20, "focus time off")
        time.sleep(0.5)
        self.answer_what_shows()
        self.hide()

    # ---- figures

    def sample(self):
        """Figures of every process at one fixed state: the page released,
        then shown again on a settled home screen."""
        self.answer_what_shows()
        self.release()
        core = figures(self.core, self.store_dir)  # the program alone, the page released
        self.show()
        self.app().settle()
        time.sleep(1.0)
        rows = [("program-released", self.core, core)]
        for role, pid in self.tree():
            f = figures(pid, self.store_dir if role == "program" else None)
            if f:
                rows.append((role, pid, f))
        self.hide()
        return rows
