#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The compare window on two 1 GiB files of back-to-back exclusives, B a copy
# of A with 100 single data bytes changed (as bench/compare_files.sh makes
# them), offscreen: the time until the comparison is shown, reading rows
# spread over both tables and the hex of the differences, how soon Cancel
# ends a second comparison, and the peak memory (target: about the report
# tool's 512 MiB). Once per kernel variant the processor has
# (PENNOVAR_KERNELS; BENCH_KERNELS="sse2 scalar" picks some).
#   [BENCH_KERNELS=...] bench/compare_window.sh [BUILD_DIR]
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
cmake --build "$build" --target pennovar-compare-window-bench make_exclusives make_changed_copy \
    -j2 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$top/bench/compare.sh"
variants=${BENCH_KERNELS:-$(available_variants)}

print_processor "$variants"
print_simd_flags
a=$work/a.syx
b=$work/b.syx
"$build/bench/make_exclusives" "$a" "$(numfmt --from=iec 1G)" 1
"$build/bench/make_changed_copy" "$a" "$b" 100 2
for variant in $variants; do
    echo "== $variant, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    PENNOVAR_KERNELS=$variant /usr/bin/env time -f "    whole process: %e s, peak memory %M KiB" \
        "$build/bench/pennovar-compare-window-bench" "$a" "$b" 2>&1 |
        grep -v -e 'does not support' -e XDG_RUNTIME_DIR
done
