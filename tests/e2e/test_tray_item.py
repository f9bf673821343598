"""The tray item as a panel reads it: named by the application id, and its
status in words as its tooltip (under the app's name), its title and the
icon's description for screen readers; a pause asked for on the command
line shows there."""

import json
import os
import subprocess
import unittest

from harness import PROGRAM, wait_until
from signed_in import SignedInTest

APP_ID = "app.shelfmates.ShelfMates"


class TrayItemTest(SignedInTest):
    def item(self):
        try:
            with open(os.path.join(self.home, "tray-items.json")) as f:
                items = json.load(f)
        except (OSError, ValueError):
            return None
        return items[0] if items and items[0].get("Title") else None

    def test_the_item_carries_the_app_id_and_its_status_in_words(self):
        self.sign_in()
        self.skip_tour()
        item = wait_until(self.item, 20, "the tray item on the bus")
        self.assertEqual(item["Id"], APP_ID)
        self.assertTrue(item["Title"].startswith(("Next: ", "Paused until ", "All reminders")),
                        item)
        self.assertEqual(item["IconAccessibleDesc"], item["Title"])
        self.assertEqual(item["ToolTip"], ["", [], "Shelf Mates", item["Title"]])
        # `shelf-mates --pause` from a shortcut: the running program pauses.
        self.assertEqual(subprocess.run([PROGRAM, "--pause"], env=self.env, timeout=30).returncode, 0)
        paused = wait_until(lambda: (i := self.item()) and i["ToolTip"][3].startswith("Paused until ")
                            and i, 20, "the paused status on the tray item")
        self.assertEqual(paused["IconAccessibleDesc"], paused["ToolTip"][3])
        self.assertEqual(paused["Title"], paused["ToolTip"][3])


if __name__ == "__main__":
    unittest.main()
