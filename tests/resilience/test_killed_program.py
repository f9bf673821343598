"""The real program killed (SIGKILL) right after it took an answer, before
its push, and again in the middle of a run of saves, then started again:
the device copy is whole, the answer is kept (counted once, in the account
too) and its pop-up does not come back.

Signed in through the gate against the stand-in, as the end-to-end tests
do. So that a counted pop-up comes within seconds rather than after the
shortest interval, the test quits the program once and moves Gulp's next
due time in the device copy to a few seconds ahead (with reminders all day)."""

import json
import os
import signal
import sqlite3
import time
import unittest

from harness import wait_until
from signed_in import SignedInTest

GULP_TITLE = "Sip sip!"


class KilledProgramTest(SignedInTest):
    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "shelf-mates")

    def user_db(self):
        users = os.path.join(self.data_dir(), "users")
        files = [f for f in os.listdir(users) if f.endswith(".db")]
        self.assertEqual(len(files), 1, files)
        return os.path.join(users, files[0]), files[0][:-3]

    def read_copy(self):
        """The device copy as the next start reads it; the database must be whole."""
        path, uid = self.user_db()
        with sqlite3.connect(path) as db:
            self.assertEqual(db.execute("pragma integrity_check").fetchone()[0], "ok")
            row = db.execute("select value from kv where key = ?",
                             (f"shelf-mates-v2:{uid}",)).fetchone()
        self.assertIsNotNone(row, "no device copy")
        copy = json.loads(row[0])
        self.assertIsInstance(copy, dict)
        return copy

    def write_copy(self, copy):
        path, uid = self.user_db()
        with sqlite3.connect(path) as db:
            db.execute("update kv set value = ? where key = ?",
                       (json.dumps(copy), f"shelf-mates-v2:{uid}"))

    def access_token(self):
        for name in os.listdir(self.data_dir()):
            if name.endswith("-auth-token.json"):
                with open(os.path.join(self.data_dir(), name)) as f:
                    return json.load(f)["access_token"]
        self.fail("no stored session")

    def test_an_answer_survives_a_kill_and_its_pop_up_does_not_return(self):
        self.sign_in()
        self.skip_tour()
        wait_until(lambda: os.path.isdir(os.path.join(self.data_dir(), "users")), 20,
                   "the device store")
        self.end_program(signal.SIGTERM)

        copy = self.read_copy()
        copy["work"]["on"] = False
        copy["b"]["water"]["next"] = int(time.time() * 1000) + 8000
        copy["_dirty"] = True
        self.write_copy(copy)

        # Gulp comes and is answered; the page shows the answer taken.
        self.start_again()
        self.app.wait_shown("stage", timeout=40)
        self.assertEqual(self.app.text_of("popTitle"), GULP_TITLE)
        self.assertEqual(self.app.attr("stage", "data-preview"), "")
        # Pressed from the page itself: the window is still being placed at the
        # top right, where a pointer click could miss.
        self.app.execute("setTimeout(() => document.getElementById('doneBtn').click(), 0)")
        self.app.wait_gone("stage")
        answered = int(time.time() * 1000)
        self.end_program(signal.SIGKILL)  # before its push (1.5 s after the save)

        copy = self.read_copy()
        self.assertEqual(copy["tally"]["counts"].get("water"), 1)
        self.assertGreater(copy["b"]["water"]["next"], answered + 30 * 60000)
        self.assertTrue(copy["_dirty"])

        # Started again: counted once, not shown again, and sent to the account.
        self.start_again()
        self.app.wait_text("todaySum", "Today: 1 complete, 0 skipped")
        self.app.settle()
        self.assertFalse(self.app.shown("stage"))
        _, uid = self.user_db()
        token = self.access_token()
        today = time.strftime("%Y-%m-%d", time.gmtime())

        def answer_in_account():
            # The first run already sent the day's empty record.
            rows = self.backend.rows("day_tallies", token, uid)
            return [(r["done"], r["skipped"]) for r in rows
                    if r["day"] == today and r["buddy"] == "water" and r["done"]]
        self.assertEqual(wait_until(answer_in_account, 30, "the answer in the account"), [(1, 0)])
        wait_until(lambda: self.read_copy()["_dirty"] is False, 30, "the copy to be clean")
        self.assertFalse(self.app.shown("stage"))
        self.assertEqual(self.page_errors(), [])

        # Killed in the middle of a run of saves (the hats switched on and off
        # every few milliseconds): the copy is whole, and the next start reads it.
        hats = self.read_copy()["hats"]
        self.app.execute("""let n = 0; const t = setInterval(() => {
            document.getElementById('hatsOn').click(); if (++n === 400) clearInterval(t); }, 4);""")
        wait_until(lambda: self.read_copy()["hats"] != hats, 20, "the saves to begin")
        self.end_program(signal.SIGKILL)
        self.assertEqual(self.read_copy()["tally"]["counts"].get("water"), 1)
        self.start_again()
        self.app.wait_text("todaySum", "Today: 1 complete, 0 skipped")
        self.assertEqual(self.page_errors(), [])


if __name__ == "__main__":
    unittest.main()
