#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with CTest.
#   ./test.sh            normal build (build/)
#   ./test.sh --asan     AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   ./test.sh --tsan     ThreadSanitizer (build-tsan/)
#   ./test.sh --fuzz SECONDS
#                        builds the libFuzzer targets of tests/fuzz with clang (build-fuzz/)
#                        and runs each for SECONDS (FUZZ_JOBS at once); not part of CI
# Extra arguments after -- go to ctest (for example: ./test.sh -- -R Frame).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_args=()
ctest_args=()
fuzz_seconds=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --asan|--tsan) build_args+=("$1") ;;
        --fuzz)
            [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "test.sh: --fuzz needs a number of seconds" >&2; exit 2; }
            fuzz_seconds="$2"
            shift ;;
        --) shift; ctest_args=("$@"); break ;;
        *) echo "test.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
"$root/scripts/install-deps.sh"
if [[ -n "$fuzz_seconds" ]]; then
    build="$("$root/scripts/build.sh" --fuzz | tail -n 1)"
    exec "$root/scripts/fuzz.sh" "$build" "$fuzz_seconds"
fi
build="$("$root/scripts/build.sh" "${build_args[@]}" | tail -n 1)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
cd "$build"
ctest --output-on-failure --timeout 300 -j "$(nproc)" "${ctest_args[@]}"
