"""The whole program against the local stand-in: sign in with the code from
the development outbox, use the app, see the change in the account, sign out
and in again."""

import unittest

from account_backend import Backend, unique_email
from harness import DesktopTest, PROGRAM, wait_until
from webdriver import Session, WebDriverError

ENTER = "\ue007"
DEFAULT_TARGET = 10


class Page:
    """The program's page through WebDriver, by CSS selector."""

    def __init__(self, session):
        self.s = session

    def _el(self, css):
        return self.s.find(css)

    def click(self, css):
        self.s._call("POST", self.s._s(f"/element/{self._el(css)}/click"), {})

    def clear(self, css):
        self.s._call("POST", self.s._s(f"/element/{self._el(css)}/clear"), {})

    def type(self, css, text):
        self.s._call("POST", self.s._s(f"/element/{self._el(css)}/value"), {"text": text})

    def shown(self, css):
        return self.s.displayed(self._el(css))

    def wait_shown(self, css, timeout=30):
        self.s.wait_for(lambda: self.shown(css), timeout, f"{css} to show")

    def wait_hidden(self, css, timeout=30):
        self.s.wait_for(lambda: not self.shown(css), timeout, f"{css} to go")

    def text(self, element_id):
        """textContent, also of elements that do not show."""
        return self.s.execute(
            "const e = document.getElementById(arguments[0]); return e ? e.textContent : null",
            element_id)

    def value(self, element_id):
        return self.s.execute("return document.getElementById(arguments[0]).value", element_id)


class SignInTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.backend = Backend()
        self.env.update(self.backend.env)
        self.page = Page(Session(self.start_driver(), PROGRAM, ["--automation"]))
        self.addCleanup(self.page.s.close)

    def sign_in(self, typed_email):
        """Through the gate with the code from the outbox, up to the home screen."""
        p = self.page
        email = typed_email.strip().lower()
        p.wait_shown("#gateEmail")
        p.clear("#emailIn")
        p.type("#emailIn", typed_email + ENTER)
        p.wait_shown("#gateCode")  # once the code is sent
        self.assertEqual(p.text("codeTo"), email)
        code = self.backend.last_letter(email)["code"]
        p.type("#codeIn", f"{code[:3]} {code[3:]}" + ENTER)  # the blank is dropped
        p.wait_shown("#home")
        self.page.s.wait_for(lambda: p.text("whoami") == email, what="the account row")
        self.assertFalse(p.shown("#gate"))

    def target_in_account(self, token, user_id):
        rows = self.backend.rows("settings", token, user_id)
        return rows[0]["streak_target"] if rows else None

    def sign_out(self):
        p = self.page
        email = p.text("whoami")
        if not p.shown("#settings"):
            p.click("#settingsBtn")
        p.click("#signOutBtn")
        # It asks first: signing out ends sync on this device.
        self.page.s.wait_for(lambda: p.text("signOutBtn") == "Yes, sign out",
                             what="the question")
        self.assertTrue(p.shown("#signOutNote"))
        p.click("#signOutBtn")
        p.wait_shown("#gateEmail")
        self.assertEqual(p.text("whoami"), "", "a fresh page holds nothing of the account")
        # Only the address stays, ready for the next sign-in.
        self.page.s.wait_for(lambda: p.value("emailIn") == email, what="the address kept")
        self.assertEqual(self.page.s.execute("return document.activeElement.id"), "emailIn")

    def test_sign_in_change_the_target_see_it_in_the_account_sign_out_and_in_again(self):
        p = self.page
        email = unique_email("target")
        self.sign_in(f"  {email.upper()} ")

        # A first sign-in on this device opens the tour.
        p.wait_shown("#tour")
        self.assertEqual(p.text("tourNext"), "Let’s go")
        self.page.s.screenshot_to(self, "tour")
        p.click("#tourSkip")
        p.wait_hidden("#tour")

        p.click("#settingsBtn")
        p.wait_shown("#settings")
        self.assertEqual(p.value("targetIn"), str(DEFAULT_TARGET))
        p.click('[data-tstep="1"]')
        self.page.s.wait_for(lambda: p.value("targetIn") == str(DEFAULT_TARGET + 1),
                             what="the target to move")

        other_device = self.backend.sign_in(email)
        token, user_id = other_device["access_token"], other_device["user"]["id"]
        wait_until(lambda: self.target_in_account(token, user_id) == DEFAULT_TARGET + 1, 20,
                   "the new target in the account's settings row")

        self.sign_out()
        self.sign_in(email)
        self.page.s.wait_for(lambda: p.value("targetIn") == str(DEFAULT_TARGET + 1),
                             what="the target after signing in again")
        self.assertFalse(p.shown("#tour"), "the tour opens only on the first sign-in here")
        self.page.s.screenshot_to(self, "home")

        log = self.output(self.driver)
        self.assertNotIn("page error", log)
        self.assertNotIn("page message dropped", log)

    def test_the_next_user_on_this_machine_sees_nothing_of_the_last(self):
        p = self.page
        first, second = unique_email("first"), unique_email("second")
        self.sign_in(first)
        p.wait_shown("#tour")
        p.click("#tourSkip")
        p.click("#settingsBtn")
        for _ in range(3):
            p.click('[data-tstep="1"]')
        self.page.s.wait_for(lambda: p.value("targetIn") == str(DEFAULT_TARGET + 3),
                             what="the first user's target")
        self.sign_out()

        self.sign_in(second)
        p.wait_shown("#tour")  # this user's first sign-in on the device
        p.click("#tourSkip")
        p.click("#settingsBtn")
        p.wait_shown("#settings")
        self.assertEqual(p.text("whoami"), second)
        self.assertEqual(p.value("targetIn"), str(DEFAULT_TARGET))

    def test_a_change_made_on_another_device_shows_when_the_window_comes_back(self):
        p = self.page
        email = unique_email("elsewhere")
        self.sign_in(email)
        p.wait_shown("#tour")
        p.click("#tourSkip")
        p.click("#settingsBtn")
        p.wait_shown("#settings")
        self.assertEqual(p.value("targetIn"), str(DEFAULT_TARGET))

        other = self.backend.sign_in(email)
        wait_until(lambda: self.target_in_account(other["access_token"], other["user"]["id"])
                   is not None, 20, "this device's first push")
        self.backend.upsert("settings", {"user_id": other["user"]["id"], "streak_target": 42},
                            other["access_token"])

        # A script's click: WebDriver's own waits for a frame the hidden window never paints.
        self.page.s.execute("document.getElementById('hideBtn').click()")
        self.page.s.wait_for(lambda: self.page.s.execute("return document.hidden"),
                             what="the page to be hidden")
        self.start_program()  # a second launch shows the window again
        self.page.s.wait_for(lambda: p.value("targetIn") == "42", timeout=30,
                             what="the page rebuilt with the other device's target")

    def test_quitting_right_after_a_change_still_saves_it_to_the_account(self):
        p = self.page
        email = unique_email("quit")
        self.sign_in(email)
        p.wait_shown("#tour")
        p.click("#tourSkip")
        p.click("#settingsBtn")
        p.wait_shown("#settings")
        p.click('[data-tstep="-1"]')
        self.page.s.wait_for(lambda: p.value("targetIn") == str(DEFAULT_TARGET - 1),
                             what="the target to move")
        # At once, well inside the save delay: the page's own quit command.
        try:
            self.page.s.execute("""window.webkit.messageHandlers.shelfMates.postMessage(
                JSON.stringify({t: 'quit_app'}))""")
        except WebDriverError:
            pass  # the program may be gone before the driver has its answer
        wait_until(self._program_gone, 20, "the program to end")
        other = self.backend.sign_in(email)
        self.assertEqual(self.target_in_account(other["access_token"], other["user"]["id"]),
                         DEFAULT_TARGET - 1)

    def _program_gone(self):
        try:
            self.page.s.url()
            return False
        except (WebDriverError, OSError):
            return True


if __name__ == "__main__":
    unittest.main()
