#!/usr/bin/env bash
# The main job: runs the furthest stage of the live-view road that exists in the build
# and says in one line how far it got.
#   scripts/main-job.sh BUILD_DIR
set -euo pipefail
build="$1"
bin="$build/bin"
out="$build/main-job"
mkdir -p "$out"
exec "$bin/liveview_road" "$out" 3
