"""The screens of the real program after a real sign-in: the welcome tour,
try-outs and the pop-up stage, the memo form and list, the keyboard."""

import time
import unittest

from signed_in import ESCAPE, SignedInTest


class ScreensTest(SignedInTest):
    def test_first_sign_in_opens_the_tour_and_its_step_3_works_the_settings(self):
        self.sign_in()
        app = self.app
        app.wait_shown("tour")
        self.assertTrue(app.has_class("body", "touring"))
        self.assertIn("Welcome to Shelf Mates!", app.text_of("tourBody"))
        self.assertEqual(app.text_of("tourNext"), "Let’s go")
        self.assertFalse(app.shown("tourBack"))
        self.assertEqual(app.focused(), "tourNext")
        # The tour's drawings have clip ids of their own; Gulp is the second.
        self.assertEqual(app.execute("return document.querySelector('#tchar-1 clipPath').id"),
                         "tclip1")

        app.click("tourNext")
        app.wait_for(lambda: "Meet the buddies" in app.text_of("tourBody"))
        app.click("tourNext")
        app.wait_shown("tStart")
        self.assertIn("When do you work?", app.text_of("tourBody"))
        self.assertEqual(app.value_of("tStart"), app.value_of("workStart"))

        app.set_time("tStart", "08:00")
        app.wait_for(lambda: app.value_of("workStart") == "08:00", what="Settings' start time")
        self.assertTrue(app.prop("workOn", "checked"))
        # Saturday, pressed in the tour, is pressed in Settings; pressed again, gone again.
        for pressed in ("true", "false"):
            app.click("tday-6")
            app.wait_for(lambda: app.attr("wday-6", "aria-pressed") == pressed, what="Sat in Settings")
            app.wait_for(lambda: app.attr("tday-6", "aria-pressed") == pressed, what="Sat in the tour")

        for _ in range(3):
            app.click("tourNext")
        app.wait_text("tourNext", "Start")
        self.assertFalse(app.shown("tourSkip"))
        app.click("tourNext")
        app.wait_gone("tour")
        self.assertFalse(app.has_class("body", "touring"))

        # The settings screen shows what the tour set; "Show the tour" starts over.
        app.click("settingsBtn")
        app.wait_shown("settings")
        self.assertEqual(app.value_of("workStart"), "08:00")
        self.assertTrue(app.prop("workOn", "checked"))
        app.click("tourBtn")
        app.wait_shown("tour")
        self.assertEqual(app.text_of("tourNext"), "Let’s go")
        self.assertEqual(self.page_errors(), [])

    def test_a_shelf_try_shows_a_preview_that_done_closes(self):
        self.sign_in()
        self.skip_tour()
        app = self.app
        app.click("shelf-water")
        app.wait_shown("stage")
        self.assertEqual(app.attr("stage", "data-preview"), "1")
        self.assertEqual(app.focused(), "doneBtn")
        self.assertTrue(app.text_of("popTitle"))
        # A preview never turns the window into the pop-up window.
        self.assertFalse(app.has_class("body", "compact"))
        # Drawn after the six on the shelf and the five settings cards.
        self.assertEqual(app.execute("return document.querySelector('#popChar clipPath').id"),
                         "clip11")
        self.assertEqual(app.execute("return document.querySelector('#art-water clipPath').id"),
                         "clip1")
        # The card's buddy moves at first, then stands at rest while the card
        # waits; the next card moves again.
        self.assertEqual(app.motion("#popChar .body-bob"), "hop")
        app.wait_for(lambda: app.motion("#popChar .body-bob") == "none", what="the card settled")
        app.click("doneBtn")
        app.wait_gone("stage")
        app.click("shelf-stretch")
        app.wait_shown("stage")
        self.assertEqual(app.motion("#popChar .body-bob"), "hop")
        app.click("doneBtn")
        app.wait_gone("stage")
        self.assertEqual(self.page_errors(), [])

    def test_specs_counts_down_from_20_seconds_and_waits_for_done(self):
        self.sign_in()
        self.skip_tour()
        app = self.app
        app.click("shelf-eyes")
        app.wait_shown("startBtn")
        self.assertEqual(app.text_of("popTimer"), "20s")
        self.assertEqual(app.text_of("startBtn"), "Start 20 seconds")
        self.assertTrue(app.has_class("doneBtn", "plain"))

        app.click("startBtn")
        app.wait_gone("startBtn")
        self.assertFalse(app.has_class("doneBtn", "plain"))
        seen = set()

        def finished():
            seen.add(app.text_of("popTimer"))
            return "Lovely!" in seen
        app.wait_for(finished, 40, "the countdown to end")
        self.assertIn("19s", seen)
        self.assertTrue(seen <= {f"{n}s" for n in range(1, 21)} | {"Lovely!"}, seen)
        self.assertTrue(app.shown("stage"))  # still waiting for the answer
        app.click("doneBtn")
        app.wait_gone("stage")

    def test_a_saved_memo_is_listed_as_plain_text(self):
        self.sign_in()
        self.skip_tour()
        app = self.app
        app.click("settingsBtn")
        app.wait_shown("settings")
        self.assertEqual(app.focused(), "backBtn")
        self.assertEqual(app.text_of("memoList"),
                         "No memos yet. Write one above and Memo will pop up at the times you choose.")
        text = "Call <b>Sam</b> & book the room"
        app.type("memoText", text)
        app.click("memoSave")
        app.wait_for(lambda: text in app.text_of("memoList"), what="the memo in the list")
        entry = app.execute("""const li = document.querySelector('#memoList > li');
            return {text: li.querySelector('.mt').textContent, bold: li.querySelectorAll('.mt b').length,
                    line: li.querySelector('.ms').textContent,
                    actions: [...li.querySelectorAll('.ma button')].map(b => b.textContent)}""")
        self.assertEqual(entry["text"], text)
        self.assertEqual(entry["bold"], 0)
        self.assertTrue(entry["line"])
        self.assertEqual(entry["actions"], ["Edit", "Try it", "Repeat every week", "Delete"])
        self.assertEqual(app.value_of("memoText"), "")

        app.click("backBtn")
        app.wait_shown("home")
        self.assertEqual(app.focused(), "settingsBtn")
        self.assertNotEqual(app.text_of("memoNext"), "+")

    def test_the_escape_key_snoozes_the_pop_up(self):
        self.sign_in()
        self.skip_tour()
        app = self.app
        # Working hours off, so Tilly is awake whatever the time of the run.
        app.click("settingsBtn")
        app.wait_shown("settings")
        app.click("workOn")
        app.wait_text("workNote", "Reminders run all day, every day.")
        app.click("backBtn")
        app.wait_shown("home")
        before = app.text_of("ringt-stretch")

        app.click("shelf-stretch")
        app.wait_shown("stage")
        app.press(ESCAPE)
        app.wait_gone("stage")
        app.wait_text("ringt-stretch", "5m")
        self.assertNotEqual(before, "5m")


if __name__ == "__main__":
    unittest.main()
