#!/usr/bin/env bash
# Real presence signals, each produced by the real program that makes it on a
# desktop, in an environment of its own (X server, bus, sound server).
#
#   presence_signals_test.sh CASE PROBE FAKE_SERVICE RECORD_STREAM
#
# CASE: x11_idle | x11_fullscreen | microphone | gnome_dnd | screensaver_lock |
#       notifications_inhibited | idle_at_start | idle_late_reply |
#       idle_failed_reply | idle_unreadable | logind_display_session |
#       gnome_saver_started
set -euo pipefail
CASE=$1 PROBE=$2 FAKE=$3 RECORD=$4

T=$(mktemp -d /tmp/presence-test.XXXXXX)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT

# Nothing of the machine's own desktop leaks in: every service is ours or absent.
mkdir -p "$T/run" "$T/config" && chmod 700 "$T/run"
export HOME=$T XDG_RUNTIME_DIR=$T/run XDG_CONFIG_HOME=$T/config
unset WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_SESSION_ID DISPLAY
export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$T/no-bus
export PULSE_SERVER=unix:$T/no-pulse GSETTINGS_BACKEND=memory
export SHELF_MATES_IDLE_THRESHOLD_MS=1500 SHELF_MATES_PRESENCE_POLL_MS=200 PROBE_TIMEOUT_MS=20000

fail() { echo "FAIL: $*" >&2; cat "$T/probe.out" >&2 2>/dev/null || true; exit 1; }

# Waits until FILE holds a line matching PATTERN (10 s at most).
wait_line() {
  local file=$1 pattern=$2
  for _ in $(seq 100); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no \"$pattern\" in $file"
}

start_probe() {
  "$PROBE" "$@" >"$T/probe.out" 2>&1 &
  PROBE_PID=$!
  PIDS+=("$PROBE_PID")
}

finish_probe() {
  wait "$PROBE_PID" || fail "the probe did not see every step"
  cat "$T/probe.out"
}

start_x() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$T/display" 2>"$T/xvfb.log" &
  PIDS+=($!)
  wait_line "$T/display" '[0-9]'
  export DISPLAY=:$(head -n1 "$T/display")
}

start_bus() {
  dbus-daemon --session --nofork --address="unix:path=$T/bus" --print-address=1 >"$T/bus.addr" &
  PIDS+=($!)
  wait_line "$T/bus.addr" unix
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/bus
}

start_pulse() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
    -L "module-native-protocol-unix socket=$T/pulse auth-anonymous=1" \
    -L "module-null-sink sink_name=speakers" -L "module-null-source source_name=mic" \
    >"$T/pulse.log" 2>&1 &
  PIDS+=($!)
  export PULSE_SERVER=unix:$T/pulse
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
}

# Records with record_stream ARGS... until the test ends; waits until it runs.
record() {
  local out=$T/record.$RANDOM
  "$RECORD" "$@" >"$out" 2>&1 &
  PIDS+=($!)
  RECORD_PID=$!
  wait_line "$out" recording
}

# The fake desktop services in ROLES on the private bus, taking commands
# through file descriptor 4.
start_fake() {
  mkfifo "$T/fake.in"
  "$FAKE" "$@" <"$T/fake.in" >"$T/fake.out" 2>&1 &
  PIDS+=($!)
  exec 4>"$T/fake.in"
  wait_line "$T/fake.out" ready
}

# Sends a command to the fake and waits until it was carried out.
fake() {
  echo "$*" >&4
  wait_line "$T/fake.out" "done $*"
}

