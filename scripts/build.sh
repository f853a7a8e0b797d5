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
ninja_targets=()
[[ ${#targets[@]} -gt 0 ]] && ninja_targets=("${targets[1]}")
steps="$(ninja -C "$build" -n "${ninja_targets[@]}" 2>/dev/null | grep -c '^\[' || true)"
if [[ "$steps" -eq 0 ]]; then
    echo "build: everything is built already" >&2
else
    echo "build: building $steps steps (a first build takes several minutes; log: $log)" >&2
fi
start=$SECONDS
cmake --build "$build" "${targets[@]}" >>"$log" 2>&1 || fail "building"
[[ "$steps" -eq 0 ]] || echo "build: done in $((SECONDS - start)) s" >&2
echo "$build"
