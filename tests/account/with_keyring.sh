#!/bin/sh
# Runs a command inside a private D-Bus session, in a temporary home. By
# default a fresh gnome-keyring is started and unlocked there; with
# --no-keyring the bus has none running (one could still be activated).
set -eu
keyring=yes
if [ "${1:-}" = --no-keyring ]; then
  keyring=no
  shift
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
unset XDG_RUNTIME_DIR
if [ "$keyring" = yes ]; then
  SHELF_MATES_KEYRING_TEST=1 dbus-run-session -- sh -c \
    'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' sh "$@"
else
  SHELF_MATES_BUS_ONLY_TEST=1 dbus-run-session -- "$@"
fi
