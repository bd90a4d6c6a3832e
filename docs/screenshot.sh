#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/screenshot.png: the window after an analysis, under Xvfb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
cmake -S "$top" -B "$dir" >/dev/null
cmake --build "$dir" --target pennovar-screenshot -j2 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A small registration file: two short exclusives and one with a valid check sum.
printf '\x00\xf0\x43\x10\x4c\xf7\xf0\x43\x70\x72\x12\x01\x02\x45\x60\x03\x7f\x10\x20\x00\x3a\xf7\xf0\x7e\x7f\x09\x01\xf7' \
    >"$work/REG01.EVT"
xvfb-run -a -s "-screen 0 1640x440x24" "$dir/docs/pennovar-screenshot" "$work/REG01.EVT" \
    "$top/docs/screenshot.png"
echo "wrote $top/docs/screenshot.png"
