#!/usr/bin/env bash
# Whole-process time and peak memory of `pennovar-report --analyse` on files
# of exclusives of 10 to 400 bytes, beside dd reading the same file.
#   bench/analyse.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
cmake --build "$build" --target pennovar-report make_exclusives -j2 >/dev/null
tool=$build/cli/pennovar-report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in 64M 1G; do
    bytes=$(numfmt --from=iec "$size")
    file=$work/exclusives-$size.evt
    "$build/bench/make_exclusives" "$file" "$bytes"
    cat "$file" >/dev/null # into the page cache, as for dd
    echo "== $size"
    hyperfine --warmup 2 --runs 10 -N \
        "dd if=$file of=/dev/null bs=64K" \
        "$tool --analyse $file" \
        --output=null --export-markdown "$work/times-$size.md" >/dev/null
    cat "$work/times-$size.md"
    /usr/bin/env time -f "peak memory: %M KiB" "$tool" --analyse "$file" >/dev/null 2>"$work/mem" ||
        true
    tail -n 1 "$work/mem"
    rm -f "$file"
done
