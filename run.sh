#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the furthest part of the
# live-view road that exists so far (see README.md).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
build="$("$root/scripts/build.sh" | tail -n 1)"
exec "$root/scripts/main-job.sh" "$build"
