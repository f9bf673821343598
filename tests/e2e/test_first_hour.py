"""A person's first hour with the real program, walked through as a new user
would: sign in, the tour to its end, try-outs and a real pop-up, settings, a
memo, focus time, hiding and showing the window, quitting and starting again
with everything kept. A screenshot at every step (first-hour-*.png)."""

import re
import signal
import subprocess
import unittest

from harness import wait_until
from signed_in import SignedInTest


class FirstHourTest(SignedInTest):
    def step(self, name):
        self.shot(f"first-hour-{name}")

    def tray_click(self, label):
        """Clicks the tray menu's item as the desktop would, over the menu's D-Bus
        interface on the program's own session bus."""
        with open(f"/proc/{self.program_pids()[0]}/environ", "rb") as f:
            bus = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=bus[b"DBUS_SESSION_BUS_ADDRESS"].decode())

        def gdbus(*args):
            return subprocess.run(["gdbus", *args], env=env, capture_output=True, text=True,
                                  timeout=10).stdout
        names = re.findall(r"'(:[0-9.]+)'", gdbus(
            "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"))
        for name in names:
            tree = gdbus("introspect", "--session", "--dest", name, "--object-path", "/",
                         "--recurse")
            for menu in re.findall(r"node (\S*/Menu) ", tree):
                layout = gdbus("call", "--session", "--dest", name, "--object-path", menu,
                               "--method", "com.canonical.dbusmenu.GetLayout", "0", "1", "[]")
                item = re.search(r"<\((\d+), \{[^}]*'label': <'" + re.escape(label) + "'>",
                                 layout)
                if item:
                    gdbus("call", "--session", "--dest", name, "--object-path", menu, "--method",
                          "com.canonical.dbusmenu.Event", item.group(1), "clicked", "<0>", "0")
                    return
        self.fail(f"no tray menu item {label!r}")

    def test_a_first_hour(self):
        app = self.app
        self.step("01-gate")
        self.sign_in(code_pane_shot="first-hour-02-code")

        # The tour, every step to its end.
        app.wait_shown("tour")
        self.step("03-tour-start")
        steps = 0
        while app.text_of("tourNext") != "Start":
            app.click("tourNext")
            steps += 1
            self.step(f"04-tour-{steps}")
            self.assertLess(steps, 10, "the tour never reaches its last step")
        app.click("tourNext")
        app.wait_gone("tour")
        self.step("05-home")

        # A try-out from the shelf: Gulp's preview, answered.
        app.click("shelf-water")
        app.wait_shown("stage")
        self.assertEqual(app.attr("stage", "data-preview"), "1")
        self.step("06-try-gulp")
        app.click("doneBtn")
        app.wait_gone("stage")

        # Settings: sound and hats, a buddy's interval, working hours.
        app.click("settingsBtn")
        app.wait_shown("settings")
        self.step("07-settings")
        sound, hats = app.prop("soundOn", "checked"), app.prop("hatsOn", "checked")
        app.click("soundOn")
        app.click("hatsOn")
        app.wait_for(lambda: app.prop("soundOn", "checked") != sound, what="sound switched")
        app.wait_for(lambda: app.prop("hatsOn", "checked") != hats, what="hats switched")
        water = app.value_of("ev-water")
        new_water = "45" if water != "45" else "60"
        app.execute("""const f = document.getElementById('ev-water'); f.value = arguments[0];
            f.dispatchEvent(new Event('change', {bubbles: true}));""", new_water)
        app.wait_for(lambda: app.value_of("ev-water") == new_water, what="Gulp's interval")
        app.set_time("workStart", "07:30")
        app.set_time("workEnd", "18:30")
        app.wait_for(lambda: app.value_of("workStart") == "07:30", what="the start of work")
        app.wait_for(lambda: app.value_of("workEnd") == "18:30", what="the end of work")
        # Then all day, so the run is awake whatever its hour.
        if app.prop("workOn", "checked"):
            app.click("workOn")
        app.wait_text("workNote", "Reminders run all day, every day.")

        # A real pop-up soon: Tick, the daily one, set for the next minute.
        app.set_tick_ahead(1)
        self.step("08-settings-changed")

        # A memo, and its own "Try it".
        memo = "Water the basil"
        app.type("memoText", memo)
        app.click("memoSave")
        app.wait_for(lambda: memo in app.text_of("memoList"), what="the memo in the list")
        self.step("09-memo")
        app.execute("""[...document.querySelectorAll('#memoList > li .ma button')]
            .find(b => b.textContent === 'Try it').click()""")
        app.wait_shown("stage")
        self.assertIn(memo, app.text_of("stage"))
        self.step("10-memo-try")
        app.click("doneBtn")
        app.wait_gone("stage")
        app.click("backBtn")
        app.wait_shown("home")

        # The real pop-up comes at its minute and is answered.
        app.wait_for(lambda: app.shown("stage") and app.attr("stage", "data-preview") != "1",
                     timeout=90, what="Tick's pop-up")
        self.step("11-real-pop-up")
        app.click("doneBtn")
        app.wait_gone("stage")
        tallies = app.text_of("tallyList")
        # Tick is the daily buddy: answered, but not one of the counted buddies.
        self.assertEqual(app.text_of("todaySum"), "Nothing answered yet today")
        app.execute("document.getElementById('todaySum').scrollIntoView({block: 'center'})")
        self.step("12-after-answer")

        # Focus time: on, the card says so; off, the welcome back.
        app.click("focusOn")
        app.wait_text("focusStatus", "On until you switch it off")
        self.assertTrue(app.has_class("focusCard", "on"))
        self.step("13-focus-on")
        app.click("focusOn")
        app.wait_shown("stage")
        self.assertEqual(app.text_of("doneBtn"), "I’m back!")
        self.step("14-welcome-back")
        app.click("doneBtn")
        app.wait_gone("stage")
        self.assertFalse(app.has_class("focusCard", "on"))

        # A break from everything, from the tray; woken from the banner.
        self.tray_click("Pause for 1 hour")
        app.wait_shown("paused")
        self.assertTrue(app.text_of("pausedText").startswith("All buddies are napping until "))
        self.step("15-paused")
        # Its answer reads on one line however narrow the window.
        self.assertEqual(app.execute("""const r = document.createRange();
            r.selectNodeContents(document.getElementById('resumeBtn'));
            return r.getClientRects().length"""), 1)
        app.click("resumeBtn")
        app.wait_gone("paused")

        # Hidden from its own button; a second launch shows it again.
        self.assertTrue(self.visible_windows())
        # Clicked from a timer: the driver waits for a paint a hidden window never makes.
        app.execute("setTimeout(() => document.getElementById('hideBtn').click(), 0)")
        wait_until(lambda: not self.visible_windows(), 10, "the window to hide")
        second = self.start_program(log_name="second")
        self.assertEqual(second.wait(timeout=30), 0)
        wait_until(self.visible_windows, 10, "the window to show again")
        self.step("16-shown-again")

        # Quit as the system asks it to; everything is kept for the next start.
        self.end_program(signal.SIGTERM)
        self.start_again()
        app = self.app
        self.assertFalse(app.shown("tour"))
        self.assertEqual(app.text_of("tallyList"), tallies)
        app.click("settingsBtn")
        app.wait_shown("settings")
        self.assertEqual(app.prop("soundOn", "checked"), not sound)
        self.assertEqual(app.prop("hatsOn", "checked"), not hats)
        self.assertEqual(app.value_of("ev-water"), new_water)
        self.assertEqual(app.value_of("workStart"), "07:30")
        self.assertEqual(app.value_of("workEnd"), "18:30")
        self.assertIn(memo, app.text_of("memoList"))
        self.step("17-started-again")
        self.assertEqual(self.page_errors(), [])


if __name__ == "__main__":
    unittest.main()
