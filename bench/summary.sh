#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process time of `pennovar-report --summary` on three trees against
# `find TREE -type f -print0 | xargs -0 cat > /dev/null` on the same tree,
# warm cache, run alternately round by round: 10,000 files of 150 to 300 bytes
# in 100 folders of 100 (target: 1.5 times, with every kernel variant the
# processor runs), 10,000 files of 1 to 20 KiB (target: 1.5 times) and 1 GiB
# in 64 files (target: 2.5 times); then the peak memory of one run (target:
# under 64 MiB). With --million, only the peak memory of a check of a million
# files (hard links to 100 small ones), in every format (target: 64 MiB).
#   [BENCH_CPU=N] bench/summary.sh [BUILD_DIR] [ROUNDS] [--million]
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
rounds=${2:-5}
cmake --build "$build" --target pennovar-report make_tree -j2 >/dev/null
tool=$build/cli/pennovar-report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$top/bench/compare.sh"

memory() {
    /usr/bin/env time -f "%M" "$@" >/dev/null 2>"$work/mem"
    echo "    peak memory: $(tail -n 1 "$work/mem") KiB (target < 65536 KiB)"
}

cat_tree() { echo "find $1 -type f -print0 | xargs -0 cat >/dev/null"; }

if [[ ${3:-} == --million ]]; then
    many=$work/many
    "$build/bench/make_tree" "$many" 1000000 150 300 1 100
    for format in "" --tsv --json; do
        /usr/bin/env time -f "%e s %M" "$tool" --summary $format "$many" >/dev/null 2>"$work/mem" ||
            true
        read -r seconds _ kib < <(tail -n 1 "$work/mem")
        printf '%-34s %8s s  peak memory %s KiB (target < 65536 KiB)\n' \
            "--summary ${format:-(table)} 1,000,000" "$seconds" "$kib"
    done
    exit 0
fi

printf '%-34s %10s  %10s\n' "pair (A against B)" "median A" "median B"
tiny=$work/tiny
"$build/bench/make_tree" "$tiny" 10000 150 300
eval "$(cat_tree "$tiny")"
for kernels in avx512 avx2 sse2 scalar; do
    if [[ $kernels == avx512 ]] && ! grep -qw avx512bw /proc/cpuinfo; then
        continue
    fi
    compare "--summary --tsv 10000 x 150-300 $kernels" 1.5 \
        "PENNOVAR_KERNELS=$kernels $tool --summary --tsv $tiny >/dev/null" "$(cat_tree "$tiny")"
done
compare "--summary 10000 x 150-300 / cat" 1.5 "$tool --summary $tiny >/dev/null" "$(cat_tree "$tiny")"
memory "$tool" --summary "$tiny"
rm -rf "$tiny"

small=$work/small
"$build/bench/make_tree" "$small" 10000 1024 20480
eval "$(cat_tree "$small")"
compare "--summary 10000 x 1-20K / cat" 1.5 "$tool --summary $small >/dev/null" "$(cat_tree "$small")"
compare "--summary --tsv 10000 / cat" 1.5 "$tool --summary --tsv $small >/dev/null" "$(cat_tree "$small")"
memory "$tool" --summary "$small"
rm -rf "$small"

big=$work/big
"$build/bench/make_tree" "$big" 64 "$(numfmt --from=iec 16M)" "$(numfmt --from=iec 16M)"
eval "$(cat_tree "$big")"
compare "--summary 64 x 16M / cat" 2.5 "$tool --summary $big >/dev/null" "$(cat_tree "$big")"
memory "$tool" --summary "$big"
