"""The real program started on its own, as a login starts it, signed in to
the stand-in through its gate, with the test hooks on. A driver attaches to
whichever window process runs at the time, at the inspector address the
program hands its page: the page is released while the window stays hidden
and comes back in a new window process."""

import os

from account_backend import Backend, unique_email
from harness import ARTIFACTS, DesktopTest, descendants, free_port, listening, wait_until
from signed_in import App

WINDOW_PROGRAM = "shelf-mates-window"
WEBKIT_PROCESSES = ("WebKitWebProcess", "WebKitNetworkProcess")


def sign_in_new_user(app, backend, label):
    """Through the gate of the page `app` drives as a new user of `backend`,
    tour skipped, up to the home screen; answers the address."""
    app.wait_shown("gateEmail")
    email = unique_email(label)
    app.type("emailIn", email)
    app.click("emailGo")
    app.wait_shown("gateCode")
    app.type("codeIn", backend.last_letter(email)["code"])
    app.click("codeGo")
    app.wait_shown("tour", timeout=30)
    app.click("tourSkip")
    app.wait_gone("tour")
    return email


def set_switches(app, **switches):
    """Settings' switches (by id) turned to the values given, back on the home
    screen after."""
    app.click("settingsBtn")
    app.wait_shown("settings")
    for switch, on in switches.items():
        if app.prop(switch, "checked") != on:
            app.click(switch)
        app.wait_for(lambda: app.prop(switch, "checked") == on, what=f"{switch} {on}")
    app.click("backBtn")
    app.wait_shown("home")


class OwnProgramTest(DesktopTest):
    # Seconds the window stays hidden before its page is released.
    release_page_after = "2"

    def setUp(self):
        super().setUp()
        self.backend = Backend()
        self.env.update(self.backend.env)
        self.env.setdefault("TZ", "UTC")
        self.env["SHELF_MATES_TEST_HOOKS"] = "1"
        self.env["SHELF_MATES_RELEASE_PAGE_AFTER"] = self.release_page_after
        self.inspector = free_port()
        self.env["WEBKIT_INSPECTOR_SERVER"] = f"127.0.0.1:{self.inspector}"
        self.app = None
        self.driver_port = None

    def start_own(self, *args):
        self.program = self.start_program("--automation", *args)
        self.addCleanup(self._keep_program_log)
        return self.program

    def _keep_program_log(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, f"{self.id().split('.')[-1]}-program.log"), "w") as f:
            f.write(self.output(self.program))

    def connect(self, timeout=30):
        """A driver session on the window process now running. One driver
        serves every session; each new window process needs a new one."""
        if self.app:
            self.app.close()
        wait_until(lambda: listening(self.inspector), timeout, "the page's inspector")
        if self.driver_port is None:
            self.driver_port = free_port()
            self.start("WebKitWebDriver", f"--port={self.driver_port}",
                       f"--target=127.0.0.1:{self.inspector}", log_name="driver")
            wait_until(lambda: listening(self.driver_port), 20, "WebKitWebDriver")
            self.addCleanup(lambda: self.app and self.app.close())
        self.app = App(self.driver_port, "shelf-mates", [])
        return self.app

    def sign_in_new_user(self, label):
        """Through the gate as a new user, tour skipped, up to the home screen."""
        self.wait_for_output(self.program, "page ready")
        return sign_in_new_user(self.connect(), self.backend, label)

    def on_duty_all_day(self):
        """Working hours off, so the interval buddies may come at any hour."""
        set_switches(self.app, workOn=False)

    def launch(self, *args, log_name="second"):
        """A second launch, handed over to the running program; its exit status."""
        return self.start_program(*args, log_name=log_name).wait(timeout=30)

    def page_tree(self):
        """(pid, name) of the window process and WebKit's processes now running."""
        [core] = self.program_pids()
        return [(pid, name) for pid, name in descendants(core)
                if name == WINDOW_PROGRAM or name in WEBKIT_PROCESSES]