case $CASE in
  x11_idle)
    start_x
    start_probe idle=1 idle=0
    wait_line "$T/probe.out" "reached idle=1"
    xdotool mousemove 40 40 mousemove 60 60
    finish_probe
    ;;

  x11_fullscreen)
    start_x
    openbox --sm-disable >"$T/openbox.log" 2>&1 &
    PIDS+=($!)
    for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
    xmessage -center "a window" &
    PIDS+=($!)
    win=$(xdotool search --sync --class xmessage | head -n1)
    xdotool windowactivate --sync "$win" 2>/dev/null || wmctrl -i -a "$win"
    start_probe fullScreen=0 fullScreen=1 fullScreen=0
    wait_line "$T/probe.out" "reached fullScreen=0"
    wmctrl -i -r "$win" -b add,fullscreen
    wait_line "$T/probe.out" "reached fullScreen=1"
    wmctrl -i -r "$win" -b remove,fullscreen
    finish_probe
    ;;

  microphone)
    start_pulse
    start_probe inCall=1 inCall=0
    # Recording what the speakers play (a monitor) is no call.
    parecord -d speakers.monitor /dev/null &
    monitor=$!
    PIDS+=("$monitor")
    sleep 1.5
    grep -q "inCall=1" "$T/probe.out" && fail "a monitor recording counted as a call"
    parecord -d mic /dev/null &
    mic=$!
    PIDS+=("$mic")
    wait_line "$T/probe.out" "reached inCall=1"
    kill "$mic"
    finish_probe
    ;;

  gnome_dnd)
    start_bus
    export GSETTINGS_BACKEND=dconf
    gsettings set org.gnome.desktop.notifications show-banners true
    start_probe doNotDisturb=1 doNotDisturb=0
    sleep 0.5
    gsettings set org.gnome.desktop.notifications show-banners false
    wait_line "$T/probe.out" "reached doNotDisturb=1"
    gsettings set org.gnome.desktop.notifications show-banners true
    finish_probe
    ;;

  screensaver_lock | notifications_inhibited)
    start_bus
    start_fake saver
    if [ "$CASE" = screensaver_lock ]; then
      start_probe locked=1 locked=0
      sleep 0.5
      echo "lock 1" >&4
      wait_line "$T/probe.out" "reached locked=1"
      echo "lock 0" >&4
    else
      start_probe doNotDisturb=1 doNotDisturb=0
      sleep 0.5
      echo "inhibit 1" >&4
      wait_line "$T/probe.out" "reached doNotDisturb=1"
      echo "inhibit 0" >&4
    fi
    finish_probe
    exec 4>&-
    ;;

  microphone_meters)
    # A level meter and the desktop's sound settings listen to the microphone
    # without anyone being in a call: with them still running, the call ends
    # when the real capture does.
    start_pulse
    start_probe inCall=1 inCall=0
    record --peak mic
    record --app-id org.gnome.VolumeControl mic
    record mic
    wait_line "$T/probe.out" "reached inCall=1"
    kill "$RECORD_PID"
    finish_probe
    ;;

  idle_at_start)
    # The first read waits for the bus rather than counting as unknown.
    start_bus
    start_fake mutter
    fake idle 600000
    PROBE_TIMEOUT_MS=10000 start_probe idle=1
    finish_probe
    ;;

  idle_late_reply | idle_failed_reply)
    # One late or failed reply: the shell is asked again, and the return is seen.
    start_bus
    start_fake mutter
    fake idle 600000
    start_probe idle=1 idle=0
    wait_line "$T/probe.out" "reached idle=1"
    if [ "$CASE" = idle_late_reply ]; then fake late 3000; else fake fail 1; fi
    fake idle 0
    finish_probe
    ;;

  idle_unreadable)
    # A shell that keeps failing: idle can no longer be read and holds nothing.
    start_bus
    start_fake mutter
    fake idle 600000
    start_probe idle=1 idle=0
    wait_line "$T/probe.out" "reached idle=1"
    fake fail 100000
    finish_probe
    ;;

  screensaver_idle_seconds)
    # The freedesktop ScreenSaver's idle time is in seconds: 600 is ten minutes.
    start_bus
    start_fake saver
    fake idle 600
    start_probe idle=1
    finish_probe
    ;;

  screensaver_idle_kde)
    # KDE's screen locker answers in milliseconds: 1000 is one second, not idle.
    start_bus
    export XDG_CURRENT_DESKTOP=KDE
    start_fake saver
    fake idle 600000
    start_probe idle=1 idle=0
    wait_line "$T/probe.out" "reached idle=1"
    fake idle 1000
    finish_probe
    ;;

  logind_display_session)
    # Started outside any session: the lock is the user's display session's.
    start_bus
    export DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
    start_fake logind
    start_probe locked=1 locked=0
    sleep 0.5
    fake lock 1
    wait_line "$T/probe.out" "reached locked=1"
    fake lock 0
    finish_probe
    ;;

  gnome_saver_started)
    # GNOME's screensaver is started by the bus when it is not running yet.
    mkdir -p "$T/services"
    cat >"$T/services/org.gnome.ScreenSaver.service" <<EOF_SERVICE
[D-BUS Service]
Name=org.gnome.ScreenSaver
Exec=$FAKE gnome-saver-locked
EOF_SERVICE
    cat >"$T/bus.conf" <<EOF_CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$T/bus</listen>
  <servicedir>$T/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF_CONF
    dbus-daemon --config-file="$T/bus.conf" --nofork --print-address=1 >"$T/bus.addr" &
    PIDS+=($!)
    wait_line "$T/bus.addr" unix
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/bus
    start_probe locked=1
    finish_probe
    ;;

  *) fail "unknown case $CASE" ;;
esac
