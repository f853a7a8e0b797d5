#!/usr/bin/env bash
# The main job: runs the furthest stage of the live-view road that exists in the build.
#   scripts/main-job.sh BUILD_DIR
set -euo pipefail
build="$1"
bin="$build/bin"
out="$build/main-job"
mkdir -p "$out"
echo "main job: the platform base is built; no stage of the live-view road runs yet."
