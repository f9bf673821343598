"""Every screen at every width from 380 to 1400 px, light and dark: laid out
cleanly (layout.py says what that means), and at 460, 660 and 1100 px the
same as the committed reference grabs. The grabs are kept among the test
artifacts as <screen>-<width>-<scheme>.png. In each translation (German runs
about a third longer than English) every screen is laid out as cleanly at
every width; its grabs, <screen>-<width>-<language>-light.png, are kept for
reading the texts in place but not compared.

Motion is off, so the drawings hold still for the grabs, and working hours
are off, so the texts do not depend on the time of the run. After a change
to the look that is meant, refresh the references with
  SHELF_MATES_UPDATE_REFERENCES=1 ctest --test-dir build -R e2e_layout
and commit them with it."""

import gettext
import os
import unittest
from concurrent.futures import ThreadPoolExecutor

from layout import compare_with_reference, layout_faults, still_shot
from harness import PROGRAM
from signed_in import SignedInTest

WIDTHS = (380, 460, 660, 1100, 1400)
GRABBED = (460, 660, 1100)
HEIGHT = 800


class LightLayout(SignedInTest):
    dark = False
    reduced_motion = True
    widths = WIDTHS

    def at_every_width(self, screen, *views):
        """The layout of one state of the page at every width; its views (name,
        and what brings it into view) grabbed at some."""
        app = self.app
        app.settle()  # the fonts in
        for width in self.widths:
            app.resize(width, HEIGHT)
            for fault in layout_faults(app):
                self.problems.append(f"{screen} at {width} px: {fault}")
            if width not in GRABBED:
                continue
            for name, show in views or [(screen, None)]:
                if show:
                    show()
                name = f"{name}-{width}" + (f"-{self.language}" if self.language else "")
                self.grabs.append((still_shot(self, name), f"{name}-{self.scheme()}"))

    def scheme(self):
        return "dark" if self.dark else "light"

    def tr(self, text):
        """The text in the run's language, from the catalogue the program reads."""
        if not self.language:
            return text
        locale = os.path.join(os.path.dirname(PROGRAM), "..", "..", "locale")
        return gettext.translation("shelf-mates", locale, [self.language]).gettext(text)

    def view(self, name, element_id):
        return name, lambda: self.app.execute(
            "document.getElementById(arguments[0]).scrollIntoView({block: 'start'})", element_id)

    def test_every_screen_at_every_width(self):
        app = self.app
        self.problems = []
        self.grabs = []
        self.at_every_width("gate")
        # One address for each scheme, so the grabs show the same text every
        # run; an account left by an earlier run against the same backend
        # serves as well as a new one.
        email = f"layout-{self.scheme()}{self.language.replace('_', '').lower()}@example.com"
        # Fields filled at once (typing key by key costs seconds here).
        app.set_time("emailIn", email)
        app.click("emailGo")
        app.wait_shown("gateCode")
        self.at_every_width("gate-code")
        app.set_time("codeIn", self.backend.last_letter(email)["code"])
        app.click("codeGo")
        app.wait_shown("home", timeout=30)

        app.wait_shown("tour")
        self.at_every_width("tour")
        app.click("tourNext")
        app.click("tourNext")
        app.wait_shown("tStart")
        self.at_every_width("tour-hours")
        app.click("tourSkip")
        app.wait_gone("tour")

        # Settings that keep the texts still: working hours off, a weekly memo.
        app.click("settingsBtn")
        app.wait_shown("settings")
        if app.prop("workOn", "checked"):
            app.click("workOn")
        app.wait_text("workNote", self.tr("Reminders run all day, every day."))
        if "Water the plants" not in app.text_of("memoList"):
            app.set_time("memoText", "Water the plants")
            app.click("mmode-weekly")
            if app.attr("mday-1", "aria-pressed") != "true":  # today's is pressed already
                app.click("mday-1")
            app.set_time("mtime-0", "03:00")
            app.click("memoSave")
            app.wait_for(lambda: "plants" in app.text_of("memoList"), what="the memo in the list")
        self.at_every_width("settings", self.view("settings", "settings"),
                            self.view("settings-cards", "grid"), self.view("settings-memos", "memos"))
        app.click("backBtn")
        app.wait_shown("home")

        # The focus card shows its minutes row ("or", the field, "minutes").
        app.click("fmode-timer")
        app.wait_shown("fMins")
        # And the buddies asleep, to show their "zz" marks.
        app.execute("document.querySelectorAll('.buddy').forEach((b) => b.classList.add('sleep'))")
        self.at_every_width("home", self.view("home", "home"), self.view("home-today", "focusCard"))

        app.click("shelf-memo")  # Memo's sample: one text, the same every time
        app.wait_shown("stage")
        self.at_every_width("popup")
        app.click("doneBtn")
        app.wait_gone("stage")

        if self.language:
            lang = app.execute("return document.documentElement.lang")
            if lang != self.language.replace("_", "-"):
                self.problems.append(f"<html lang> is {lang!r}")
        else:
            with ThreadPoolExecutor(4) as pool:
                self.problems += filter(None, pool.map(lambda g: compare_with_reference(*g), self.grabs))
        self.assertEqual(self.problems, [], "\n" + "\n".join(self.problems))
        self.assertEqual(self.page_errors(), [])


class DarkLayout(LightLayout):
    dark = True
    # The layout is the scheme's to colour, not to change: the widths between
    # and beyond the grabbed ones are the light run's.
    widths = GRABBED


class GermanLayout(LightLayout):
    language = "de"


class FrenchLayout(LightLayout):
    language = "fr"


class SpanishLayout(LightLayout):
    language = "es"


class BrazilianPortugueseLayout(LightLayout):
    language = "pt_BR"


if __name__ == "__main__":
    unittest.main()
