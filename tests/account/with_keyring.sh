#!/bin/sh
# Runs a command inside a private D-Bus session whose Secret Service is a
# fresh, unlocked gnome-keyring kept in a temporary home.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
unset XDG_RUNTIME_DIR
SHELF_MATES_KEYRING_TEST=1 dbus-run-session -- sh -c \
  'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' sh "$@"
