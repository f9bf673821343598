"""The command line of the real program, without a display: each option's
answer and exit status, and that only the commands meant for the running
program reach it. A stand-in holds the instance lock and answers on the
instance socket as the running program does, recording what it is handed."""

import fcntl
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

PROGRAM = sys.argv.pop(1)
APP_ID = sys.argv.pop(1)
VERSION = sys.argv.pop(1)


class RunningStandIn:
    """Holds instance.lock and takes handovers on instance.sock."""

    def __init__(self, folder):
        os.makedirs(folder, mode=0o700, exist_ok=True)
        self.lock = open(os.path.join(folder, "instance.lock"), "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(os.path.join(folder, "instance.sock"))
        self.server.listen(4)
        self.handed = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with conn:
                data = conn.makefile("rb")
                magic = data.read(4)
                (count,) = struct.unpack("=I", data.read(4))
                strings = []
                for _ in range(count):
                    (size,) = struct.unpack("=I", data.read(4))
                    strings.append(data.read(size).decode())
                if magic == b"SMH2":
                    self.handed.append(strings[2:])  # cwd and token aside
                    conn.sendall(b"K")

    def close(self):
        self.server.close()
        self.lock.close()


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.runtime = os.path.join(self.home.name, "run")
        os.mkdir(self.runtime, 0o700)
        # No display, no session bus: nothing here may need one.
        self.env = {"HOME": self.home.name, "XDG_RUNTIME_DIR": self.runtime,
                    "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}

    def tearDown(self):
        self.home.cleanup()

    def run_program(self, *args):
        return subprocess.run([PROGRAM, *args], env=self.env, capture_output=True, text=True,
                              timeout=60)

    def test_answers_without_a_display_and_leave_a_running_program_alone(self):
        running = RunningStandIn(os.path.join(self.runtime, APP_ID))
        self.addCleanup(running.close)
        data = os.path.join(self.home.name, ".local/share/shelf-mates")
        cases = [
            # arguments, exit status, text on stdout, text on stderr
            (["--help"], 0, ["Usage: shelf-mates [OPTION]", "--background", data], ""),
            (["-h"], 0, ["--pause"], ""),
            (["--version"], 0, [f"shelf-mates {VERSION}\n"], ""),
            (["--background", "--help"], 0, ["Usage:"], ""),
            (["--help", "--bogus"], 0, ["Usage:"], ""),
            (["--bogus"], 2, [], "shelf-mates: unknown option --bogus\n"
                                 "Try 'shelf-mates --help' for the options.\n"),
            (["--Background"], 2, [], "unknown option --Background"),
            (["--background=yes"], 2, [], "unknown option --background=yes"),
            (["stray"], 2, [], "unexpected argument stray"),
            (["--pause", "--resume"], 2, [], "--pause and --resume cannot go together"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                run = self.run_program(*args)
                self.assertEqual(run.returncode, status, run.stderr)
                for text in out:
                    self.assertIn(text, run.stdout)
                self.assertIn(err, run.stderr)
                if status == 2:
                    self.assertEqual(run.stdout, "")
        self.assertEqual(running.handed, [])

    def test_commands_for_the_running_program_reach_it(self):
        running = RunningStandIn(os.path.join(self.runtime, APP_ID))
        self.addCleanup(running.close)
        for command in ("--pause", "--resume", "--quit", "--show"):
            with self.subTest(command=command):
                run = self.run_program(command)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(running.handed[-1], [PROGRAM, command])

    def test_a_command_for_the_running_program_starts_nothing(self):
        run = self.run_program("--pause")
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, "shelf-mates: Shelf Mates is not running\n")
        # Without a display an ordinary start says why it stops.
        run = self.run_program()
        self.assertEqual(run.returncode, 1)
        self.assertIn("error while starting Shelf Mates: cannot open the display", run.stderr)


if __name__ == "__main__":
    unittest.main()
