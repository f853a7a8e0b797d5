#!/usr/bin/env bash
# The main job: the page's road through the browser control. Starts the sample platform
# server, the sample camera and a local upload server on 127.0.0.1, then drives the control
# through tools/scenepage (which starts the real host program): live view of four cameras,
# a PTZ command, a snapshot uploaded to the local server, and it prints every event the page
# receives. Writes the control's window as build/main-job/wall.png and says in one line how
# far the road got. Before that, the stretch below the host runs on its own: the sample
# camera played through a stream session and the play library into a window
# (build/main-job/liveview.png).
#   scripts/main-job.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
bin="$build/bin"
out="$build/main-job"
rm -rf "$out"
mkdir -p "$out"
"$bin/liveview_road" "$out" 3
mkdir -p "$out/uploads" "$out/run"
chmod 700 "$out/run"
export XDG_RUNTIME_DIR="$out/run"
export SCENE_COM_REGISTRY="$out/registry"
export SCENECONTROL_HOST_WAIT_MS=20000

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

# Reads "<pattern><port>" from a peer's output file (bounded wait).
wait_port() {
    local file="$1" pattern="$2"
    for _ in $(seq 1 100); do
        local port
        port="$(sed -n "s/.*$pattern\([0-9][0-9]*\).*/\1/p" "$file" | head -n 1)"
        [[ -n "$port" ]] && { echo "$port"; return 0; }
        sleep 0.1
    done
    echo "main job: no port in $file" >&2
    return 1
}

"$bin/platform_server" --port 0 >"$out/platform_server.out" 2>&1 &
pids+=($!)
"$bin/sample_camera" --port 0 >"$out/sample_camera.out" 2>&1 &
pids+=($!)
# The upload server: accepts a multipart POST, stores the body, answers with a JSON text.
python3 - "$out/uploads" >"$out/upload_server.out" 2>&1 <<'PY' &
import http.server, json, os, sys
folder = sys.argv[1]
class Upload(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        name = os.path.join(folder, "upload-%d.bin" % len(os.listdir(folder)))
        open(name, "wb").write(body)
        answer = json.dumps({"code": 0, "bytes": len(body)}).encode()
        self.send_response(200)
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

camera() {
    printf '{"monitorName":"Gate %s","monitorNo":"cam%s","DXWIP":"127.0.0.1","DXWPort":%s,"mediaIP":"127.0.0.1","mediaPort":%s}' \
        "$1" "$1" "$platform_port" "$camera_port"
}
{
    echo "call TestIsOcxInstalled"
    # No language switch here: it would rewrite the language files of the build's program folder.
    echo "call PVX_SetLocalParam {\"snapPath\":\"$out\"}"
    # The 2x2 layout and the label are chosen in the host's own live-view window (its layout
    # panel and label dialog); the page's part is the four cameras it starts.
    for n in 1 2 3 4; do
        echo "call PVX_StartPreview $(camera $n)"
        echo "waitevent FirePreviewResultEx 15000"
    done
    echo "wait 2000"
    echo "call PVX_SetSpeed <ptzSpeed cameraSysCode=\"cam1\" speed=\"5\"/>"
    echo "call PVX_Set3DMode <ptz3dMode cameraSysCode=\"cam1\" open3d=\"1\"/>"
    echo "call PVX_Snap {\"URL\":\"http://127.0.0.1:$upload_port/upload\",\"monitorNo\":\"cam1\",\"monitorName\":\"Gate 1\",\"accountId\":\"main-job\",\"randomPatrolId\":\"1\",\"gatewayNo\":\"g1\"}"
    echo "waitevent FireUploadResult 15000"
    echo "png $out/wall.png"
} >"$out/page.script"

set +e
(cd "$out" && "$bin/scenepage" --keep-going --size 960x600 --script "$out/page.script") | tee "$out/events.txt"
status=${PIPESTATUS[0]}
set -e

previews=$(grep -c '^event FirePreviewResultEx 1' "$out/events.txt" || true)
uploads=$(ls "$out/uploads" | wc -l)
created=$(grep -c '^event FireOncreate 1' "$out/events.txt" || true)
echo "main job: control created $created, live views started $previews of 4, snapshots uploaded $uploads," \
     "picture $([[ -f "$out/wall.png" ]] && echo "$out/wall.png" || echo missing), page status $status"
