#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/message-table.png and docs/folder-check.png under Xvfb with
# openbox. DISPLAY_NUMBER picks the virtual display (default 99).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
display=:${DISPLAY_NUMBER:-99}
cmake -S "$top" -B "$dir" >/dev/null
cmake --build "$dir" --target pennovar-tool-screenshots -j2 >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A capture of several makers: good and bad check sums, a clock byte inside,
# an interrupted message and a last one cut off.
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
def bulk(data, bad=False):
    m = [0xF0, 0x43, 0x00, 0x00, len(data) >> 7, len(data) & 0x7F] + data
    s = (-sum(m[6:])) & 0x7F
    return m + [s ^ (1 if bad else 0), 0xF7]
def roland(body):
    m = [0xF0, 0x41, 0x10, 0x6A, 0x12] + body
    return m + [(-sum(body)) & 0x7F, 0xF7]
voice = [i & 0x7F for i in range(155)]
capture = []
for i in range(40):
    capture += bulk(voice, bad=(i == 7))
    capture += roland([0x01, 0x00, i & 0x7F, 0x28, 0x06])
    if i == 12:
        capture += [0xF0, 0x41, 0x10, 0x6A, 0x12, 0x01, 0xF8, 0x00, 0x00, 0x28, 0x06, 0x51, 0xF7]
    if i == 20:
        capture += [0xF0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x90, 0x3C]
    capture += [0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7]
capture += [0xF0, 0x43, 0x10, 0x4C, 0x00]
open(os.path.join(work, "capture.syx"), "wb").write(bytes(capture))
backup = os.path.join(work, "backup")
os.makedirs(os.path.join(backup, "REG"))
for i in range(1, 31):
    data = bulk(voice, bad=(i % 11 == 0))
    if i % 9 == 0:
        data = data[:-30]
    name = os.path.join(backup, "REG", "REG%02d.EVT" % i) if i % 2 else os.path.join(backup, "VOICE%02d.syx" % i)
    open(name, "wb").write(bytes(([0x01, 0x02] if i % 7 == 0 else []) + data))
PY

Xvfb "$display" -screen 0 1060x660x24 -nolisten tcp &
pids+=($!)
sleep 1
DISPLAY=$display openbox &
pids+=($!)
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$dir/docs/pennovar-tool-screenshots" "$work/capture.syx" \
    "$work/backup" "$top/docs"
echo "wrote $top/docs/message-table.png and $top/docs/folder-check.png"
