#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process time of `pennovar-report --compare A B` on two 1 GiB files of
# back-to-back exclusives, B a copy of A with 100 single data bytes changed at
# random places (bench/make_changed_copy), against reading both with dd, warm
# cache, run alternately round by round (target: at most 3 times); then the
# peak memory of one run (target: at most 512 MiB).
# Then `--duplicates` over 10,000 files of 1 to 20 KiB against `--summary` of
# the same tree (target: at most 2 times): once with every file different,
# once with the second half a copy of the first (every message found twice).
#   [BENCH_CPU=N] bench/compare_files.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
rounds=${2:-5}
cmake --build "$build" --target pennovar-report make_exclusives make_changed_copy make_tree -j2 >/dev/null
tool=$build/cli/pennovar-report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$top/bench/compare.sh"

memory() {
    local limit=$1
    shift
    /usr/bin/env time -f "%M" "$@" >/dev/null 2>"$work/mem" || true
    echo "    peak memory: $(tail -n 1 "$work/mem") KiB (target <= $limit KiB)"
}

printf '%-34s %10s  %10s\n' "pair (A against B)" "median A" "median B"
a=$work/a.syx
b=$work/b.syx
"$build/bench/make_exclusives" "$a" "$(numfmt --from=iec 1G)" 1
"$build/bench/make_changed_copy" "$a" "$b" 100 2
dd_both="dd if=$a of=/dev/null bs=64K 2>/dev/null; dd if=$b of=/dev/null bs=64K 2>/dev/null"
compare "--compare 2 x 1 GiB / dd both" 3 "$tool --compare $a $b >/dev/null || true" "$dd_both"
memory 524288 "$tool" --compare "$a" "$b"
{ "$tool" --compare "$a" "$b" || true; } | tail -n 1
rm -f "$a" "$b"

tree=$work/tree
"$build/bench/make_tree" "$tree" 10000 1024 20480
compare "--duplicates 10000 / --summary" 2 "$tool --duplicates $tree >/dev/null" \
    "$tool --summary $tree >/dev/null"
memory 65536 "$tool" --duplicates "$tree"
rm -rf "$tree"
"$build/bench/make_tree" "$tree/first" 5000 1024 20480 1
"$build/bench/make_tree" "$tree/second" 5000 1024 20480 1
compare "--duplicates 2 x 5000 copies / --summary" 2 "$tool --duplicates $tree >/dev/null" \
    "$tool --summary $tree >/dev/null"
memory 65536 "$tool" --duplicates "$tree"
"$tool" --duplicates "$tree" | tail -n 1
