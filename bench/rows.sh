#!/usr/bin/env bash
# Measures rows of the figures table in bench/README.md: each row's benchmark program runs
# ROUNDS times (default 3) beside its baseline, and bench/rounds.py prints every round's
# same-run ratio, their median and range, and the load average.
#
#   bench/rows.sh ROW...     (from any folder; the programs are taken from build/bin)
#   ROWS: frame request ipc display fisheye streamstart previewlogic scene screen wall16 wall64
#         wallmemory
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
rounds() { bench/rounds.py --rounds "${ROUNDS:-3}" "$@"; }
for row in "$@"; do
echo "== $row"
case $row in
frame) rounds \
  --pair 'write 64 B' 'BM_RawEvpEcbEncrypt/64$' 'BM_FrameWrite/64$' \
  --pair 'write 1 KB' 'BM_RawEvpEcbEncrypt/1024$' 'BM_FrameWrite/1024$' \
  --pair 'write 16 KB' 'BM_RawEvpEcbEncrypt/16384$' 'BM_FrameWrite/16384$' \
  --pair 'read 64 B' 'BM_RawEvpEcbDecrypt/64$' 'BM_FrameRead/64$' \
  --pair 'read 1 KB' 'BM_RawEvpEcbDecrypt/1024$' 'BM_FrameRead/1024$' \
  --pair 'read 16 KB' 'BM_RawEvpEcbDecrypt/16384$' 'BM_FrameRead/16384$' \
  -- build/bin/yardlink_frame_bench --pin_cpu=6 --benchmark_min_time=0.2 --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true --benchmark_filter='/(64|1024|16384)$' ;;
request) rounds \
  --pair '64 B' 'BM_RequestRoundTrip/64/' 'BM_RawTcpPingPong/64/' \
  --pair '1 KB' 'BM_RequestRoundTrip/1024/' 'BM_RawTcpPingPong/1024/' \
  --pair '16 KB' 'BM_RequestRoundTrip/16384/' 'BM_RawTcpPingPong/16384/' \
  -- build/bin/yardlink_request_bench --pin_cpu=4 --benchmark_min_time=0.3 --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true --benchmark_filter='(RawTcpPingPong|RequestRoundTrip)/(64|1024|16384)/' ;;
ipc) rounds \
  --pair '64 B' 'BM_SyncCallRoundTrip/64/' 'BM_RawUnixSocketPingPong/64/' \
  --pair '4 KB' 'BM_SyncCallRoundTrip/4096/' 'BM_RawUnixSocketPingPong/4096/' \
  --pair '64 KB' 'BM_SyncCallRoundTrip/65536/' 'BM_RawUnixSocketPingPong/65536/' \
  --pair '1 MB' 'BM_SyncCallRoundTrip/1048576/' 'BM_RawUnixSocketPingPong/1048576/' \
  --pair 'gRPC 64 B' 'BM_SyncCallRoundTrip/64/' 'BM_GrpcUnixSocketCall/64/' \
  --pair 'gRPC 4 KB' 'BM_SyncCallRoundTrip/4096/' 'BM_GrpcUnixSocketCall/4096/' \
  --pair 'gRPC 64 KB' 'BM_SyncCallRoundTrip/65536/' 'BM_GrpcUnixSocketCall/65536/' \
  --pair 'gRPC 1 MB' 'BM_SyncCallRoundTrip/1048576/' 'BM_GrpcUnixSocketCall/1048576/' \
  -- build/bin/ipc_bench --pin_cpu=5 --benchmark_filter='Raw|SyncCall|Grpc' --benchmark_min_time=0.3 \
  --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true ;;
display) rounds --values cpu_time \
  --pair '640x360 into 1276x716' 'DecodeAndDisplay/w:1276/h:716/type:0/throwB:0/clip:0/' 'PlainLibavcodecDecode/clip:0/' \
  --pair '640x360 into 637x357' 'DecodeAndDisplay/w:637/h:357/type:0/throwB:0/clip:0/' 'PlainLibavcodecDecode/clip:0/' \
  --pair '640x360 into 424x237' 'DecodeAndDisplay/w:424/h:237/type:0/throwB:0/clip:0/' 'PlainLibavcodecDecode/clip:0/' \
  --pair '640x360 into 317x178' 'DecodeAndDisplay/w:317/h:178/type:0/throwB:0/clip:0/' 'PlainLibavcodecDecode/clip:0/' \
  --pair '1280x720 into 1276x716' 'DecodeAndDisplay/w:1276/h:716/type:0/throwB:0/clip:2/' 'PlainLibavcodecDecode/clip:2/' \
  --pair '1280x720 into 637x357' 'DecodeAndDisplay/w:637/h:357/type:0/throwB:0/clip:2/' 'PlainLibavcodecDecode/clip:2/' \
  --pair '1280x720 into 424x237' 'DecodeAndDisplay/w:424/h:237/type:0/throwB:0/clip:2/' 'PlainLibavcodecDecode/clip:2/' \
  --pair '1280x720 into 317x178' 'DecodeAndDisplay/w:317/h:178/type:0/throwB:0/clip:2/' 'PlainLibavcodecDecode/clip:2/' \
  -- build/bin/media_bench --pin_cpu=3 --benchmark_min_time=0.3 --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_filter='PlainLibavcodecDecode/clip:[02]/|DecodeAndDisplay/w:(1276|637|424|317)/h:(716|357|237|178)/type:0/throwB:0/clip:[02]/' ;;
