"""Reminders wait for a call: a real pop-up falling due while another
program records from a microphone is held, the home screen names the
reason, and the catch-up pop-up lists it once the recording ends."""

import os
import time
import unittest

from harness import wait_until
from own_program import OwnProgramTest


class HeldInACallTest(OwnProgramTest):
    def start_sound_server(self):
        """A PulseAudio server of the test's own with speakers (the chime plays
        there) and one microphone, "mic"."""
        socket = os.path.join(self.home, "pulse")
        self.start("pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--disallow-exit",
                   f"-Lmodule-native-protocol-unix socket={socket} auth-anonymous=1",
                   "-Lmodule-null-sink sink_name=speakers", "-Lmodule-null-source source_name=mic",
                   log_name="pulseaudio")
        wait_until(lambda: os.path.exists(socket), 20, "the sound server")
        self.env["PULSE_SERVER"] = f"unix:{socket}"

    def test_a_pop_up_due_during_a_recording_comes_as_the_catch_up_after_it(self):
        self.start_sound_server()
        self.start_own()
        self.sign_in_new_user("call")
        app = self.app

        recording = self.start("parecord", "-d", "mic", "/dev/null", log_name="parecord")
        app.wait_text("focusStatus", "Holding reminders: you’re in a call")
        self.assertEqual(self.launch("--test-pop-up=clock"), 0)
        time.sleep(2)
        self.assertFalse(app.shown("stage"), "a pop-up came during the call")

        os.killpg(recording.pid, 15)
        recording.wait(timeout=10)
        app.wait_shown("stage")
        self.assertNotEqual(app.attr("stage", "data-preview"), "1")
        self.assertIn("Tick: Home time soon!", app.text_of("popList"))
        self.assertEqual(app.text_of("focusStatus"), "")


if __name__ == "__main__":
    unittest.main()
