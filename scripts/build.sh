#!/usr/bin/env bash
# Configures and builds one variant of the tree. Prints the build folder on its last line.
#   scripts/build.sh [--asan|--tsan|--fuzz] [--main-job] [--log FILE]
# --fuzz builds only the libFuzzer targets of tests/fuzz (and what they link), with clang.
# --main-job builds only what the main job runs (no tests, fuzz targets or benchmarks).
# --log FILE sends the configure and compiler output to FILE and prints a few lines of
#   progress instead (on a failure, the end of FILE).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
variant=""
log=""
targets=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --asan) variant=asan ;;
        --tsan) variant=tsan ;;
        --fuzz) variant=fuzz ;;
        --main-job) targets=(--target main_job) ;;
        --log)
            [[ -n "${2:-}" ]] || { echo "build.sh: --log needs a file" >&2; exit 2; }
            log="$2"
            shift ;;
        *) echo "build.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
build="$root/build${variant:+-$variant}"
type=RelWithDebInfo
[[ -n "$variant" && "$variant" != fuzz ]] && type=Debug
if [[ "$variant" == fuzz ]]; then
    export CC="${FUZZ_CC:-clang}" CXX="${FUZZ_CXX:-clang++}"
    targets=(--target fuzz_targets)
fi
if [[ -z "$log" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DPROJECT_SANITIZER="${variant}" >/dev/null
    cmake --build "$build" "${targets[@]}" -- -k 0 >&2
    echo "$build"
    exit 0
fi

# Quiet: progress on standard error, the rest in the log.
mkdir -p "$(dirname "$log")"
: >"$log"
fail() {
    echo "build: FAILED while $1; the end of the log ($log):" >&2
    tail -n 30 "$log" >&2
    exit 1
}
echo "build: configuring $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DPROJECT_SANITIZER="${variant}" \
    >>"$log" 2>&1 || fail "configuring"
# The build's lines go to the log; ninja's "[k/N]" counter gives the progress lines.
start=$SECONDS
set +e
cmake --build "$build" "${targets[@]}" 2>&1 | awk -v logfile="$log" '
    { print >> logfile; fflush(logfile) }
    /^\[[0-9]+\/[0-9]+\]/ && !/Re-checking globbed|Re-running CMake/ {
        counter = substr($1, 2, length($1) - 2)
        split(counter, part, "/")
        done = part[1] + 0; total = part[2] + 0
        if (total != announced) {
            printf "build: building %d steps (a first build takes several minutes)\n", total > "/dev/stderr"
            announced = total; quarter = 0
        }
        while (quarter < 3 && done * 4 >= (quarter + 1) * total) {
            quarter++
            printf "build: %d%% done\n", quarter * 25 > "/dev/stderr"
        }
    }
    END { if (!announced) print "build: everything is built already" > "/dev/stderr" }'
status=${PIPESTATUS[0]}
set -e
[[ $status -eq 0 ]] || fail "building"
echo "build: done in $((SECONDS - start)) s (log: $log)" >&2
echo "$build"
