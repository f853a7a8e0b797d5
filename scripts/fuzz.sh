#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for SECONDS each, from the seeds kept beside
# the target plus the corpus earlier runs grew (build-fuzz/fuzz/corpus/NAME).
#   scripts/fuzz.sh BUILD_DIR SECONDS [NAME...]
# FUZZ_JOBS (default 1) targets run at once. Findings (crashing, leaking or hanging inputs)
# land in build-fuzz/fuzz/findings/NAME/; the summary gives executions and findings per target,
# and the exit status is 1 when any target found something.
set -euo pipefail
build="$1"
seconds="$2"
shift 2
list="$build/fuzz_targets.txt"
[[ -f "$list" ]] || { echo "fuzz.sh: no $list (build with scripts/build.sh --fuzz)" >&2; exit 2; }
jobs="${FUZZ_JOBS:-1}"
work="$build/fuzz"
mkdir -p "$work/logs"
# The libraries log to standard error from level 4; keep the fuzzer's output readable.
export QLOG_STDERR_LEVEL="${QLOG_STDERR_LEVEL:-9}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
    local name="$1" binary="$2" seeds="$3" max_len="${4:-}"
    local corpus="$work/corpus/$name" findings="$work/findings/$name/"
    local options=()
    [[ -n "$max_len" ]] && options+=(-max_len="$max_len")
    # A dictionary of the input's tokens beside the seeds, when the target has one.
    [[ -f "$(dirname "$seeds")/dict" ]] && options+=(-dict="$(dirname "$seeds")/dict")
    mkdir -p "$corpus" "$findings"
    # -timeout: an input that runs longer than 10 s counts as a hang. -close_fd_mask=2: the
    # libraries' own messages (logs, FFmpeg, protobuf) are dropped; the fuzzer's reports stay.
    "$binary" "${options[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -close_fd_mask=2 \
        -artifact_prefix="$findings" "$corpus" "$seeds" >"$work/logs/$name.log" 2>&1 || true
}

pids=()
while read -r name binary seeds max_len; do
    if [[ $# -gt 0 ]] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
    run_one "$name" "$binary" "$seeds" "$max_len" &
    pids+=($!)
    while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
done <"$list"
wait || true

status=0
# Findings are crashes, leaks, time-outs and out-of-memory inputs; slow units (over 10 s but
# within the time-out) are only listed.
printf '%-20s %14s %9s %6s\n' target executions findings slow
while read -r name binary seeds _; do
    if [[ $# -gt 0 ]] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
    log="$work/logs/$name.log"
    execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" 2>/dev/null | awk '{print $2}' | tail -n1)"
    found="$(find "$work/findings/$name" -type f ! -name 'slow-unit-*' | wc -l)"
    slow="$(find "$work/findings/$name" -type f -name 'slow-unit-*' | wc -l)"
    printf '%-20s %14s %9s %6s\n' "$name" "${execs:-?}" "$found" "$slow"
    if [[ "$found" -gt 0 || -z "$execs" ]]; then status=1; fi
done <"$list"
exit "$status"
