#!/usr/bin/env bash
# Configures and builds one variant of the tree. Prints the build folder on its last line.
#   scripts/build.sh [--asan|--tsan|--fuzz]
# --fuzz builds only the libFuzzer targets of tests/fuzz (and what they link), with clang.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
variant=""
for arg in "$@"; do
    case "$arg" in
        --asan) variant=asan ;;
        --tsan) variant=tsan ;;
        --fuzz) variant=fuzz ;;
        *) echo "build.sh: unknown option $arg" >&2; exit 2 ;;
    esac
done
build="$root/build${variant:+-$variant}"
type=RelWithDebInfo
[[ -n "$variant" && "$variant" != fuzz ]] && type=Debug
targets=()
if [[ "$variant" == fuzz ]]; then
    export CC="${FUZZ_CC:-clang}" CXX="${FUZZ_CXX:-clang++}"
    targets=(--target fuzz_targets)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DPROJECT_SANITIZER="${variant}" >/dev/null
cmake --build "$build" "${targets[@]}" -- -k 0 >&2
echo "$build"
