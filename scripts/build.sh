#!/usr/bin/env bash
# Configures and builds one variant of the tree. Prints the build folder on its last line.
#   scripts/build.sh [--asan|--tsan]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
variant=""
for arg in "$@"; do
    case "$arg" in
        --asan) variant=asan ;;
        --tsan) variant=tsan ;;
        *) echo "build.sh: unknown option $arg" >&2; exit 2 ;;
    esac
done
build="$root/build${variant:+-$variant}"
type=RelWithDebInfo
[[ -n "$variant" ]] && type=Debug
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DPROJECT_SANITIZER="${variant}" >/dev/null
cmake --build "$build" -- -k 0 >&2
echo "$build"
