"""The program as a screen reader meets it, over the accessibility bus
(AT-SPI): every control on every screen has a role and a name, the shelf
reads its rings out, and a pop-up with a countdown is announced once, its
countdown at its start and end only."""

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

    def controls(self, screen):
        """Every control that shows, each checked for a role and a name."""
        self.app.settle()
        run = subprocess.run([PYTHON, PROBE, "controls"], env=self.probe_env(),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        found = json.loads(run.stdout)
        self.assertTrue(found, f"{screen}: no controls on the accessibility bus")
        for control in found:
            with self.subTest(screen=screen, control=control):
                self.assertTrue(control["role"])
                self.assertTrue(control["name"].strip(), f"{screen}: a control without a name")
        return found

    def test_every_screen_names_its_controls_and_a_pop_up_is_announced_once(self):
        app = self.app
        self.controls("gate")
        self.sign_in()
        app.wait_shown("tour")
        self.controls("tour")
        app.click("tourSkip")
        app.wait_gone("tour")
        shelf = self.controls("home")
        names = [c["name"] for c in shelf]
        self.assertTrue(any(n.startswith("Gulp, ") for n in names), names)
        app.click("settingsBtn")
        app.wait_shown("settings")
        self.controls("settings")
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
