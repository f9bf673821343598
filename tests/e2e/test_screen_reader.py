"""The program as a screen reader meets it, over the accessibility bus
(AT-SPI): every control on every screen has a role and a name of its own
there, that says what it acts on; headings are headings; the shelf reads its
rings out; no value the program takes is flagged invalid; and a pop-up with
a countdown is announced once, its countdown at its start and end only. The
names per screen are kept among the artifacts (screen-reader-names.md)."""

import json
import os
import subprocess
import unittest

from harness import ARTIFACTS
from signed_in import SignedInTest

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_probe.py")
# pyatspi comes with Debian's own Python.
PYTHON = "/usr/bin/python3"


class ScreenReaderTest(SignedInTest):
    def start_driver(self):
        self.env.pop("NO_AT_BRIDGE", None)  # the accessibility bus is what this tests
        return super().start_driver()

    def probe_env(self):
        """The program's own session bus, where its accessibility bus is found."""
        with open(f"/proc/{self.program_pids()[0]}/environ", "rb") as f:
            env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        return dict(self.env, DBUS_SESSION_BUS_ADDRESS=env[b"DBUS_SESSION_BUS_ADDRESS"].decode())

    def setUp(self):
        super().setUp()
        self.names = []  # (screen, role, name)

    def probe(self, what):
        self.app.settle()
        run = subprocess.run([PYTHON, PROBE, what], env=self.probe_env(),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    def controls(self, screen):
        """Every control that shows, each checked for a role and a name that
        no other control of the screen has and that is more than a number."""
        found = self.probe("controls")
        self.assertTrue(found, f"{screen}: no controls on the accessibility bus")
        names = [c["name"].strip() for c in found]
        for control in found:
            name = control["name"].strip()
            self.names.append((screen, control["role"], name))
            with self.subTest(screen=screen, control=control):
                self.assertTrue(control["role"])
                self.assertTrue(name, f"{screen}: a control without a name")
                self.assertEqual(names.count(name), 1, f"{screen}: {name!r} names several controls")
                self.assertFalse(name.isdigit(), f"{screen}: a bare number for a name")
                self.assertFalse(control["invalid"], f"{screen}: {name!r} flagged invalid")
        return found

    def write_names(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, "screen-reader-names.md"), "w") as f:
            screen = None
            for where, role, name in self.names:
                if where != screen:
                    f.write(f"\n## {where}\n\n")
                    screen = where
                f.write(f"- {role}: {name}\n")

    def test_every_screen_names_its_controls_and_a_pop_up_is_announced_once(self):
        app = self.app
        self.controls("gate")
        self.sign_in()
        app.wait_shown("tour")
        self.controls("tour")
        # Each step's title is a heading to a screen reader.
        for step in range(2, 4):
            app.click("tourNext")
            heading = app.execute("return document.querySelector('#tourBody .th').textContent")
            self.assertIn({"role": "heading", "name": heading}, self.probe("headings"))
        self.controls("tour, working hours")
        app.click("tourSkip")
        app.wait_gone("tour")
        shelf = self.controls("home")
        names = [c["name"] for c in shelf]
        self.assertTrue(any(n.startswith("Gulp, ") for n in names), names)
        self.assertIn("happy buddies in a row", app.attr("streakStar", "aria-label"))
        app.click("settingsBtn")
        app.wait_shown("settings")
        # Two memos, and an interval the program takes as it is.
        for memo in ("Call the dentist", "Water the basil"):
            app.type("memoText", memo)
            app.click("memoSave")
            app.wait_for(lambda: memo in app.text_of("memoList"), what="the memo listed")
        app.execute("const f = document.getElementById('ev-water'); f.focus(); f.value = ''")
        app.type("ev-water", "7\ue007")
        app.wait_for(lambda: app.value_of("ev-water") == "7", what="an interval of 7")
        settings = [c["name"] for c in self.controls("settings")]
        for name in ("Try Tilly", "Gulp: every, minutes", "Specs: 5 minutes less",
                     "Edit memo Call the dentist", "Memo on: Water the basil"):
            self.assertIn(name, settings)
        app.click("backBtn")
        app.wait_shown("home")

        # Specs's pop-up and its 20-second countdown, heard from start to end.
        listener = subprocess.Popen([PYTHON, PROBE, "events", "28"], env=self.probe_env(),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(listener.kill)
        self.assertIn("listening", listener.stdout.readline())
        app.click("shelf-eyes")
        app.wait_shown("stage")
        self.controls("pop-up")
        self.write_names()
        app.click("startBtn")
        app.wait_text("popTimer", "Lovely!", timeout=40)
        out, err = listener.communicate(timeout=60)
        heard = json.loads(out)
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, "screen-reader-events.json"), "w") as f:
            json.dump(heard, f, indent=1)

        # The pop-up is an alert dialog named by its title, its text read with
        # it; the focus lands in it once, on its main answer.
        title = app.text_of("popTitle")
        shown = [e for e in heard if e["role"] == "alert"]
        self.assertTrue(shown, heard)
        self.assertTrue(all(e["name"] == title for e in shown), shown)
        self.assertIn(app.text_of("popText"), [e["text"] for e in shown])
        focused = [i for i, e in enumerate(heard) if e["type"] == "object:state-changed:focused"
                   and e["detail"] == 1 and e["name"] == "Done!"]
        self.assertEqual(len(focused), 1, heard)
        # From Start on, a screen reader hears at most the countdown's start
        # and end: never its seconds.
        start = next(i for i, e in enumerate(heard) if e["type"] == "object:state-changed:focused"
                     and e["name"].startswith("Start "))
        spoken = [e for e in heard[start + 1:] if e["live"] not in ("", "off") and e["type"] in (
            "object:text-changed:insert", "object:children-changed:add", "object:announcement")]
        self.assertLessEqual(len(spoken), 2, spoken)


if __name__ == "__main__":
    unittest.main()
