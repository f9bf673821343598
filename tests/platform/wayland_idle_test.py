"""Input idle from the compositor's own idle protocol, on a headless sway (as
a user of the test's own: sway refuses to run as root). The probe must see
the person go idle with no input at all, and come back at a pointer move.

    wayland_idle_test.py PROBE
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktops"))
from desktops import SKIP, Skip, TestUser, base_env, need, wait_until  # noqa: E402


def main(probe):
    need("sway", "swaymsg")
    user = TestUser()
    ok = False
    try:
        env = base_env(user)
        config = user.path("sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 800x600\nxwayland disable\n")
        os.chmod(config, 0o644)
        user.start(["sway", "-c", config],
                   dict(env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman"), "sway")
        runtime = env["XDG_RUNTIME_DIR"]
        ipc = wait_until(lambda: [n for n in os.listdir(runtime) if n.startswith("sway-ipc")],
                         15, "sway's IPC socket")[0]
        display = wait_until(lambda: [n for n in os.listdir(runtime)
                                      if n.startswith("wayland-") and not n.endswith(".lock")],
                             15, "sway's Wayland socket")[0]
        env.update(WAYLAND_DISPLAY=display, SWAYSOCK=os.path.join(runtime, ipc),
                   # No bus and no X server: the compositor is the only source.
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + user.path("no-bus"),
                   DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + user.path("no-bus"),
                   PULSE_SERVER="unix:" + user.path("no-pulse"),
                   SHELF_MATES_IDLE_THRESHOLD_MS="1500", PROBE_TIMEOUT_MS="20000")
        proc = user.start([probe, "idle=1", "idle=0"], env, "probe")
        wait_until(lambda: "reached idle=1" in user.read("probe.log") or proc.poll() is not None,
                   25, "the probe to see the person idle")
        # A pointer move through sway's own seat command is input like any other.
        subprocess.run(user.argv(["swaymsg", "seat", "-", "cursor", "move", "20", "20"]),
                       env=env, check=True, stdout=subprocess.DEVNULL)
        proc.wait(timeout=25)
        print(user.read("probe.log"))
        ok = proc.returncode == 0
        return 0 if ok else 1
    finally:
        user.end(logs_as=None if ok else "wayland-idle")


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1]))
    except Skip as e:
        print(f"SKIP: {e}")
        sys.exit(SKIP)
