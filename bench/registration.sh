#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process time of `pennovar-report --list` on a 300 KB file shaped like
# an Electone registration (bench/make_registration: one ELS block, 48 styles,
# 10 with notes and a CASM chunk, 38 empty 387-byte slots), once per kernel
# variant the processor has (PENNOVAR_KERNELS), output to /dev/null, many
# rounds (101 by default), the median taken. Targets: at most 5 ms, and with
# BENCH_BASELINE=PATH (the pennovar-report of a build before embedded MIDI
# files were read), at most 1.5 times its time, the two run alternately.
# With hyperfine installed, each variant is also timed with `hyperfine -N
# --warmup 5` (no shell between, so no fork is counted), the baseline after
# it, and the medians printed. BENCH_FILE=PATH measures that file (a real
# registration file) instead of the generated one.
#   [BENCH_CPU=N] [BENCH_BASELINE=PATH] [BENCH_KERNELS="avx2 scalar"] \
#       [BENCH_FILE=PATH] bench/registration.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
export LC_ALL=C # a decimal point in the clock readings
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
rounds=${2:-101}
cmake --build "$build" --target pennovar-report make_registration -j2 >/dev/null
tool=$build/cli/pennovar-report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$top/bench/compare.sh" # available_variants, BENCH_CPU
variants=${BENCH_KERNELS:-$(available_variants)}

print_processor "$variants"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
file=${BENCH_FILE:-$work/REG_001.B00}
[[ -n ${BENCH_FILE:-} ]] || "$build/bench/make_registration" "$file"
echo "file: $(stat -c %s "$file") bytes"
# Each run's wall time and processor time (user + system, from bash's
# `time`, which reads getrusage): on a busy machine the wall time carries the
# waits for a processor, the processor time does not.
TIMEFORMAT='%3R %3U %3S'
measure() { # COMMAND: appends "wall cpu" in ms to $work/$2
    { time eval "$1" >/dev/null; } 2>&1 | awk '{printf "%.0f %.0f\n", $1 * 1000, ($2 + $3) * 1000}' >>"$work/$2"
}
median() { # FILE COLUMN
    sort -g -k"$2" "$1" | awk -v c="$2" '{v[NR]=$c} END {print v[int((NR+1)/2)]}'
}
printf '%-8s %16s %16s %16s %16s %7s\n' variant "wall ms (after)" "cpu ms (after)" \
    "wall ms (before)" "cpu ms (before)" ratio
for variant in $variants; do
    : >"$work/after"
    : >"$work/before"
    for ((i = 0; i < rounds; i++)); do
        measure "PENNOVAR_KERNELS=$variant $tool --list $file" after
        if [[ -n ${BENCH_BASELINE:-} ]]; then
            measure "PENNOVAR_KERNELS=$variant $BENCH_BASELINE --list $file" before
        fi
    done
    wall=$(median "$work/after" 1)
    cpu=$(median "$work/after" 2)
    if [[ -n ${BENCH_BASELINE:-} ]]; then
        bwall=$(median "$work/before" 1)
        bcpu=$(median "$work/before" 2)
    else
        bwall=- bcpu=-
    fi
    awk -v v="$variant" -v w="$wall" -v c="$cpu" -v bw="$bwall" -v bc="$bcpu" 'BEGIN {
        ratio = bw == "-" || bw == 0 ? "-" : sprintf("%.2f", w / bw)
        printf "%-8s %16s %16s %16s %16s %7s  (targets: wall <= 5 ms %s; ratio <= 1.5 %s)\n",
            v, w, c, bw, bc, ratio, w <= 5 ? "met" : "MISSED",
            ratio == "-" ? "not measured" : (ratio <= 1.5 ? "met" : "MISSED")
    }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if command -v hyperfine >/dev/null; then
    echo "hyperfine -N --warmup 5 --runs $rounds, medians of the whole process:"
    for variant in $variants; do
        commands=("$tool --list $file")
        [[ -z ${BENCH_BASELINE:-} ]] || commands+=("$BENCH_BASELINE --list $file")
        PENNOVAR_KERNELS=$variant hyperfine -N --warmup 5 --runs "$rounds" --style none \
            --output null --export-json "$work/hyperfine.json" "${commands[@]}" >/dev/null
        python3 -c '
import json, sys
results = json.load(open(sys.argv[1]))["results"]
medians = " ".join("%.2f ms" % (r["median"] * 1000) for r in results)
print("%-8s %s%s" % (sys.argv[2], medians, "  (after, before)" if len(results) > 1 else ""))
' "$work/hyperfine.json" "$variant"
    done
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
