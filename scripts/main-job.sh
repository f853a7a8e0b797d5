#!/usr/bin/env bash
# The main job: the page's road through the browser control. First the stretch below the host
# on its own: the sample camera played through a stream session and the play library into a
# window (liveview.png), and the fisheye views. Then it starts the sample platform server, the
# sample camera and a local upload server on 127.0.0.1 and drives the control through
# tools/scenepage (which starts the real host program): the 2x2 layout chosen in the host's
# window, live view of four cameras, the first tile chosen, the page's PTZ commands (speed, 3D
# mode), a snapshot uploaded to the local server, a label added in the host's label dialog.
# It prints every event the page receives and what the upload server received, writes the
# control's window with the host's wall in it as wall.png, and ends with one line that says
# whether the whole road went through or which steps did not happen.
#   scripts/main-job.sh [--out DIR] [--no-platform-server] BUILD_DIR
#     --out DIR              where pictures, events and logs go (default BUILD_DIR/main-job)
#     --no-platform-server   the road without its platform server: PTZ requests go nowhere
# Exit status: 0 when every step of the road happened, 1 when one did not, 2 on wrong usage.
set -euo pipefail
usage="usage: scripts/main-job.sh [--out DIR] [--no-platform-server] BUILD_DIR"
out=""
with_platform_server=yes
build=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --out) [[ $# -ge 2 ]] || { echo "$usage" >&2; exit 2; }; out="$2"; shift ;;
        --no-platform-server) with_platform_server=no ;;
        -*) echo "main-job.sh: unknown option $1" >&2; echo "$usage" >&2; exit 2 ;;
        *) [[ -z "$build" ]] || { echo "$usage" >&2; exit 2; }; build="$1" ;;
    esac
    shift
done
[[ -n "$build" ]] || { echo "$usage" >&2; exit 2; }
build="$(cd "$build" && pwd)"
bin="$build/bin"
# The output folder is emptied first: a folder given with --out only when it is new, empty or
# the output of an earlier main job.
if [[ -n "$out" && -d "$out" && -n "$(ls -A "$out")" && ! -f "$out/.main-job" ]]; then
    echo "main-job.sh: $out holds other files; give a new or empty folder to --out" >&2
    exit 2
fi
out="${out:-$build/main-job}"
rm -rf "$out"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
: >"$out/.main-job"

missing=()  # the steps of the road that did not happen, in words
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

