#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process time of `pennovar-report` on files of every shape, against dd
# reading the same file, run alternately round by round (median of 9 by
# default); then the peak memory of one run (target: at most 16 MiB each).
# Every shape runs once per kernel variant the processor has
# (PENNOVAR_KERNELS: avx512, avx2, sse2, scalar), with these targets:
#                                                           avx512/avx2/sse2  scalar
#   1 GiB of exclusives of 10-400 bytes   --analyse            1.25 x dd      6 x dd
#   256 MiB, one exclusive                --analyse            2 x dd         6 x dd
#   256 MiB, one exclusive                --analyse --biggest  2 x dd         6 x dd
#   256 MiB of F0 bytes only              --analyse            2 x dd         6 x dd
#   256 MiB of random bytes               --analyse            1.25 x dd      6 x dd
#   256 MiB of Electone HS messages       --list               4 x dd         3 x avx2
# (the scalar listing is held to the AVX2 variant's time instead of dd's;
# without AVX2, to SSE2's). BENCH_KERNELS="avx2 sse2" runs only those
# variants. BENCH_BASELINE=PATH adds, for each shape and variant, that
# pennovar-report (an earlier build) against this one, run alternately the
# same way (target: within 5 %).
#   [BENCH_CPU=N] [BENCH_KERNELS=...] [BENCH_BASELINE=PATH] bench/shapes.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
export LC_ALL=C # a decimal point in the clock readings
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
rounds=${2:-9}
cmake --build "$build" --target pennovar-report make_exclusives -j2 >/dev/null
tool=$build/cli/pennovar-report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$top/bench/compare.sh"

variants=${BENCH_KERNELS:-$(available_variants)}

print_processor "$variants"
printf '%-46s %10s  %10s\n' "pair (A against B)" "median A" "median B"

# shape size target scalar_target actions...
run_shape() {
    local shape=$1 size=$2 target=$3 scalar_target=$4
    shift 4
    local actions=$* file=$work/$shape-$size.evt variant
    "$build/bench/make_exclusives" --shape="$shape" "$file" "$(numfmt --from=iec "$size")"
    cat "$file" >/dev/null # into the page cache, as for dd
    for variant in $variants; do
        local run="PENNOVAR_KERNELS=$variant $tool $actions $file >/dev/null"
        if [[ $variant != scalar ]]; then
            compare "$variant $actions $shape $size / dd" "$target" "$run" \
                "dd if=$file of=/dev/null bs=64K 2>/dev/null"
        elif [[ $scalar_target == *avx2 ]]; then
            # Without AVX2, against the SSE2 variant.
            local wide=sse2
            [[ " $(available_variants) " == *" avx2 "* ]] && wide=avx2
            compare "$variant $actions $shape $size / $wide" "${scalar_target% x avx2}" "$run" \
                "PENNOVAR_KERNELS=$wide $tool $actions $file >/dev/null"
        else
            compare "$variant $actions $shape $size / dd" "${scalar_target%% *}" "$run" \
                "dd if=$file of=/dev/null bs=64K 2>/dev/null"
        fi
        if [[ -n ${BENCH_BASELINE:-} ]]; then
            compare "  this build / baseline" 1.05 "$run" \
                "PENNOVAR_KERNELS=$variant $BENCH_BASELINE $actions $file >/dev/null"
        fi
        PENNOVAR_KERNELS=$variant /usr/bin/env time -f "%M" "$tool" $actions "$file" \
            >/dev/null 2>"$work/mem"
        echo "    peak memory: $(tail -n 1 "$work/mem") KiB (target <= 16384 KiB)"
    done
    rm -f "$file"
}

run_shape exclusives 1G 1.25 6 --analyse
run_shape one 256M 2 6 --analyse
run_shape one 256M 2 6 --analyse --biggest
run_shape f0 256M 2 6 --analyse
run_shape random 256M 1.25 6 --analyse
run_shape electone 256M 4 "3 x avx2" --list
