#!/usr/bin/env bash
# Installs what is missing, builds what the main job needs and runs it (see README.md, "The
# main job"). The compiler's output goes to build/build.log; the exit status is the main job's
# (0 only when the whole road went through).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
echo "run: checking the Debian packages of scripts/packages.txt (installs the missing ones)"
"$root/scripts/install-deps.sh"
build="$("$root/scripts/build.sh" --main-job --log "$root/build/build.log" | tail -n 1)"
echo "run: starting the road (scripts/main-job.sh); pictures, events and logs go to $build/main-job"
exec "$root/scripts/main-job.sh" "$build"
