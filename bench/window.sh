#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's analysis run and exclusives view, driven by their handlers
# offscreen, against `pennovar-report` on the same generated 16 MiB file.
# Target: the window at most 2 times the report tool's time for each.
#   bench/window.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
cmake --build "$build" --target pennovar-report make_exclusives pennovar-window-bench -j2 >/dev/null
tool=$build/cli/pennovar-report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

file=$work/exclusives-16M.evt
"$build/bench/make_exclusives" "$file" $((16 * 1024 * 1024))
cat "$file" >/dev/null

# Median wall time of a command, in milliseconds, over five runs.
median_ms() {
    local times=()
    for _ in 1 2 3 4 5; do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        times+=($(((end - start) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

cli_analyse=$(median_ms "$tool" --analyse "$file")
cli_exclusives=$(median_ms "$tool" --exclusives "$file")
window=$(QT_QPA_PLATFORM=offscreen "$build/bench/pennovar-window-bench" "$file" 5)
win_analyse=$(awk '/^window analyse ms/ {print $NF}' <<<"$window")
win_exclusives=$(awk '/^window exclusives ms/ {print $NF}' <<<"$window")

printf '| action | pennovar-report (ms) | window (ms) | ratio |\n|---|---:|---:|---:|\n'
printf '| analysis run | %s | %s | %.2f |\n' "$cli_analyse" "$win_analyse" \
    "$(awk -v a="$win_analyse" -v b="$cli_analyse" 'BEGIN {print a / b}')"
printf '| exclusives view | %s | %s | %.2f |\n' "$cli_exclusives" "$win_exclusives" \
    "$(awk -v a="$win_exclusives" -v b="$cli_exclusives" 'BEGIN {print a / b}')"
