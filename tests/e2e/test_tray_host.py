"""Signed in on an X11 desktop whose panel hosts old-style (XEmbed) tray
icons, as trayer's does: the tray icon lands in that panel, opens its menu,
neither process complains, and the program knows its icon shows: Hide hides
(nothing says "No tray icon here")."""

import subprocess
import unittest

from harness import wait_until
from signed_in import SignedInTest


APP_ID = "app.shelfmates.ShelfMates"


class TrayHostTest(SignedInTest):
    # Old-style panels come without a StatusNotifierWatcher: the indicator
    # falls back to an XEmbed icon only then.
    tray_watcher = False

    def setUp(self):
        super().setUp()
        self.start("openbox", log_name="openbox")
        self.panel = self.start("trayer", log_name="trayer")

    def icon_in_panel(self):
        """The id of the program's window inside the panel's window tree (its
        tray icon, embedded), or None."""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env,
                              capture_output=True, text=True).stdout.splitlines()
        panel = next((i for i, line in enumerate(tree) if '("panel" "trayer")' in line), None)
        if panel is None:
            return None
        depth = len(tree[panel]) - len(tree[panel].lstrip())
        for line in tree[panel + 1:]:
            if line.strip() and len(line) - len(line.lstrip()) <= depth:
                return None  # past the panel's windows
            if f'("{APP_ID}" ' in line:
                return line.split()[0]
        return None

    def program_windows(self):
        """The core process's visible windows (the window process has its own class)."""
        return set(subprocess.run(["xdotool", "search", "--onlyvisible", "--class", f"^{APP_ID}$"],
                                  env=self.env, capture_output=True, text=True).stdout.split())

    def test_signed_in_the_icon_joins_the_panel_and_opens_its_menu_without_a_critical(self):
        self.sign_in()
        self.skip_tour()
        icon = wait_until(self.icon_in_panel, 20, "the tray icon in the panel")
        shown = self.program_windows()
        subprocess.run(["xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"],
                       env=self.env, check=True)
        wait_until(lambda: self.program_windows() - shown, 10, "the tray menu")
        self.app.settle()
        self.assertIsNone(self.panel.poll())
        self.assertNotIn("CRITICAL", self.output(self.driver))

        # The icon shows in the panel: Hide says it keeps them running, and hides.
        self.assertEqual(self.app.text_of("hideNote"), "Hide keeps them running")
        subprocess.run(["xdotool", "key", "Escape"], env=self.env)  # the menu closed
        self.app.execute("setTimeout(() => document.getElementById('hideBtn').click(), 0)")
        wait_until(lambda: not self.visible_windows(), 10, "the window put away")
        self.assertNotIn("minimised instead of hidden", self.output(self.driver))


if __name__ == "__main__":
    unittest.main()