fisheye) rounds --values cpu_time \
  --cost '1 view' 'FisheyeViews/views:1/' 'FisheyeViews/views:0/' 1 'PlainLibavcodecDecode/clip:0/' \
  --cost '4 views, per view' 'FisheyeViews/views:4/' 'FisheyeViews/views:0/' 4 'PlainLibavcodecDecode/clip:0/' \
  -- build/bin/media_bench --pin_cpu=3 --benchmark_min_time=0.5 --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true --benchmark_filter='PlayPortWithFisheyeViews|PlainLibavcodecDecode/clip:0/' ;;
streamstart) rounds --pair 'stream start' 'RelaylinkStartToFirstDataBlock' 'LibavformatOpenToFirstVideoPacket' \
  -- build/bin/stream_start_bench ;;
previewlogic) rounds \
  --pair 'start to first picture' 'StartToFirstPictureShown::median_ms' 'StartToFirstPictureShown::baseline_median_ms' \
  --pair 'CPU per second of live view' 'PreviewLogicCpuPerSecondOfLiveView' 'PlayLibraryAloneCpuPerSecondOfLiveView' \
  --pair 'idle logic life' 'PreviewLogicIdleLifetime' 'WorkerThreadStartAndExit' \
  -- build/bin/previewlogic_bench ;;
scene) rounds --pair 'page to first picture' 'PageLiveView.*::median_ms' 'PageLiveView.*::baseline_median_ms' \
  -- build/bin/scenecontrol_bench ;;
wall16) rounds --require min_fps:24.5 --values cpu_ms_per_picture,cpu_per_tile,rss_per_tile_mb,anon_per_tile_mb,allocs_per_picture,syscalls_per_picture,switches_per_picture,start_s,min_fps \
  --pair '16 tiles' 'BM_WallLiveTiles/16/' 'BM_PlainProgramLiveTiles/16/' \
  -- build/bin/tilewall_bench --benchmark_filter='BM_(Wall|PlainProgram)LiveTiles/16/' ;;
wall64) rounds --require min_fps:24.5 --values cpu_ms_per_picture,cpu_per_tile,rss_per_tile_mb,anon_per_tile_mb,allocs_per_picture,syscalls_per_picture,switches_per_picture,start_s,min_fps \
  --pair '64 tiles' 'BM_WallLiveTiles/64/' 'BM_PlainProgramLiveTiles/64/' \
  -- build/bin/tilewall_bench --benchmark_filter='BM_(Wall|PlainProgram)LiveTiles/64/' ;;
screen) rounds --values cpu,mean_fps --pair 'X server, shared memory' 'mode:1/' 'mode:0/' --pair 'X server, plain images' 'mode:2/' 'mode:0/' \
  -- build/bin/screen_bench ;;
wallmemory)
  # Not a Google Benchmark program: resident size after the last cycle over after the first
  # (a round with a cycle whose tiles did not all show pictures, or whose memory did not go
  # back, says so).
  for n in $(seq "${ROUNDS:-3}"); do
    load=$(cut -d' ' -f1 /proc/loadavg)
    build/bin/wall_memory --cycles 50 2>/dev/null | awk -v n="$n" -v load="$load" '
      /after cycle 1 / { first = $0; sub(/.*RSS +/, "", first); first += 0 }
      /after cycle [0-9]+ / { last = $0; sub(/.*RSS +/, "", last); last += 0 }
      /not every tile|no trim/ { faults++ }
      END { printf "round %d: load %s: RSS %.1f MiB after the last cycle, %.1f after the first: %.3fx%s\n", n, load, last, first, last / first, faults ? " (" faults " faulty cycles)" : "" }'
  done ;;
*) echo "unknown row $row" >&2; exit 2 ;;
esac
done
