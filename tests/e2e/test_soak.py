"""A short soak: rounds of real pop-ups answered in turn, the window shown
and hidden, settings and a memo changed, and the page released at the end
of each round. Fails on a leak's signal, not on a time: the program's
descriptors, threads or device-store handles growing round after round, or
a window process that does not end when the page is released."""

import os
import unittest

from harness import ARTIFACTS
from own_program import OwnProgramTest
from soak import ANSWERS, Workload

ROUNDS = 5
POP_UPS_A_ROUND = 10
LEAK_SIGNS = ("fds", "threads", "store")


def grows_every_round(values):
    """True when each value is above the one before it: a count that comes
    back down now and then is a pool or a cache, not a leak."""
    return len(values) >= 3 and all(b > a for a, b in zip(values, values[1:]))


class SoakTest(OwnProgramTest):
    release_page_after = "2"

    def test_rounds_of_pop_ups_and_releases_leave_nothing_growing(self):
        self.start_own()
        self.sign_in_new_user("soak")
        self.on_duty_all_day()
        work = Workload(self, os.path.join(self.home, "launches.log"))
        self.addCleanup(work.close)
        work.setup()

        rounds = []
        for r in range(ROUNDS):
            for i in range(POP_UPS_A_ROUND):
                work.pop_up(ANSWERS[i % len(ANSWERS)])
            work.show()
            work.settings(r)
            work.hide()
            [released] = [f for role, _, f in work.sample() if role == "program-released"]
            rounds.append(released)

        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, "soak-short.txt"), "w") as f:
            f.write("round " + " ".join(LEAK_SIGNS) + "\n")
            for r, figures in enumerate(rounds):
                f.write(f"{r} " + " ".join(str(figures[k]) for k in LEAK_SIGNS) + "\n")
        self.assertEqual(work.popups, ROUNDS * POP_UPS_A_ROUND)
        self.assertGreater(rounds[0]["store"], 0, "no device-store handle seen: the count is blind")
        # The first round warms up (pools, caches, the first release).
        for sign in LEAK_SIGNS:
            series = [figures[sign] for figures in rounds[1:]]
            self.assertFalse(grows_every_round(series), f"{sign} grow round after round: {series}")


if __name__ == "__main__":
    unittest.main()
