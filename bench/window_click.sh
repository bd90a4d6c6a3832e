#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's analysis run from a real click (xdotool, through the X server)
# to "Report Completed" shown in Label15, in a real window under Xvfb, without
# a window manager and with openbox, against `pennovar-report --analyse` on
# the same file: 64 MiB and 1 GiB of exclusives of 10 to 400 bytes. The two
# alternate round by round; medians compared. Target: the window at most 1.5
# times the report tool. The window is timed from the press and from the
# release, where its handler starts (the time the button is held is the
# user's); the target column judges the second.
#   [BENCH_CPU=N] [BENCH_DISPLAY=:N] bench/window_click.sh [BUILD_DIR] [ROUNDS]
# BENCH_CPU=N pins the benchmark, and so the window, xdotool and every run of
# the tool, to processor N (default 0). The X server is not pinned: it is the
# user's display, not the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
rounds=${2:-9}
cpu=${BENCH_CPU:-0}
display=${BENCH_DISPLAY:-:99}
cmake --build "$build" --target pennovar-report make_exclusives pennovar-window-click-bench -j2 >/dev/null
for tool in Xvfb openbox xdotool; do
    command -v "$tool" >/dev/null || { echo "window_click.sh needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break
    sleep 0.1
done

export DISPLAY=$display QT_QPA_PLATFORM=xcb

run() { # LABEL FILE
    local out
    out=$(taskset -c "$cpu" "$build/bench/pennovar-window-click-bench" "$2" \
        "$build/cli/pennovar-report" "$rounds" 2>/dev/null)
    awk -v label="$1" '
        /^median tool ms:/ { tool = $NF }
        /^median window ms:/ { win = $NF }
        /^ratio:/ { ratio = $NF }
        /^median window ms from the release:/ { released = $NF }
        /^ratio from the release:/ { releasedRatio = $NF }
        END { printf "| %s | %s | %s | %.2f | %s | %.2f | %s |\n", label, tool, win, ratio, released, releasedRatio, releasedRatio <= 1.5 ? "met" : "MISSED" }
    ' <<<"$out"
}

printf '| file, X server | pennovar-report (ms) | window from the press (ms) | ratio | window from the release (ms) | ratio | target <= 1.5 |\n'
printf '|---|---:|---:|---:|---:|---:|---|\n'
for size in 64 1024; do
    file=$work/exclusives-$size.evt
    "$build/bench/make_exclusives" "$file" $((size * 1024 * 1024))
    cat "$file" >/dev/null
    name=$([[ $size == 1024 ]] && echo "1 GiB" || echo "$size MiB")
    run "$name, Xvfb" "$file"
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 1
    run "$name, Xvfb + openbox" "$file"
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
    rm -f "$file"
done
