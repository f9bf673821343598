"""Starting, handing over and closing the real program under Xvfb."""

import os
import signal
import subprocess
import time
import unittest

from harness import DesktopTest, PROGRAM, descendants, wait_until


class StartTest(DesktopTest):
    def test_started_in_the_background_no_window_is_mapped(self):
        first = self.start_program("--background")
        self.wait_for_output(first, "page ready")  # the page loads in the hidden window
        self.screenshot("background", painted=False)
        self.assertEqual(self.visible_windows(), [])
        self.assertIsNone(first.poll())

    def test_a_second_launch_shows_the_window_and_exits_0(self):
        first = self.start_program("--background")
        self.wait_for_output(first, "page ready")
        self.assertEqual(self.visible_windows(), [])

        second = self.start_program("--background", log_name="second")
        self.assertEqual(second.wait(timeout=30), 0)
        self.assertNotIn("warning", self.output(second))

        wait_until(self.visible_windows, 20, "the first instance's window")
        self.assertEqual(len(self.visible_windows()), 1)
        self.assertIn("second launch handed over", self.output(first))
        self.screenshot("after-second-launch")

    def test_closing_the_window_on_the_sign_in_gate_asks_then_ends_the_program_with_0(self):
        program = self.start_program()
        self.wait_for_output(program, "page ready")
        window = wait_until(self.visible_windows, 20, "the window")[0]
        self.screenshot("gate")
        # No tray to keep running in yet: the first close asks, in the page.
        self.close_window(window)
        self.wait_for_output(program, "closing the gate: asks before quitting")
        self.assertIsNone(program.poll())
        self.screenshot("gate-asks")
        # Closed again while it asks: that is a yes.
        self.close_window(window)
        self.assertEqual(program.wait(timeout=30), 0)

    def test_a_window_process_that_dies_is_started_again_while_the_window_shows(self):
        program = self.start_program()
        self.wait_for_output(program, "page ready")
        wait_until(self.visible_windows, 20, "the window")
        time.sleep(11)  # one that ends within ten seconds of starting waits for the next show
        [core] = self.program_pids()
        [window] = [pid for pid, name in descendants(core) if name == "shelf-mates-window"]
        os.kill(window, signal.SIGKILL)
        wait_until(lambda: self.output(program).count("page ready") == 2, 30, "a new page")
        wait_until(self.visible_windows, 20, "the window again")
        self.assertIsNone(program.poll())

    def test_without_a_display_it_says_so_and_fails(self):
        env = dict(self.env)
        del env["DISPLAY"]
        run = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=60)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("error while starting Shelf Mates", run.stderr)


if __name__ == "__main__":
    unittest.main()
