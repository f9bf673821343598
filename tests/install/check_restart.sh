#!/usr/bin/env bash
# A program upgraded under a running Shelf Mates: the installed program and
# window process are replaced while it runs, hidden, with its window process
# released. When the window is next wanted, the new window process says
# another version; the running program (no one signed in, nothing to save)
# restarts as the installed program, which finds the same window process and
# says the install is broken rather than restarting again.
set -euo pipefail
build=$1
stage=$(mktemp -d)
xvfb=
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$stage"
}
trap cleanup EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
root=$stage/usr
mkdir -m 700 "$stage/run"

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$stage/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$stage/display" ] && break; sleep 0.1; done
env -i HOME="$stage" XDG_RUNTIME_DIR="$stage/run" PATH=/usr/bin:/bin DISPLAY=":$(cat "$stage/display")" \
  NO_AT_BRIDGE=1 SHELF_MATES_LOG=debug SHELF_MATES_RELEASE_PAGE_AFTER=1 \
  dbus-run-session -- "$root/bin/shelf-mates" --background >"$stage/program.log" 2>&1 &
program=$!
wait_for() {
  for _ in $(seq 300); do
    grep -q "$1" "$stage/program.log" && return 0
    kill -0 $program 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: no \"$1\" in the log:" >&2
  tail -20 "$stage/program.log" >&2
  exit 1
}
wait_for "releasing the page"

# The upgrade: a new program file in place of the running one (which the
# kernel now marks deleted), and a window process of another version.
cp "$root/bin/shelf-mates" "$stage/new" && mv -f "$stage/new" "$root/bin/shelf-mates"
# Renamed into place as dpkg does: the old window process may still be ending.
cat >"$stage/window" <<'WINDOW'
#!/bin/sh
f='{"e":"hello","version":"0.0.1-other"}'
printf '%d\n%s' "${#f}" "$f" >&3
exec cat <&3 >/dev/null
WINDOW
chmod +x "$stage/window"
mv -f "$stage/window" "$root/libexec/shelf-mates/shelf-mates-window"

env -i HOME="$stage" XDG_RUNTIME_DIR="$stage/run" PATH=/usr/bin:/bin \
  "$root/bin/shelf-mates" --show || { echo "FAIL: --show did not reach the program" >&2; exit 1; }
wait_for "restarting to match the installed program"
wait_for "reinstall Shelf Mates"
# Restarted in the same process, and running still.
kill -0 $program || { echo "FAIL: the program ended instead of restarting" >&2; exit 1; }
[ "$(grep -c 'restarting to match' "$stage/program.log")" = 1 ] ||
  { echo "FAIL: it restarted more than once" >&2; exit 1; }
