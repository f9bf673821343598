#!/usr/bin/env bash
# The .deb from CPack: its name and version, a Depends line that covers every
# library the programs link, stripped programs, and exactly the files that
# `cmake --install --prefix /usr` puts in place.
set -euo pipefail
build=$1 version=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

(cd "$stage" && cpack --config "$build/CPackConfig.cmake" -B "$stage/out" >cpack.log 2>&1) || {
  cat "$stage/cpack.log" >&2
  exit 1
}
debs=("$stage"/out/shelf-mates_*.deb)
if [ ${#debs[@]} != 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: not one .deb: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "shelf-mates_${version}_$arch.deb" ] || fail "file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = shelf-mates ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
# The package names in Depends, one a line, without versions.
depends=$(field Depends)
depended=$(awk -v RS='[,|]' '{ print $1 }' <<<"$depends")

# Same files as a plain install.
DESTDIR=$stage/install cmake --install "$build" --prefix /usr >/dev/null
(cd "$stage/install" && find . ! -type d | sort) >"$stage/installed"
dpkg-deb -x "$deb" "$stage/unpacked"
(cd "$stage/unpacked" && find . ! -type d | sort) >"$stage/packaged"
diff -u "$stage/installed" "$stage/packaged" >&2 || fail "the .deb holds other files than the install"

# Each library a program links directly comes from a package named in Depends.
for program in "$stage"/unpacked/usr/bin/*; do
  name=$(basename "$program")
  file -b "$program" | grep -q ', stripped' || fail "$name is not stripped"
  resolved=$(ldd "$program")
  for soname in $(readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    # ldd names the dynamic loader by its path alone.
    path=$(awk -v so="$soname" '$1 == so { print $3 } $1 ~ ("/" so "$") { print $1 }' <<<"$resolved")
    # dpkg knows the file under /lib or /usr/lib; match on the multiarch folder and name.
    owners=$(dpkg -S "$(basename "$(dirname "$path")")/$soname" 2>/dev/null | cut -d: -f1 | tr -d ' ' | tr ',' '\n' | sort -u)
    if [ -z "$owners" ]; then
      fail "$name needs $soname ($path), which no package provides"
      continue
    fi
    found=0
    for owner in $owners; do
      grep -qxF "$owner" <<<"$depended" && found=1
    done
    [ $found = 1 ] || fail "$name needs $soname from $owners, missing from Depends: $depends"
  done
done

exit $status
