"""Screenshots of every screen of the real program, light and dark, wide and
narrow, kept among the test artifacts to be checked by eye; and what must
hold in them: the colour scheme followed, the layouts switched."""

import subprocess
import time
import unittest

from layout import hat_room, layout_faults
from signed_in import ESCAPE, SignedInTest

# The program's window opens narrow; the wide layout starts above 620px.
WIDE = (1000, 860)
NARROW = (460, 780)


class LightLooks(SignedInTest):
    dark = False

    def background(self, element_id):
        return self.app.execute(
            "return getComputedStyle(document.getElementById(arguments[0])).backgroundColor",
            element_id)

    def window_width(self):
        """The X window's width (the compact window is the card and 12 px)."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Shelf Mates$",
                              "getwindowgeometry"], env=self.env, capture_output=True, text=True)
        for line in out.stdout.splitlines():
            if "Geometry:" in line:
                return int(line.split()[-1].split("x")[0])
        return None

    def test_every_screen(self):
        app = self.app
        self.shot("gate")
        self.assertEqual(self.app.motion("#gateChars .body-bob"), "bob")
        self.assertEqual(app.execute("return document.querySelector('#gateChars clipPath').id"),
                         "gclip1")
        self.sign_in(code_pane_shot="gate-code")

        app.wait_shown("tour")
        self.shot("tour")
        app.click("tourSkip")
        app.wait_gone("tour")
        self.shot("home-narrow")
        # The streak digits are centred by the display face's measured extent.
        app.wait_for(lambda: app.attr("streakNow", "y") not in (None, "2.2"), what="the digits placed")
        card = self.background("focusCard")
        self.assertEqual(card, "rgb(26, 43, 35)" if self.dark else "rgb(255, 255, 255)")

        # Penny's hat stars at the top of her hop stay inside the sheet.
        app.click("shelf-posture")
        app.wait_shown("stage")
        self.assertGreaterEqual(hat_room(app, 2000), 0)
        app.click("doneBtn")
        app.wait_gone("stage")

        app.click("shelf-eyes")
        app.wait_shown("stage")
        self.shot("popup-narrow")
        # A bottom sheet: the card spans the window and sits at its bottom.
        sheet = app.execute("""const r = document.getElementById('pop').getBoundingClientRect();
            return [Math.round(r.left), Math.round(innerWidth - r.right), Math.round(innerHeight - r.bottom)]""")
        self.assertEqual(sheet, [0, 0, 0])
        app.click("doneBtn")
        app.wait_gone("stage")

        app.resize(*WIDE)
        self.shot("home-wide")
        app.click("shelf-stretch")
        app.wait_shown("stage")
        self.shot("popup-wide")
        corner = app.execute("""const r = document.getElementById('pop').getBoundingClientRect();
            return [Math.round(r.width), Math.round(innerWidth - r.right), Math.round(r.top)]""")
        self.assertEqual(corner, [440, 16, 16])  # top right, 16px from the edges
        app.press(ESCAPE)
        app.wait_gone("stage")

        app.click("settingsBtn")
        app.wait_shown("settings")
        self.shot("settings-wide")
        app.execute("document.getElementById('grid').scrollIntoView()")
        self.shot("settings-cards-wide")
        app.resize(*NARROW)
        app.execute("document.getElementById('memos').scrollIntoView()")
        self.shot("settings-memos-narrow")

        # A memo due this minute pops up for real: the window becomes the
        # compact pop-up window around the card.
        now = time.strftime("%H:%M", time.gmtime())
        app.type("memoText", "Stand up and stretch with the team")
        app.set_time("mtime-0", now)
        app.click("memoSave")
        app.wait_for(lambda: app.has_class("body", "compact"), 30, "the compact pop-up window")
        app.wait_shown("stage")
        self.assertFalse(app.attr("stage", "data-preview"))
        self.shot("popup-compact")
        self.assertEqual(layout_faults(app), [])
        self.screenshot("popup-compact-screen-" + ("dark" if self.dark else "light"))
        app.wait_for(lambda: self.window_width() == 372, 10, "the window around the card")
        app.press(ESCAPE)
        app.wait_for(lambda: not app.has_class("body", "compact"), 20, "the window put back")
        self.assertEqual(self.page_errors(), [])


class DarkLooks(LightLooks):
    dark = True


class ReducedMotion(SignedInTest):
    reduced_motion = True

    def test_nothing_inside_the_drawings_moves(self):
        self.assertTrue(self.app.execute("return matchMedia('(prefers-reduced-motion: reduce)').matches"))
        for part in (".body-bob", ".blink", ".arm-l", ".wave", ".bub", ".pupil", ".tilt"):
            self.assertEqual(self.app.motion(f"#gateChars {part}"), "none", part)


if __name__ == "__main__":
    unittest.main()