# The last line: the whole road, or the steps that did not happen; the exit status follows it.
finish() {
    if [[ ${#missing[@]} -eq 0 ]]; then
        echo "main job: the whole road went through; pictures, events and logs are in $out"
        exit 0
    fi
    local text
    text="$(printf '%s; ' "${missing[@]}")"
    echo "main job FAILED: ${text%; } (pictures, events and logs are in $out)"
    exit 1
}

# Reads "<pattern><port>" from a peer's output file (bounded wait); empty when it never came.
wait_port() {
    local file="$1" pattern="$2"
    for _ in $(seq 1 100); do
        local port
        port="$(sed -n "s/.*$pattern\([0-9][0-9]*\).*/\1/p" "$file" | head -n 1)"
        [[ -n "$port" ]] && { echo "$port"; return 0; }
        sleep 0.1
    done
}

echo "main job: the stretch below the host (sample camera, stream session, play library, fisheye views)"
"$bin/liveview_road" "$out" 3 || missing+=("the stretch below the host did not go through (liveview_road, see above)")

echo "main job: starting the sample platform server, the sample camera and the upload server on 127.0.0.1"
mkdir -p "$out/uploads" "$out/run"
chmod 700 "$out/run"
export XDG_RUNTIME_DIR="$out/run"
export SCENE_COM_REGISTRY="$out/registry"
export SCENECONTROL_HOST_WAIT_MS="${SCENECONTROL_HOST_WAIT_MS:-20000}"

if [[ "$with_platform_server" == yes ]]; then
    "$bin/platform_server" --port 0 --print-ptz >"$out/platform_server.out" 2>&1 &
    pids+=($!)
else
    # A port nobody listens on: every live view's login is refused.
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print("listening on 127.0.0.1:%d (closed: no platform server)" % s.getsockname()[1])' \
        >"$out/platform_server.out"
fi
"$bin/sample_camera" --port 0 >"$out/sample_camera.out" 2>&1 &
pids+=($!)
# The upload server: accepts a multipart POST, keeps the picture it carries in the uploads
# folder, prints one line per upload (the form's fields and the picture) and answers with a
# JSON text.
python3 - "$out/uploads" >"$out/upload_server.out" 2>&1 <<'PY' &
import email.parser, email.policy, http.server, json, os, sys
folder = sys.argv[1]
class Upload(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        head = ("Content-Type: %s\r\n\r\n" % self.headers.get("Content-Type", "")).encode()
        form = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        fields, pictures = [], []
        for part in form.iter_parts() if form.is_multipart() else []:
            data = part.get_payload(decode=True) or b""
            if part.get_filename():
                name = os.path.join(folder, os.path.basename(part.get_filename()))
                open(name, "wb").write(data)
                kind = "JPEG" if data[:3] == b"\xff\xd8\xff" else "not a JPEG"
                pictures.append("%s (%d bytes, %s)" % (os.path.basename(name), len(data), kind))
            else:
                fields.append("%s=%s" % (part.get_param("name", header="content-disposition"),
                                         data.decode("utf-8", "replace")))
        print("upload %s: %s; picture %s" % (self.path, " ".join(fields), ", ".join(pictures) or "none"),
              flush=True)
        answer = json.dumps({"code": 0 if pictures else 1, "pictures": len(pictures)}).encode()
        self.send_response(200 if pictures else 400)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Upload)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
PY
pids+=($!)

platform_port="$(wait_port "$out/platform_server.out" 'listening on 127.0.0.1:')"
camera_port="$(wait_port "$out/sample_camera.out" 'PORT ')"
upload_port="$(wait_port "$out/upload_server.out" 'PORT ')"
[[ -n "$platform_port" ]] || missing+=("the platform server did not start (see $out/platform_server.out)")
[[ -n "$camera_port" ]] || missing+=("the sample camera did not start (see $out/sample_camera.out)")
[[ -n "$upload_port" ]] || missing+=("the upload server did not start (see $out/upload_server.out)")
[[ ${#missing[@]} -eq 0 ]] || finish

camera() {
    printf '{"monitorName":"Gate %s","monitorNo":"cam%s","DXWIP":"127.0.0.1","DXWPort":%s,"mediaIP":"127.0.0.1","mediaPort":%s}' \
        "$1" "$1" "$platform_port" "$camera_port"
}
{
    echo "call TestIsOcxInstalled"
    # No language switch here: it would rewrite the language files of the build's program folder.
    echo "call PVX_SetLocalParam {\"snapPath\":\"$out\"}"
    # The 2x2 layout is chosen as a user does, in the host's window inside the page (points of
    # the 960x600 page): the toolbar's layout button, then "4" on the layout panel.
    echo "wait 500"
    echo "click 893 573"
    echo "wait 300"
    echo "click 836 337"
    echo "wait 300"
    for n in 1 2 3 4; do
        echo "call PVX_StartPreview $(camera $n)"
        echo "waitevent FirePreviewResultEx 15000"
    done
    # The first tile chosen (the snapshot is taken of the chosen tile); the mouse has left the
    # layout panel, which hides four seconds later.
    echo "click 240 136"
    echo "wait 2000"
    echo "call PVX_SetSpeed <ptzSpeed cameraSysCode=\"cam1\" speed=\"5\"/>"
    # The camera moved from the video, as a user does: the pointer over the tile shows its
    # toolbar, whose PTZ button turns PTZ on the video on; a click in the upper zone starts
    # and stops a move up, sent to the platform server at the speed just set.
    echo "move 240 136"
    echo "wait 500"
    echo "click 465 260"
    echo "wait 300"
    echo "click 240 60"
    echo "wait 1500"
    echo "call PVX_Set3DMode <ptz3dMode cameraSysCode=\"cam1\" open3d=\"1\"/>"
    echo "call PVX_Snap {\"URL\":\"http://127.0.0.1:$upload_port/upload\",\"monitorNo\":\"cam1\",\"monitorName\":\"Gate 1\",\"accountId\":\"main-job\",\"randomPatrolId\":\"1\",\"gatewayNo\":\"g1\"}"
    echo "waitevent FireUploadResult 15000"
    # A label on the chosen camera, as a user adds it: the toolbar's label button, then in the
    # label dialog a description, the middle level and OK.
    echo "click 822 573"
    echo "wait 300"
    echo "click 540 312"
    echo "wait 200"
    echo "type Door opened"
    # The middle of the Medium box (its row from x 498 to 590 of the page), not the gap beside it.
    echo "click 530 272"
    echo "click 533 359"
    echo "waitevent FireInsertLableEvent 5000"
    echo "move 480 585"
    echo "wait 2500"
    echo "png $out/wall.png"
    # On a screen (DISPLAY set): the wall as the X server shows it, read back from the server.
    if [[ -n "${DISPLAY:-}" ]]; then echo "screenpng $out/wall-screen.png"; fi
} >"$out/page.script"

echo "main job: the page starts the control, which starts the host; what the page receives:"
set +e
(cd "$out" && "$bin/scenepage" --keep-going --size 960x600 --script "$out/page.script") | tee "$out/events.txt"
status=${PIPESTATUS[0]}
set -e

echo "platform server:"
sed -n 's/^ptz /  ptz /p' "$out/platform_server.out"
echo "upload server:"
sed -n 's/^upload /  upload /p' "$out/upload_server.out"
created=$(grep -c '^event FireOncreate 1' "$out/events.txt" || true)
previews=$(grep -c '^event FirePreviewResultEx 1: live view started' "$out/events.txt" || true)
moves=$(grep -c '^ptz ' "$out/platform_server.out" || true)
pictures=$(grep -c 'JPEG)' "$out/upload_server.out" || true)
labels=$(grep -c '^event FireInsertLableEvent' "$out/events.txt" || true)
# The level the page received with the label: the middle one chosen in the dialog.
middle_labels=$(grep -c 'tagLevel="2"' "$out/events.txt" || true)
echo "main job: control created $created, live views started $previews of 4, PTZ requests at the platform server $moves," \
     "snapshots received by the upload server $pictures, labels $labels," \
     "picture $([[ -f "$out/wall.png" ]] && echo "$out/wall.png" || echo missing)"
[[ $created -ge 1 ]] || missing+=("the control was not created")
[[ $previews -ge 4 ]] || missing+=("$previews of 4 live views started")
[[ $moves -ge 1 ]] || missing+=("no PTZ request reached the platform server")
[[ $pictures -ge 1 ]] || missing+=("no snapshot reached the upload server")
[[ $labels -ge 1 ]] || missing+=("no label was added")
[[ $labels -lt 1 || $middle_labels -ge 1 ]] || missing+=("the label does not carry the middle level chosen")
[[ -f "$out/wall.png" ]] || missing+=("no picture of the wall")
[[ $status -eq 0 ]] || missing+=("a page step failed (scenepage status $status, see $out/events.txt)")
finish
