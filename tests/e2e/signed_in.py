"""The real program driven through WebKitWebDriver, signed in through its own
gate against the local stand-in backend (the code comes from the stand-in's
development outbox), with the few page helpers the screen tests need."""

import datetime
import os

from account_backend import Backend, unique_email
from harness import ARTIFACTS, DesktopTest, PROGRAM, wait_until
from webdriver import Session

ESCAPE = "\ue00c"


class App(Session):
    """The page inside the program, read through the DOM and worked through
    real pointer and key input."""

    def element(self, element_id):
        return self.find(f"#{element_id}")

    def click(self, element_id):
        # As a person would: the control first brought to the middle of the
        # view, clear of the sticky title bar.
        self.execute("document.getElementById(arguments[0]).scrollIntoView({block: 'center'})",
                     element_id)
        self._call("POST", self._s(f"/element/{self.element(element_id)}/click"), {})

    def type(self, element_id, text):
        self._call("POST", self._s(f"/element/{self.element(element_id)}/value"), {"text": text})

    def press(self, key):
        self._call("POST", self._s("/actions"), {"actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})
        self._call("DELETE", self._s("/actions"))

    def set_time(self, element_id, value):
        """What a user leaves in a time field: its value, then the change it reports.
        (Typing into time fields goes by the locale's field order.)"""
        self.execute("""const f = document.getElementById(arguments[0]);
            f.focus(); f.value = arguments[1];
            f.dispatchEvent(new Event('input', {bubbles: true}));
            f.dispatchEvent(new Event('change', {bubbles: true})); f.blur();""", element_id, value)

    def text_of(self, element_id):
        return self.execute(
            "const e = document.getElementById(arguments[0]); return e ? e.textContent : null",
            element_id)

    def value_of(self, element_id):
        return self.execute("return document.getElementById(arguments[0]).value", element_id)

    def prop(self, element_id, name):
        return self.execute("return document.getElementById(arguments[0])[arguments[1]]",
                            element_id, name)

    def attr(self, element_id, name):
        return self.execute("return document.getElementById(arguments[0]).getAttribute(arguments[1])",
                            element_id, name)

    def shown(self, element_id):
        """Laid out on screen: neither it nor an ancestor is hidden."""
        return self.execute("""const e = document.getElementById(arguments[0]);
            return !!e && e.getClientRects().length > 0""", element_id)

    def has_class(self, element_id, name):
        return self.execute("""const e = arguments[0] === 'body' ? document.body
            : document.getElementById(arguments[0]); return e.classList.contains(arguments[1])""",
                            element_id, name)

    def motion(self, css):
        """The animation the first element matching css plays."""
        return self.execute(
            "return getComputedStyle(document.querySelector(arguments[0])).animationName", css)

    def focused(self):
        return self.execute("return document.activeElement && document.activeElement.id")

    def wait_shown(self, element_id, timeout=20):
        self.wait_for(lambda: self.shown(element_id), timeout, f"#{element_id} to show")

    def wait_gone(self, element_id, timeout=20):
        self.wait_for(lambda: not self.shown(element_id), timeout, f"#{element_id} to go")

    def wait_text(self, element_id, text, timeout=20):
        self.wait_for(lambda: self.text_of(element_id) == text, timeout,
                      f"#{element_id} to read {text!r} (reads {self.text_of(element_id)!r})")

    def settle(self):
        """Until the fonts are in and the last change has been painted."""
        self._call("POST", self._s("/execute/async"), {"script": """
            const done = arguments[arguments.length - 1];
            document.fonts.ready.then(() =>
                requestAnimationFrame(() => requestAnimationFrame(() => done(true))));""",
            "args": []})

    def set_tick_ahead(self, minutes):
        """Tick, the daily buddy, on and due today `minutes` from now (in the
        page's zone, UTC here); Settings must be open. Set clear of a minute's
        end, so the time is still ahead once saved. Answers the time set."""
        wait_until(lambda: datetime.datetime.now(datetime.timezone.utc).second < 50, 15,
                   "a minute with time to spare")
        at = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=minutes)
        if not self.prop("on-clock", "checked"):
            self.click("on-clock")
        today = f"day-clock-{(at.weekday() + 1) % 7}"
        if self.attr(today, "aria-pressed") != "true":
            self.click(today)
        self.set_time("at-clock", at.strftime("%H:%M"))
        self.wait_for(lambda: self.value_of("at-clock") == at.strftime("%H:%M"),
                      what="Tick's time")
        return at.strftime("%H:%M")

    def resize(self, width, height):
        self._call("POST", self._s("/window/rect"), {"width": width, "height": height})
        self.wait_for(lambda: self.execute("return innerWidth") == width, 10, "the new width")


class SignedInTest(DesktopTest):
    """One program under WebKitWebDriver in light or dark, and its gate."""

    dark = False
    reduced_motion = False
    language = ""  # the desktop's language (LANGUAGE); "" leaves English

    def setUp(self):
        super().setUp()
        self.backend = Backend()
        self.env.update(self.backend.env)
        self.env["TZ"] = "UTC"
        if self.language:
            self.env["LANGUAGE"] = self.language
        # The webview takes the colour scheme and the motion preference from
        # GTK's settings, read from the user's settings file.
        gtk = os.path.join(self.env["XDG_CONFIG_HOME"], "gtk-3.0")
        os.makedirs(gtk, exist_ok=True)
        with open(os.path.join(gtk, "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-application-prefer-dark-theme=%d\n"
                    "gtk-enable-animations=%d\n" % (self.dark, not self.reduced_motion))
        self.app = App(self.start_driver(), PROGRAM, ["--automation"])
        self.addCleanup(self.app.close)
        self.app.wait_shown("gateEmail")
        self.assertEqual(
            self.app.execute("return matchMedia('(prefers-color-scheme: dark)').matches"), self.dark)

    def end_program(self, sig):
        """Sends the one program sig and waits for it to be gone."""
        pids = self.program_pids()
        self.assertEqual(len(pids), 1, pids)
        os.kill(pids[0], sig)
        wait_until(lambda: not self.program_pids(), 20, "the program to end")
        self.app.close()

    def start_again(self):
        """The program started again by the same driver, signed in from its
        stored session: up to the home screen."""
        self.app = App(self.app.port, PROGRAM, ["--automation"])
        self.addCleanup(self.app.close)
        self.app.wait_shown("home", timeout=30)

    def sign_in(self, code_pane_shot=None):
        """Through the gate as a new user; returns the address."""
        email = unique_email("screens")
        self.app.type("emailIn", email)
        self.app.click("emailGo")
        self.app.wait_shown("gateCode")
        if code_pane_shot:
            self.shot(code_pane_shot)
        # The gate moves to the code pane once the code is sent: the letter is in.
        self.app.type("codeIn", self.backend.last_letter(email)["code"])
        self.app.click("codeGo")
        self.app.wait_shown("home", timeout=30)
        self.assertFalse(self.app.has_class("body", "gated"))
        return email

    def skip_tour(self):
        self.app.wait_shown("tour")
        self.app.click("tourSkip")
        self.app.wait_gone("tour")

    def shot(self, name):
        """The page as the webview paints it, among the test artifacts."""
        self.app.settle()
        scheme = "dark" if self.dark else "light"
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, f"{name}-{scheme}.png")
        self.app.screenshot(path)
        return path

    def page_errors(self):
        return [line for line in self.output(self.driver).splitlines() if "page error" in line]
