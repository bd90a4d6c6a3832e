#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process time of `pennovar-report --compare A B` on two 1 GiB files of
# back-to-back exclusives, B a copy of A with 100 single data bytes changed at
# random places (bench/make_changed_copy), against reading both with dd, warm
# cache, run alternately round by round (target: at most 3 times); then the
# processor time and peak memory of one run (target: at most 512 MiB).
# Then `--duplicates` over 10,000 files of 1 to 20 KiB against `--summary` of
# the same tree (target: at most 2 times): once with every file different,
# once with the second half a copy of the first (every message found twice).
# Every pair runs once per kernel variant the processor has (PENNOVAR_KERNELS;
# BENCH_KERNELS="sse2 scalar" picks some). BENCH_DUPLICATES=0 stops after the
# comparison of the two files.
#   [BENCH_CPU=N] [BENCH_KERNELS=...] [BENCH_DUPLICATES=0] bench/compare_files.sh [BUILD_DIR] [ROUNDS]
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
variants=${BENCH_KERNELS:-$(available_variants)}

print_processor "$variants"
print_simd_flags
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# One run's wall time, processor time and peak memory; LIMIT (KiB, or - for
# none) is the memory target.
one_run() {
    local limit=$1 target="" wall user system peak
    shift
    [[ $limit == - ]] || target=" (target <= $limit KiB)"
    /usr/bin/env time -f "%e %U %S %M" "$@" >/dev/null 2>"$work/one" || true
    read -r wall user system peak < <(tail -n 1 "$work/one")
    echo "    one run: $wall s, user + system $(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}') s," \
        "peak memory $peak KiB$target"
}

printf '%-46s %10s  %10s\n' "pair (A against B)" "median A" "median B"
a=$work/a.syx
b=$work/b.syx
"$build/bench/make_exclusives" "$a" "$(numfmt --from=iec 1G)" 1
"$build/bench/make_changed_copy" "$a" "$b" 100 2
dd_both="dd if=$a of=/dev/null bs=64K 2>/dev/null; dd if=$b of=/dev/null bs=64K 2>/dev/null"
for variant in $variants; do
    compare "$variant --compare 2 x 1 GiB / dd both" 3 \
        "PENNOVAR_KERNELS=$variant $tool --compare $a $b >/dev/null || true" "$dd_both"
    PENNOVAR_KERNELS=$variant one_run 524288 "$tool" --compare "$a" "$b"
done
/usr/bin/env time -f "    dd of both: %e s, user + system %U + %S s" \
    bash -c "$dd_both" 2>&1 | tail -n 1
{ "$tool" --compare "$a" "$b" || true; } | tail -n 1
rm -f "$a" "$b"
if [[ ${BENCH_DUPLICATES:-1} == 0 ]]; then
    echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi

duplicates() {
    local name=$1 tree=$2 variant
    for variant in $variants; do
        compare "$variant --duplicates $name / --summary" 2 \
            "PENNOVAR_KERNELS=$variant $tool --duplicates $tree >/dev/null" \
            "PENNOVAR_KERNELS=$variant $tool --summary $tree >/dev/null"
        PENNOVAR_KERNELS=$variant one_run - "$tool" --duplicates "$tree"
    done
    /usr/bin/env time -f "    --summary: %e s, user + system %U + %S s" \
        "$tool" --summary "$tree" 2>&1 >/dev/null | tail -n 1
}
tree=$work/tree
"$build/bench/make_tree" "$tree" 10000 1024 20480
duplicates "10000" "$tree"
rm -rf "$tree"
"$build/bench/make_tree" "$tree/first" 5000 1024 20480 1
"$build/bench/make_tree" "$tree/second" 5000 1024 20480 1
duplicates "2 x 5000 copies" "$tree"
"$tool" --duplicates "$tree" | tail -n 1
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
