#!/usr/bin/env bash
# The .deb as a distribution's archive checks it: lintian reports no error
# and no warning. Info tags are shown and allowed. The package's own checks
# are check_deb.sh's.
set -euo pipefail
build=$1
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed (./dev test installs it)" >&2
  exit 77
fi
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
(cd "$stage" && cpack --config "$build/CPackConfig.cmake" -B "$stage/out" >cpack.log 2>&1) || {
  cat "$stage/cpack.log" >&2
  exit 1
}
# Every tag at info level and above, each with its explanation once.
lintian --display-info --info --tag-display-limit 0 "$stage"/out/shelf-mates_*.deb \
  >"$stage/lintian.log" 2>&1 || true
cat "$stage/lintian.log"
if grep -E '^[EW]: ' "$stage/lintian.log" >/dev/null; then
  echo "FAIL: lintian reports errors or warnings" >&2
  exit 1
fi
