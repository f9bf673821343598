#!/usr/bin/env bash
# `cmake --install` into a staging folder: only our files, a menu entry and an
# AppStream record that validate, icons drawn at the size their folder says,
# every licence, the manual page, and programs that start from there; the
# scenario runner only in the developer's component.
set -euo pipefail
build=$1 source=$2 app_id=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
root=$stage/usr
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# Nothing but these may be installed (tests, libraries or headers would be a fault).
allowed=(
  "bin/shelf-mates" "libexec/shelf-mates/shelf-mates-window"
  "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml"
  "share/icons/hicolor/*/apps/$app_id.png" "share/icons/hicolor/scalable/apps/$app_id.svg"
  "share/doc/shelf-mates/*" "share/man/man1/shelf-mates.1.gz"
  "share/locale/*/LC_MESSAGES/shelf-mates.mo"
)
required=(
  "bin/shelf-mates" "libexec/shelf-mates/shelf-mates-window"
  "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$app_id.svg" "share/doc/shelf-mates/copyright"
  "share/doc/shelf-mates/changelog.gz"
  "share/man/man1/shelf-mates.1.gz"
  "share/locale/de/LC_MESSAGES/shelf-mates.mo"
)
for size in 16 32 48 128 256; do
  required+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
while IFS= read -r file; do
  ok=0
  for pattern in "${allowed[@]}"; do
    # shellcheck disable=SC2053 # the pattern is a glob on purpose
    [[ $file == $pattern ]] && ok=1
  done
  [ $ok = 1 ] || fail "unexpected file installed: $file"
