#!/usr/bin/env bash
# The main job as a user runs it, checked by its exit status and its last line.
#   main_job_test.sh deep SOURCE_DIR BUILD_DIR
#     from a checkout reached through a path of 150 characters (a folder that deep holds links
#     to the source tree and to the build, and the main job writes below it, so its pipe and
#     display sockets live far deeper than a socket address holds): the whole road goes through
#   main_job_test.sh no-host SOURCE_DIR BUILD_DIR
#     with no time for the host program to start: the job fails and its last line says so
set -euo pipefail
mode="$1" source="$2" build="$3"
base="$(mktemp -d /tmp/mainjob-XXXXXX)"
trap 'rm -rf "$base"' EXIT

deep="$base"
while (( ${#deep} < 150 )); do
    n=$((150 - ${#deep} - 1))
    (( n > 60 )) && n=60
    deep="$deep/$(head -c "$n" /dev/zero | tr '\0' d)"
done
mkdir -p "$deep"
ln -s "$source" "$deep/checkout"
ln -s "$build" "$deep/build"
out="$deep/out"

set +e
case "$mode" in
    deep) "$deep/checkout/scripts/main-job.sh" --out "$out" "$deep/build" >"$base/output.txt" 2>&1 ;;
    no-host) SCENECONTROL_HOST_WAIT_MS=1 "$deep/checkout/scripts/main-job.sh" --out "$out" "$deep/build" \
        >"$base/output.txt" 2>&1 ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
status=$?
set -e
last="$(tail -n 1 "$base/output.txt")"
fail() {
    cat "$base/output.txt"
    echo "FAILED: $1 (exit status $status, last line: $last)" >&2
    exit 1
}
case "$mode" in
    deep)
        [[ $status -eq 0 ]] || fail "the main job from a checkout ${#deep} characters deep did not go through"
        [[ "$last" == "main job: the whole road went through"* ]] || fail "the last line does not say so"
        [[ -s "$out/wall.png" ]] || fail "no wall.png"
        # Nothing is left of the pipes once the road ended: no socket, no lock file. (The display
        # socket of the host, which the control kills, goes when the next process serves.)
        [[ -d "$out/run/pipecourier" ]] || fail "no pipe folder in the runtime folder"
        leftovers="$(find "$out/run/pipecourier" -mindepth 1 | head -n 5)"
        [[ -z "$leftovers" ]] || fail "left behind in the pipe folder: $leftovers"
        ;;
    no-host)
        [[ $status -eq 1 ]] || fail "the main job should fail when the host cannot start"
        [[ "$last" == "main job FAILED: the control was not created;"* ]] || fail "the last line should say why"
        ;;
esac
echo "ok: $last"
