# SPDX-License-Identifier: MIT
# Shared by the benchmark scripts: two commands run alternately, round by
# round, so that both meet the same state of a busy machine, and their median
# wall times compared. Expects `rounds` and a scratch folder `work`. Each
# command is a shell text that sends its own output where it should go.
# BENCH_CPU=N runs everything on processor N alone: on a virtual machine whose
# processors differ in speed, a pair then meets the same one.

if [[ -n ${BENCH_CPU:-} ]]; then
    taskset -cp "$BENCH_CPU" $$ >/dev/null
fi

# Median wall time in seconds of each of two commands. Prints "MEDIAN_A MEDIAN_B".
alternate() {
    local a=$1 b=$2 i t0 t1 t2
    : >"$work/times"
    eval "$a" # warm-up
    eval "$b"
    for ((i = 0; i < rounds; i++)); do
        t0=$EPOCHREALTIME
        eval "$a"
        t1=$EPOCHREALTIME
        eval "$b"
        t2=$EPOCHREALTIME
        echo "$t0 $t1 $t2" >>"$work/times"
    done
    echo "$(awk '{print $2 - $1}' "$work/times" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')" \
        "$(awk '{print $3 - $2}' "$work/times" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')"
}

# compare NAME TARGET_RATIO COMMAND_A COMMAND_B: A's median against B's.
compare() {
    local name=$1 target=$2 a=$3 b=$4
    read -r ta tb < <(alternate "$a" "$b")
    awk -v name="$name" -v a="$ta" -v b="$tb" -v target="$target" 'BEGIN {
        printf "%-34s %8.3f s  %8.3f s  ratio %5.2f  (target <= %s: %s)\n", name, a, b, a / b,
            target, a / b <= target ? "met" : "MISSED"
    }'
    if command -v hyperfine >/dev/null; then
        hyperfine --warmup 1 --runs "$rounds" "$a" "$b" 2>/dev/null |
            sed -n 's/^ *Time (mean ± σ): */    hyperfine mean: /p' || true
    fi
}

# The kernel variants this processor runs (PENNOVAR_KERNELS), widest first,
# as the program chooses them.
available_variants() {
    local flags
    flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
    has() { [[ $flags == *" $1 "* ]]; }
    if [[ $(uname -m) == x86_64 ]]; then
        if has avx2 && has popcnt && has bmi1; then
            if has avx512f && has avx512bw && has bmi2; then
                echo -n "avx512 "
            fi
            echo -n "avx2 "
        fi
        echo -n "sse2 "
    fi
    echo scalar
}

# The processor's model, its processors and the variants about to run; the
# figures mean nothing without them.
print_processor() {
    echo "processor: $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
        "$(grep -c '^processor' /proc/cpuinfo) processors; variants: $1"
}

# The processor's SIMD flags that the kernel variants depend on, one line.
print_simd_flags() {
    echo "flags: $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2- | tr ' ' '\n' |
        grep -E '^(sse2|ssse3|sse4_2|avx|avx2|bmi1|bmi2|avx512f|avx512bw|avx512vl)$' | tr '\n' ' ')"
}
