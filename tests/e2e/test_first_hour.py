"""A person's first hour with the real program, walked through as a new user
would: sign in (after a wrong code, a refused resend and a change of
address), the tour to its end, try-outs and a real pop-up, settings, a memo,
focus time, hiding and showing the window, quitting and starting again with
everything kept; the keyboard alone where a keyboard user would use it: Tab
and Shift+Tab keep to every dialog, and the keyboard goes back to where it
was when one closes. The desktop here has no notification service that can
start (mako is listed, but needs Wayland). A screenshot at every step
(first-hour-*.png), and the screens at 380 and 460 px (first-hour-380-*)."""

import os
import re
import signal
import subprocess
import unittest

from account_backend import unique_email
from harness import wait_until
from signed_in import ESCAPE, SignedInTest

ENTER = "\ue007"
TAB = "\ue004"
SHIFT = "\ue008"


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

    def shift_tab(self):
        app = self.app
        app._call("POST", app._s("/actions"), {"actions": [{
            "type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown", "value": SHIFT}, {"type": "keyDown", "value": TAB},
                {"type": "keyUp", "value": TAB}, {"type": "keyUp", "value": SHIFT}]}]})
        app._call("DELETE", app._s("/actions"))

    def tab_stays_inside(self, box_id, presses=8):
        """Tab after Tab, and Shift+Tab after Shift+Tab, the focus goes round
        the controls of box_id only."""
        for backwards in (False, True):
            for _ in range(presses):
                self.shift_tab() if backwards else self.app.press(TAB)
                self.assertTrue(self.app.execute(
                    "return document.getElementById(arguments[0]).contains(document.activeElement)",
                    box_id), f"{'Shift+' if backwards else ''}Tab left #{box_id} "
                             f"for #{self.app.focused()} ({self.app.execute('return document.activeElement.textContent')!r})")

    def keyboard_reaches_the_page(self, was):
        """Tab moves the focus on from `was`: the keyboard reaches the page."""
        self.app.press(TAB)
        now = self.app.focused()
        self.assertTrue(now and now != was, f"Tab from #{was} reached nothing")

    def at_widths(self, name, *widths):
        """The page at each width, laid out without faults; grabs kept."""
        from layout import layout_faults
        for width in widths:
            self.app.resize(width, 780)
            self.assertEqual(layout_faults(self.app), [], f"{name} at {width} px")
            self.shot(f"first-hour-{width}-{name}")

    def inked(self, field_id):
        """How many pixels inside the field (its border and padding aside) are
        drawn in dark ink, as the page paints it now."""
        app = self.app
        app.execute("document.getElementById(arguments[0]).scrollIntoView({block: 'center'})",
                    field_id)
        app.settle()
        x, y, w, h = app.execute("""const f = document.getElementById(arguments[0]);
            const r = f.getBoundingClientRect(), s = getComputedStyle(f);
            const l = parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft);
            const t = parseFloat(s.borderTopWidth) + 2;
            return [r.left + l, r.top + t, r.width - 2 * l - 24, r.height - 2 * t]
                .map(Math.round)""", field_id)  # 24: the picker's icon at the end
        path = os.path.join(self.home, "field.png")
        app.screenshot(path)
        ppm = subprocess.run(f"pngtopnm '{path}' | pnmcut {x} {y} {w} {h} | pnmtoplainpnm",
                             shell=True, capture_output=True, text=True, check=True).stdout
        values = [int(v) for v in ppm.split()[4:]]
        # Ink is #17282a; the soft colour of a hint (#4d6461) and its edges are lighter.
        return sum(1 for i in range(0, len(values), 3) if max(values[i:i + 3]) < 70)

    def sign_in_the_hard_way(self):
        """A wrong code, a new code asked for too soon, another address and
        back: the code first sent still signs in. Keys only, as far as it goes."""
        app = self.app
        email = unique_email("first-hour")
        self.assertEqual(app.focused(), "emailIn")
        app.type("emailIn", email + ENTER)
        app.wait_shown("gateCode")
        self.assertEqual(app.focused(), "codeIn")
        self.step("02-code")
        code = self.backend.last_letter(email)["code"]
        wrong = "000000" if code != "000000" else "111111"
        app.type("codeIn", wrong + ENTER)
        app.wait_text("codeErr", "That code didn’t work. Check it, or send a new one.")

        # Within the minute the service sends no new code: the wait shows, in seconds.
        app.click("codeResend")
        app.wait_for(lambda: re.fullmatch(r"Send a new code in \d+ seconds?",
                                          app.text_of("codeResend") or ""),
                     what=f"the wait on the button (reads {app.text_of('codeResend')!r})")
        self.assertTrue(app.prop("codeResend", "disabled"))
        self.assertEqual(app.text_of("codeErr"), "")
        self.assertEqual(app.text_of("codeNote"),
                         "We sent a code to this address a moment ago, and it still works.")
        self.step("02-code-wait")

        # "Use a different email" by Enter: the keyboard lands in the address field.
        app.execute("document.getElementById('codeBack').focus()")
        app.press(ENTER)
        app.wait_shown("gateEmail")
        app.wait_for(lambda: app.focused() == "emailIn", what="the focus in the address field")
        self.assertEqual(app.value_of("emailIn"), email)
        app.press(ENTER)  # the same address again, still within the minute
        app.wait_shown("gateCode")
        self.assertEqual(app.focused(), "codeIn")
        self.assertEqual(self.backend.last_letter(email)["code"], code, "no second letter")
        app.type("codeIn", code + ENTER)
        app.wait_shown("home", timeout=30)
        return email

    def test_a_first_hour(self):
        app = self.app
        self.step("01-gate")
        self.sign_in_the_hard_way()

        # Started from its build folder: no login start entry, and Settings says so.
        autostart = os.path.join(self.env["XDG_CONFIG_HOME"], "autostart")
        self.assertFalse(os.path.isdir(autostart) and os.listdir(autostart))
        self.assertIn("development build", app.text_of("loginNote"))

        # The tour, every step to its end.
        app.wait_shown("tour")
        self.step("03-tour-start")
        self.at_widths("tour", 380, 460)
        steps = 0
        while app.text_of("tourNext") != "Start":
            app.click("tourNext")
            steps += 1
            self.step(f"04-tour-{steps}")
            self.assertLess(steps, 10, "the tour never reaches its last step")
            if app.shown("tAlertText"):
                # No service runs or can start here: alerts are not said to be on.
                self.assertEqual(app.text_of("tAlertText"), "No notification service answers "
                                 "on this desktop, so alerts can’t show.")
            if app.shown("tStart"):
                self.tab_stays_inside("tour")
        self.tab_stays_inside("tour")
        app.click("tourNext")
        app.wait_gone("tour")
        self.step("05-home")

        # The shelf reads its rings out.
        self.assertRegex(app.attr("shelf-water", "aria-label"),
                         r"^Gulp, (next in \d+ (hour|minute)s?( \d+ minutes?)?|due now|napping)$")

        self.at_widths("home", 380, 460)

        # The shelf's tip is the page's own, drawn under the pop-up stage: no
        # webview tooltip to float over a preview.
        app._call("POST", app._s("/actions"), {"actions": [{
            "type": "pointer", "id": "mouse", "actions": [{
                "type": "pointerMove", "x": 0, "y": 0,
                "origin": {"element-6066-11e4-a52e-4f735466cecf": app.element("shelf-water")}}]}]})
        app.wait_for(lambda: app.execute("""return getComputedStyle(
            document.getElementById('shelf-water'), '::after').content""")
            == '"Show Gulp’s reminder now"', what="the tip on hover")
        self.assertIsNone(app.attr("shelf-water", "title"))

        # A try-out from the shelf by keyboard: Gulp's preview; Tab keeps to
        # the card both ways; Escape closes it and the keyboard is back on Gulp.
        app.execute("document.getElementById('shelf-water').focus()")
        app.press(ENTER)
        app.wait_shown("stage")
        self.assertEqual(app.attr("stage", "data-preview"), "1")
        self.assertEqual(app.attr("stage", "role"), "alertdialog")
        self.assertEqual(app.focused(), "doneBtn")
        self.step("06-try-gulp")
        self.at_widths("try-gulp", 380, 460)
        self.tab_stays_inside("stage")
        app.press(ESCAPE)
        app.wait_gone("stage")
        app.wait_for(lambda: app.focused() == "shelf-water", what="the focus back on Gulp")
        self.keyboard_reaches_the_page("shelf-water")

        # Settings: sound and hats, a buddy's interval, working hours.
        app.click("settingsBtn")
        app.wait_shown("settings")
        self.step("07-settings")
        self.at_widths("settings", 380, 460)
        app.execute("document.getElementById('grid').scrollIntoView()")
        self.shot("first-hour-460-settings-cards")
        sound, hats = app.prop("soundOn", "checked"), app.prop("hatsOn", "checked")
        app.click("soundOn")
        # A switch's words switch it too.
        app.execute("document.querySelector('label[for=hatsOn]').scrollIntoView({block: 'center'})")
        app._call("POST", app._s(
            f"/element/{app.find('label[for=hatsOn]')}/click"), {})
        app.wait_for(lambda: app.prop("soundOn", "checked") != sound, what="sound switched")
        app.wait_for(lambda: app.prop("hatsOn", "checked") != hats, what="hats switched")
        # A number past the limit, Enter: the field shows what was taken.
        app.execute("const f = document.getElementById('ev-water'); f.focus(); f.value = ''")
        app.type("ev-water", "500" + ENTER)
        app.wait_for(lambda: app.value_of("ev-water") == "240", what="the interval's limit")
        self.assertEqual(app.focused(), "ev-water")
        # The stepper's ring goes round the whole pill.
        self.assertEqual(app.execute("""return getComputedStyle(
            document.getElementById('ev-water').closest('.stepper')).outlineStyle"""), "solid")
        water = app.value_of("ev-water")
        new_water = "45" if water != "45" else "60"
        app.execute("""const f = document.getElementById('ev-water'); f.value = arguments[0];
            f.dispatchEvent(new Event('change', {bubbles: true}));""", new_water)
        app.wait_for(lambda: app.value_of("ev-water") == new_water, what="Gulp's interval")
        # An emptied time field looks empty: no sample time, and the setting
        # keeps its value.
        self.assertGreater(self.inked("workStart"), 20, "a time drawn in ink")
        app.set_time("workStart", "")
        app.wait_for(lambda: app.has_class("workStart", "empty"), what="the empty look")
        self.assertEqual(self.inked("workStart"), 0, "a made-up time in an emptied field")
        # Being filled in, its parts read as hints, never in ink.
        app.execute("document.getElementById('workStart').focus()")
        self.assertEqual(self.inked("workStart"), 0, "a sample time in ink while filled in")
        app.execute("document.getElementById('workStart').blur()")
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

        # The tour again from Settings, left with Escape.
        app.click("tourBtn")
        app.wait_shown("tour")
        app.press(ESCAPE)
        app.wait_gone("tour")
        self.assertEqual(app.focused(), "tourBtn")

        # An emptied memo time looks empty.
        app.set_time("mtime-0", "")
        app.wait_for(lambda: app.has_class("mtime-0", "empty"), what="the empty time's look")
        app.set_time("mtime-0", "09:30")
        app.wait_for(lambda: not app.has_class("mtime-0", "empty"), what="the time's look")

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

        # The real pop-up comes at its minute; Tab keeps to it both ways, Enter
        # answers it, and the keyboard is back on "Settings", which the Enter
        # does not press.
        self.assertEqual(app.focused(), "settingsBtn")
        app.wait_for(lambda: app.shown("stage") and app.attr("stage", "data-preview") != "1",
                     timeout=90, what="Tick's pop-up")
        self.step("11-real-pop-up")
        self.assertEqual(app.focused(), "doneBtn")
        self.tab_stays_inside("stage", presses=4)
        app.execute("document.getElementById('doneBtn').focus()")
        app.press(ENTER)
        app.wait_gone("stage")
        app.wait_for(lambda: app.focused() == "settingsBtn", what="the focus back on Settings")
        self.assertTrue(app.shown("home"), "the answering Enter pressed Settings too")
        self.keyboard_reaches_the_page("settingsBtn")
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
        self.assertNotIn("CRITICAL", self.output(self.driver))


if __name__ == "__main__":
    unittest.main()
