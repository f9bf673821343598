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
# The keyring answers some time after its daemon returns, later on a loaded
# machine: the command starts once the default collection is there and
# unlocked (at most 60 s), so the test does not race the keyring. Nothing is
# asked of the secrets service before the unlocked daemon owns its name: an
# earlier call would have the bus start a second, locked daemon.
ready='
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null \
    | grep -q true || return 1
  alias=$(gdbus call --session --dest org.freedesktop.secrets \
    --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null) || return 1
  path=$(printf %s "$alias" | sed -n "s/^(objectpath .\(.*\).,)$/\1/p")
  [ -n "$path" ] && [ "$path" != / ] || return 1
  gdbus call --session --dest org.freedesktop.secrets --object-path "$path" \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked \
    2>/dev/null | grep -q false'
if [ "$keyring" = yes ]; then
  SHELF_MATES_KEYRING_TEST=1 dbus-run-session -- sh -c '
    ready() { '"$ready"'
    }
    printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    i=0
    until ready; do
      i=$((i + 1))
      [ $i -le 600 ] || { echo "the keyring never became ready" >&2; exit 1; }
      sleep 0.1
    done
    "$@"' sh "$@"
else
  SHELF_MATES_BUS_ONLY_TEST=1 dbus-run-session -- "$@"
fi
