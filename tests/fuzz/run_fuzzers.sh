#!/usr/bin/env bash
# Runs every fuzz target of a build for a while, each from its seed corpus.
#
#   tests/fuzz/run_fuzzers.sh <build-dir> [seconds]     (default 60 s per target)
#
# New inputs go to <build-dir>/tests/fuzz/corpus-run/<target>, crash inputs
# and logs to <build-dir>/tests/fuzz/fuzz-out/<target>; the seed corpora in
# the sources are only read. Prints one line per target (executions, crashes)
# and a summary; exits 1 when any target crashed, 2 on a usage error or a
# missing target.
set -u

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 <build-dir> [seconds]" >&2
    exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || { echo "no build folder: $1" >&2; exit 2; }
seconds=${2:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [[ $seconds -eq 0 ]]; then
    echo "seconds must be a positive whole number: $seconds" >&2
    exit 2
fi
sources=$(cd "$(dirname "$0")" && pwd)
bin="$build/tests/fuzz"
targets=(discovery_reply cipher_receive read_reply_v2 reply_v1 ip_text registry_file sim_discovery sim_commands site_files
  bus_framer)

printf '%-16s %14s %8s\n' target executions crashes
failed=0
missing=0
total_runs=0
for target in "${targets[@]}"; do
    exe="$bin/$target"
    if [[ ! -x $exe ]]; then
        printf '%-16s %14s %8s\n' "$target" "-" "not built"
        missing=$((missing + 1))
        continue
    fi
    work="$bin/corpus-run/$target"
    out="$bin/fuzz-out/$target"
    mkdir -p "$work" "$out"
    log="$out/fuzz.log"
    marker="$out/.started"
    touch "$marker"
    # One process: libFuzzer stops at the first crash and writes its input
    # to the artifact prefix; -print_final_stats gives the executions.
    ASAN_OPTIONS=detect_leaks=1 "$exe" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$out/" "$work" "$sources/corpus/$target" >"$log" 2>&1
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    if [[ -z $runs ]]; then
        # Stopped before the final statistics: the last progress line counts.
        runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    fi
    runs=${runs:-0}
    crashes=$(find "$out" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) -newer "$marker" 2>/dev/null | wc -l)
    if [[ $status -ne 0 && $crashes -eq 0 ]]; then crashes=1; fi
    if [[ $crashes -gt 0 ]]; then
        failed=$((failed + 1))
        printf '%-16s %14s %8s   (see %s)\n' "$target" "$runs" "$crashes" "$out"
    else
        printf '%-16s %14s %8s\n' "$target" "$runs" 0
    fi
    total_runs=$((total_runs + runs))
done

echo "summary: ${#targets[@]} targets, $seconds s each, $total_runs executions, $failed crashed, $missing not built"
if [[ $failed -gt 0 ]]; then exit 1; fi
if [[ $missing -gt 0 ]]; then exit 2; fi
exit 0