done < <(cd "$stage" && find . ! -type d | sed 's|^\./usr/||' | sort)
[ -z "$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files outside the prefix"
for file in "${required[@]}"; do
  [ -f "$root/$file" ] || fail "missing: $file"
done

# The programs: executable, no path back into the build tree, and they start.
for program in bin/shelf-mates libexec/shelf-mates/shelf-mates-window; do
  [ -x "$root/$program" ] || fail "$program is not executable"
  if readelf -d "$root/$program" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "$program still looks for libraries in the build tree"
  fi
done
# The scenario runner comes with the developer's component only.
DESTDIR=$stage/developer cmake --install "$build" --prefix /usr --component developer >/dev/null
echo '{"start":"2024-03-04T09:00:00","steps":[]}' >"$stage/scenario.json"
"$stage/developer/usr/bin/shelf-mates-sim" "$stage/scenario.json" >/dev/null ||
  fail "shelf-mates-sim did not run from the developer's component"
# The manual page reads without a complaint from groff.
problems=$(man --warnings -l "$root/share/man/man1/shelf-mates.1.gz" 2>&1 >/dev/null) || true
[ -z "$problems" ] || fail "the manual page: $problems"
# Without a display the program gets as far as the window and says why it stops;
# a missing library would end it before that.
mkdir -m 700 "$stage/run"
out=$(env -i HOME="$stage" XDG_RUNTIME_DIR="$stage/run" PATH=/usr/bin:/bin \
  "$root/bin/shelf-mates" 2>&1) && fail "shelf-mates started without a display"
grep -q "error while starting Shelf Mates" <<<"$out" || fail "shelf-mates did not start: $out"
# The window process runs only for the program (it needs the program's link).
out=$("$root/libexec/shelf-mates/shelf-mates-window" 2>&1) && fail "the window process ran alone"
grep -q "is started by shelf-mates" <<<"$out" || fail "the window process did not start: $out"
# On a display the installed program finds its window process and the page
# comes up.
display=:$((100 + RANDOM % 800))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
env -i HOME="$stage" XDG_RUNTIME_DIR="$stage/run" PATH=/usr/bin:/bin DISPLAY="$display" \
  NO_AT_BRIDGE=1 SHELF_MATES_LOG=debug \
  dbus-run-session -- "$root/bin/shelf-mates" >"$stage/program.log" 2>&1 &
program=$!
for _ in $(seq 150); do
  grep -q "page ready" "$stage/program.log" && break
  kill -0 $program 2>/dev/null || break
  sleep 0.2
done
grep -q "page ready" "$stage/program.log" ||
  fail "the installed program did not bring up its page: $(tail -5 "$stage/program.log")"
kill $program $xvfb 2>/dev/null || true
wait $program $xvfb 2>/dev/null || true

# The menu entry.
entry=$root/share/applications/$app_id.desktop
if [ -f "$entry" ]; then
  problems=$(desktop-file-validate "$entry" 2>&1) || true
  [ -z "$problems" ] || fail "desktop-file-validate: $problems"
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  [ -x "$root/bin/${exec_line%% *}" ] || fail "Exec does not name an installed program: $exec_line"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon names no installed icon: $icon"
  # Launched from a menu through GIO, the program gets the launcher's
  # activation token (StartupNotify), with which it may raise its window.
  mkdir "$stage/launcher"
  printf '#!/bin/sh\necho "${XDG_ACTIVATION_TOKEN:-$DESKTOP_STARTUP_ID}" >"%s/launched"\n' \
    "$stage" >"$stage/launcher/${exec_line%% *}"
  chmod +x "$stage/launcher/${exec_line%% *}"
  PATH=$stage/launcher:$PATH /usr/bin/python3 "$(dirname "$0")/launch_entry.py" "$entry" ||
    fail "GIO could not launch the menu entry"
  for _ in $(seq 100); do [ -s "$stage/launched" ] && break; sleep 0.1; done
  [ "$(cat "$stage/launched" 2>/dev/null)" = launcher-token-1 ] ||
    fail "a launch through GIO handed no activation token: '$(cat "$stage/launched" 2>/dev/null)'"
fi

# The software-centre record, and that it launches the entry above.
record=$root/share/metainfo/$app_id.metainfo.xml
if [ -f "$record" ]; then
  appstreamcli validate --no-net --pedantic "$record" >"$stage/validate.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$stage/validate.log")"
  # The older validator's strict mode, less what it cannot know: <supports>
  # came after its version, and the program speaks English only.
  appstream-util validate-strict --nonet "$record" 2>&1 |
    grep '^•' | grep -v -e 'XML data contains unknown tag' -e 'has no translations' \
      >"$stage/strict.log" || true
  [ ! -s "$stage/strict.log" ] || fail "appstream-util validate-strict: $(cat "$stage/strict.log")"
  # Each screenshot is one of the repository's, at the size the record says.
  while read -r width height name; do
    shot=$source/packaging/screenshots/$name
    size=$(file -b "$shot" 2>/dev/null | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1 \2/p')
    [ "$size" = "$width $height" ] || fail "screenshot $name: '$size', the record says $width x $height"
  done < <(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*/\([^/<]*\)</image>.*|\1 \2 \3|p' "$record")
  grep -q '<screenshot type="default">' "$record" || fail "the AppStream record has no screenshot"
  grep -q '<url type="homepage">https://' "$record" || fail "the AppStream record has no homepage"
  grep -q '<update_contact>[^<]*@' "$record" || fail "the AppStream record has no update contact"
  grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$record" ||
    fail "the AppStream record does not launch $app_id.desktop"
fi

# Each PNG is drawn at the size its folder names.
for png in "$root"/share/icons/hicolor/*/apps/*.png; do
  folder=$(basename "$(dirname "$(dirname "$png")")")
  size=$(file -b "$png" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
  [ "$size" = "$folder" ] || fail "$png is $size"
done

# The copyright file holds every licence in full: ours, and the OFL for each
# type face embedded in the page.
copyright=$root/share/doc/shelf-mates/copyright
for font in "$source"/page/assets/fonts/*.woff2; do
  face=$(basename "$font")
  face=${face%%-*}
  grep -q "^Files: page/assets/fonts/$face-\*$" "$copyright" ||
    fail "the copyright file does not name the type face $face"
done
grep -q "^ SIL OPEN FONT LICENSE Version 1.1" "$copyright" || fail "the OFL's text is not in the copyright file"
grep -q "^ Permission is hereby granted" "$copyright" || fail "our licence's text is not in the copyright file"

exit $status
