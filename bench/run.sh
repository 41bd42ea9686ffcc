#!/usr/bin/env bash
# Times our download road against curl, aria2c and ffmpeg, and the whole road to the .mp4
# (download and merge) against ffmpeg and yt-dlp, on streams served from 127.0.0.1, and prints
# two tables and the target checks. Builds the driver and the program into build-bench
# (Release), makes
# the streams once into .cache/bench, starts nginx and a server that holds every answer back
# by 20 ms, and stops both by their process ids when it ends. Every figure is a median of
# VANTREL_BENCH_RUNS runs (5), the commands of a scenario taking turns (bench/measure.py); on
# a shared machine, compare the ratios, not absolute times.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VANTREL_BENCH_BUILD:-$repo/build-bench}
cache=${VANTREL_BENCH_CACHE:-$repo/.cache/bench}
runs=${VANTREL_BENCH_RUNS:-5}
threads=20
delay_ms=20

for tool in cmake ninja ffmpeg ffprobe nginx curl aria2c python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/setup.sh)" >&2; exit 1; }
done
# A peer on the whole road only: its rows say "skipped" when it is missing.
ytdlp=$(command -v yt-dlp || true)

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log() { printf '%s\n' "$*" >&2; }

# Build.
# -O2: GCC 12 at -O3 reports a false "may be used uninitialized" in src/base/ini.cpp,
# which the warnings-as-errors build refuses.
log "building vantrel_bench_driver and vantrel in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=ON \
  >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; exit 1; }
ninja -C "$build" vantrel_bench_driver vantrel >"$work/ninja.log" 2>&1 ||
  { cat "$work/ninja.log" >&2; exit 1; }
driver=$build/bench/vantrel_bench_driver
app=$build/src/app/vantrel

# Streams, made once.
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# A short constant-bitrate clip with a key frame every `gop` frames, looped with -c copy into
# an HLS stream: the encoder runs for seconds, not minutes, and every segment has one size.
# make_stream <name> <size> <gop> <bitrate> <clip seconds> <loops> <segment seconds> [key]
make_stream() {
  local name=$1 size=$2 gop=$3 rate=$4 seconds=$5 loops=$6 segment=$7 key=${8:-}
  local dir=$cache/$name
  rm -rf "$dir" && mkdir -p "$dir"
  ff -f lavfi -i "testsrc2=s=$size:r=25" -t "$seconds" -c:v libx264 -preset ultrafast \
    -g "$gop" -keyint_min "$gop" -sc_threshold 0 -b:v "$rate" -minrate "$rate" -maxrate "$rate" \
    -bufsize "$rate" -x264-params nal-hrd=cbr -f mpegts "$dir/clip.tmp"
  local encrypt=()
  if [ -n "$key" ]; then
    head -c 16 /dev/urandom >"$dir/key.key"
    printf 'key.key\n%s\n' "$dir/key.key" >"$dir/keyinfo.tmp"
    encrypt=(-hls_key_info_file "$dir/keyinfo.tmp")
  fi
  ff -stream_loop "$loops" -i "$dir/clip.tmp" -c copy -f hls -hls_time "$segment" \
    -hls_list_size 0 -hls_playlist_type vod "${encrypt[@]}" \
    -hls_segment_filename "$dir/seg-%d.ts" "$dir/index.m3u8"
  rm -f "$dir"/*.tmp
}

# The files of a stream in the order a downloader fetches them: playlist, key, segments.
stream_files() {
  local dir=$cache/$1
  echo index.m3u8
  [ -f "$dir/key.key" ] && echo key.key
  grep -v '^#' "$dir/index.m3u8" | tr -d '\r' | grep .
}

make_single() {
  local dir=$cache/$1
  (cd "$dir" && stream_files "$1" | xargs cat >single.bin)
}

stamp=$cache/.made-v1
if [ ! -f "$stamp" ]; then
  log "making the streams into $cache (once)"
  mkdir -p "$cache"
  make_stream small 320x180 25 95k 10 59 1          # 600 segments of ~16 KB
  make_stream large 1280x720 50 16M 4 29 2          # 60 segments of ~4 MB
  make_stream aes 640x360 25 1M 4 49 1 key          # 200 AES-128 segments of ~128 KB
  make_stream mem8 1280x720 50 32M 4 19 2           # 40 segments of ~8 MB
  for s in small large aes mem8; do make_single "$s"; done
  mkdir -p "$cache/list50k"
  awk 'BEGIN { print "#EXTM3U"; print "#EXT-X-VERSION:3"; print "#EXT-X-TARGETDURATION:2";
               for (i = 0; i < 50000; i++) { print "#EXTINF:2.000000,"; print "seg-" i ".ts" }
               print "#EXT-X-ENDLIST" }' >"$cache/list50k/index.m3u8"
  touch "$stamp"
fi
# The AES-128 stream's plain twin (same clip, sizes and segments, no key), so the cost of
# decryption is a ratio of two otherwise equal roads.
if [[ ! -f "$cache/aesplain/single.bin" ]]; then
  make_stream aesplain 640x360 25 1M 4 49 1
  make_single aesplain
fi
# The merge alone on about 1 GB, plain and AES-128 (VANTREL_BENCH_BIG=0 leaves it out).
big=${VANTREL_BENCH_BIG:-1}
if [[ $big == 1 && ! -f "$cache/big/index.m3u8" ]]; then
  make_stream big 1280x720 50 16M 4 124 2          # 250 segments of ~4 MB
  make_stream bigaes 1280x720 50 16M 4 124 2 key
fi
if [[ ! -f "$cache/list100k/index.m3u8" ]]; then
  mkdir -p "$cache/list100k"
  awk 'BEGIN { print "#EXTM3U"; print "#EXT-X-VERSION:3"; print "#EXT-X-TARGETDURATION:2";
               print "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"";
               for (i = 0; i < 100000; i++) { print "#EXTINF:2.000000,"; print "seg-" i ".ts?t=1" }
               print "#EXT-X-ENDLIST" }' >"$cache/list100k/index.m3u8"
fi
if [[ ! -f "$cache/keys40k/index.m3u8" ]]; then
  mkdir -p "$cache/keys40k"
  awk 'BEGIN { print "#EXTM3U"; print "#EXT-X-VERSION:3"; print "#EXT-X-TARGETDURATION:2";
               for (i = 0; i < 40000; i++) {
                 print "#EXT-X-KEY:METHOD=AES-128,URI=\"key-" i ".bin\"";
                 print "#EXTINF:2.000000,"; print "seg-" i ".ts" }
               print "#EXT-X-ENDLIST" }' >"$cache/keys40k/index.m3u8"
fi

# Servers.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "$1" && return 0
    sleep 0.05
  done
  log "server did not answer: $1"
  return 1
}

mkdir -p "$work/nginx/tmp"
nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<EOF
user $(id -un) $(id -gn);
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  keepalive_timeout 60s;
  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$nginx_port;
    root $cache;
  }
}
EOF
nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
pids+=($!)
nginx_url=http://127.0.0.1:$nginx_port
wait_for "$nginx_url/small/index.m3u8"

python3 "$repo/bench/delay_server.py" --root "$cache" --delay-ms "$delay_ms" \
  --port-file "$work/delay.port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/delay.port" ] && break; sleep 0.05; done
delay_url=http://127.0.0.1:$(cat "$work/delay.port")
wait_for "$delay_url/small/index.m3u8"

# Measuring.
results=$work/results.tsv
: >"$results"
out=$work/out

median() { python3 -c 'import statistics, sys; print(statistics.median(float(x) for x in sys.argv[1:]))' "$@"; }

# The median (or min, max) of one figure ("name=") over the driver's lines in a file.
driver_figure() {
  local values
  values=$(sed -n "s/.* $2=\([0-9.]*\).*/\1/p" "$1")
  if [ -z "$values" ]; then
    echo -
  else
    python3 -c 'import statistics, sys
v = [float(x) for x in sys.argv[2:]]
print({"min": min, "max": max}.get(sys.argv[1], statistics.median)(v))' "${3:-median}" $values
  fi
}

q() { printf '%q ' "$@"; }

# The bytes our driver stores of a stream without its playlist: what the server sends, except
# that the workers store the segments of an encrypted stream decrypted, so those count as
# openssl decrypts them (the IV of ffmpeg's key info file without one: the sequence number).
stored_payload() {
  local dir=$cache/$1 payload=$2 key segment plain i=0
  if [[ ! -f $dir/key.key ]]; then
    echo "$payload"
    return
  fi
  key=$(od -An -tx1 "$dir/key.key" | tr -d ' \n')
  while read -r segment; do
    plain=$(openssl enc -d -aes-128-cbc -K "$key" -iv "$(printf '%032x' "$i")" \
      -in "$dir/$segment" | wc -c)
    payload=$((payload - $(stat -c %s "$dir/$segment") + plain))
    i=$((i + 1))
  done < <(grep -v '^#' "$dir/index.m3u8" | tr -d '\r' | grep .)
  echo "$payload"
}

# run_peers <scenario> <stream> <base url>: our driver and every peer over the same addresses,
# taking turns run by run.
run_peers() {
  local scenario=$1 stream=$2 base=$3
  local bytes payload list_curl=$work/$stream.curl list_aria=$work/$stream.aria
  bytes=$(stat -c %s "$cache/$stream/single.bin")
  payload=$((bytes - $(stat -c %s "$cache/$stream/index.m3u8")))
  stream_files "$stream" | sed "s|^|$base/$stream/|" >"$list_aria"
  sed 's|.*|url = "&"|' "$list_aria" >"$list_curl"
  printf '%s\t%s\n' "$scenario" "$bytes" >>"$work/bytes.tsv"
  log "$scenario: $(wc -l <"$list_aria") addresses, $bytes bytes"

  local figures=$work/figures.txt
  : >"$figures"
  python3 "$repo/bench/measure.py" --scenario "$scenario" --runs "$runs" --out "$out" \
    --results "$results" --log "$work/commands.log" \
    --command "vantrel ($threads threads)" "$(stored_payload "$stream" "$payload")" \
    "$(q "$driver" download "$base/$stream/index.m3u8" "$out" "$threads" 3) >>$(q "$figures")" \
    --command "curl --parallel-max 20" "$payload" \
    "$(q curl -s --fail --max-time 300 --parallel --parallel-max 20 --remote-name-all \
      --output-dir "$out" -K "$list_curl")" \
    --command "aria2c -j 20" "$payload" \
    "$(q aria2c -q -j 20 -i "$list_aria" -d "$out" --allow-overwrite=true \
      --auto-file-renaming=false)" \
    --command "ffmpeg -c copy" - \
    "$(q ffmpeg -nostdin -loglevel error -rw_timeout 30000000 -y -i "$base/$stream/index.m3u8" \
      -c copy -f mpegts "$out/out.ts")" \
    --command "curl, one file (limit)" "$bytes" \
    "$(q curl -s --fail --max-time 300 -o "$out/single.bin" "$base/$stream/single.bin")"
  # The driver's own clock from the parse to the last entry stored, over the timed runs (the
  # first line is the untimed check): what the 100 ms tick and the process's start and exit
  # add to its row is the difference.
  sed -i 1d "$figures"
  local last status=ok
  last=$(driver_figure "$figures" transfer_s)
  [ "$last" != - ] || status="no timed runs"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$scenario" "  last entry stored" "$last" \
    "$(driver_figure "$figures" transfer_s min)" "$(driver_figure "$figures" transfer_s max)" \
    "$(driver_figure "$figures" peak_rss_mb)" "$status" >>"$results"
}

: >"$work/bytes.tsv"
run_peers "small segments, 20 ms" small "$delay_url"
run_peers "small segments, nginx" small "$nginx_url"
run_peers "large segments, nginx" large "$nginx_url"
run_peers "AES-128, 20 ms" aes "$delay_url"

# The whole road to the .mp4: our command line (download, then its ffmpeg merge) beside ffmpeg
# reading the playlist itself and yt-dlp (its own fragment downloader, then its ffmpeg remux),
# each writing one video into an output folder emptied before every run, so nothing resumes.
# The video of each command's untimed first run must be one .mp4 as long as the playlist.
#
# Last piece stored -> merge start, from file times each of our timed runs leaves: a piece is
# written whole before it takes its name, so the newest segment's mtime is when the last piece
# was stored (the manifest gets a record after the merge too); the `ffmpeg` first on our PATH
# creates a stamp (a shell builtin, no fork) and execs the real one, so the stamp's mtime is
# when the merge's transcoder started, and the video's mtime when the merge wrote its last
# byte. The kernel dates files by its coarse clock, so each is good to one tick (4 ms at HZ=250).
road=$work/road.tsv
: >"$road"
mkdir -p "$work/wrap"
printf '#!/bin/sh\n: >"$VANTREL_BENCH_MERGE_STAMP"\nexec %q "$@"\n' "$(command -v ffmpeg)" \
  >"$work/wrap/ffmpeg"
chmod +x "$work/wrap/ffmpeg"
cat >"$work/check_video.sh" <<'CHECK'
# check_video.sh <folder> <seconds>: the folder holds one .mp4, that long to half a second.
set -- "$1"/*.mp4 "$2"
[ $# -eq 2 ] && [ -f "$1" ] || exit 1
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1") || exit 1
awk -v d="$length" -v e="$2" 'BEGIN { exit !(d - e < 0.5 && e - d < 0.5) }'
CHECK

# road_peers <scenario> <stream> <base url>
road_peers() {
  local scenario=$1 stream=$2 base=$3
  local url=$base/$stream/index.m3u8 seconds times=$work/road-times.txt
  local ours="vantrel ($threads threads)"
  seconds=$(awk -F'[:,]' '/^#EXTINF/ { s += $2 } END { print s }' "$cache/$stream/index.m3u8")
  log "$scenario: to the .mp4 ($seconds s of video)"
  printf '%s\t%s\n' "$scenario" "$(stat -c %s "$cache/$stream/single.bin")" >>"$work/bytes.tsv"
  local peers=(
    --command "$ours" -
    "$(q env PATH="$work/wrap:$PATH" VANTREL_BENCH_MERGE_STAMP="$out/merge-start" "$app" \
      download --folder "$out" --name road --threads "$threads" --config /nonexistent.ini "$url")"
    --command "ffmpeg -c copy" -
    "$(q ffmpeg -nostdin -loglevel error -rw_timeout 30000000 -y -i "$url" -c copy "$out/out.mp4")"
  )
  if [[ -n $ytdlp ]]; then
    peers+=(--command "yt-dlp -N 20" -
      "$(q "$ytdlp" -q --no-warnings --ignore-config --no-cache-dir \
        --socket-timeout 30 -N 20 -o "$out/out.%(ext)s" "$url")")
  fi
  : >"$times"
  python3 "$repo/bench/measure.py" --scenario "$scenario" --runs "$runs" --out "$out" \
    --results "$road" --log "$work/commands.log" \
    --check "$(q sh "$work/check_video.sh" "$out" "$seconds")" "${peers[@]}" \
    --after "$ours" "$(q sh -c 'stat -c %.9Y "$(ls -t "$1"/*.ts | head -n 1)" "$2" "$3"' sh \
      "$out/road" "$out/merge-start" "$out/road.mp4") | paste -sd' ' >>$(q "$times")"
  if [[ -z $ytdlp ]]; then
    log "$scenario: yt-dlp is not installed, so its row is skipped (apt-get install yt-dlp)"
    printf '%s\tyt-dlp -N 20\t-\t-\t-\t-\tskipped: not installed (apt-get install yt-dlp)\n' \
      "$scenario" >>"$road"
  fi
  python3 - "$times" "$scenario" >>"$road" <<'STAGES'
import statistics, sys

runs = [[float(x) for x in line.split()] for line in open(sys.argv[1])]
runs = [r for r in runs if len(r) == 3]
for name, values in (("  last stored -> merge", [start - stored for stored, start, _ in runs]),
                     ("  merge (ffmpeg)", [video - start for _, start, video in runs])):
    figures = (f"{statistics.median(values):.4f}\t{min(values):.4f}\t{max(values):.4f}\t-\tstage"
               if values else "-\t-\t-\t-\tno timed runs")
    print(f"{sys.argv[2]}\t{name}\t{figures}")
STAGES
}

road_peers "small segments, 20 ms" small "$delay_url"
road_peers "AES-128, 20 ms" aes "$delay_url"
road_peers "AES-128's plain twin, 20 ms" aesplain "$delay_url"

# Our merge alone on about 1 GB: the download's pieces (plain, or decrypted by the workers)
# merged by ffmpeg, from the merge's start to its last byte, as the stamps above date them.
merge_alone() {
  local stream=$1 stamps=$work/merge-$1.txt
  : >"$stamps"
  for _ in $(seq "$runs"); do
    rm -rf "$out" && mkdir -p "$out"
    if env PATH="$work/wrap:$PATH" VANTREL_BENCH_MERGE_STAMP="$out/merge-start" "$app" download \
      --folder "$out" --name big --threads "$threads" --config /nonexistent.ini \
      "$nginx_url/$stream/index.m3u8" >/dev/null 2>"$work/cmd.log"; then
      stat -c %.9Y "$out/merge-start" "$out/big.mp4" | paste -sd' ' >>"$stamps"
    else
      log "merge of $stream: the download failed: $(tail -n 3 "$work/cmd.log")"
    fi
  done
  rm -rf "$out"
  python3 -c 'import statistics, sys
runs = [[float(x) for x in line.split()] for line in open(sys.argv[1]) if line.strip()]
print(f"{statistics.median(b - a for a, b in runs):.3f}" if runs else "-")' "$stamps"
}
merge_plain=- merge_aes=-
if [[ $big == 1 ]]; then
  log "merge alone, about 1 GB: $runs runs each, plain and AES-128"
  merge_plain=$(merge_alone big)
  merge_aes=$(merge_alone bigaes)
fi

# Memory: our driver alone, 8 MB segments, 20 threads; its own peak resident set per run.
log "8 MB segments: $runs runs of the driver"
mem_rss=() mem_wall=() mem_ok=1
for _ in $(seq "$runs"); do
  rm -rf "$out" && sync
  if line=$("$driver" download "$nginx_url/mem8/index.m3u8" "$out" "$threads" 3 2>"$work/cmd.log"); then
    mem_rss+=("$(sed -n 's/.*peak_rss_mb=\([0-9.]*\).*/\1/p' <<<"$line")")
    mem_wall+=("$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$line")")
  else
    mem_ok=0
    log "8 MB segments: the driver failed: $(tail -n 3 "$work/cmd.log")"
  fi
done
rm -rf "$out"
mem_bytes=$(stat -c %s "$cache/mem8/single.bin")

# Runs the driver's MODE on ADDRESS $runs times; TIMES gets the TIME_KEY figures of the runs
# that worked and COUNT the COUNT_KEY figure of the last one.
driver_runs() {
  local mode=$1 address=$2 time_key=$3 count_key=$4 label=$5
  local -n times=$6 count=$7
  log "$label: $runs runs of the driver's $mode mode"
  times=() count=0
  for _ in $(seq "$runs"); do
    if line=$("$driver" "$mode" "$address" 2>"$work/cmd.log"); then
      times+=("$(sed -n "s/.*$time_key=\([0-9.]*\).*/\1/p" <<<"$line")")
      count=$(sed -n "s/.*$count_key=\([0-9]*\).*/\1/p" <<<"$line")
    else
      log "$label: the driver failed: $(tail -n 3 "$work/cmd.log")"
    fi
  done
}

# Listing: the parse over a 50,000-entry playlist, through the session.
driver_runs list "$nginx_url/list50k/index.m3u8" parse_s rows "50,000 entries" list_s list_rows
# Reading alone: a 100,000-segment playlist fetched and parsed, no rows.
driver_runs resolve "$nginx_url/list100k/index.m3u8" resolve_s segments "100,000 segments" \
  resolve_s resolve_segments
# Naming alone: 100,000 entries of one name, as the byte ranges of one file are.
driver_runs names 100000 names_s names "100,000 names alike" names_s names_count
# A key per segment: 40,000 segments, each with a key of its own.
driver_runs resolve "$nginx_url/keys40k/index.m3u8" resolve_s segments "40,000 keys" \
  keys_s keys_segments
# One pasted line of 40,000 commas.
driver_runs lines 40000 lines_s addresses "40,000 commas" commas_s commas_addresses

# The status bar's tick while 99 threads download the small segments.
tick99=""
if line=$("$driver" download "$delay_url/small/index.m3u8" "$work/t99" 99 2>"$work/cmd.log"); then
  tick99=$(sed -n 's/.*longest_tick_ms=\([0-9.]*\).*/\1/p' <<<"$line")
fi

# Report.
# report <results> <reference tool> <ratio heading> [title]: one table, each time beside the
# reference's of its scenario; rows that time one stage of our road ("stage") get no ratio.
report() {
  python3 - "$1" "$work/bytes.tsv" "$2" "$3" "${4:-}" <<'EOF'
import sys

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
sizes = dict(line.rstrip("\n").split("\t") for line in open(sys.argv[2]))
reference, heading, title = sys.argv[3:6]
# A table after another follows that one's blank line.
print(title or "")
print(f"{'scenario':<24} {'tool':<26} {'median s':>9} {'min-max s':>13} {'MB/s':>8} "
      f"{heading:>8} {'peak MB':>8}")
print("-" * 102)
for scenario in dict.fromkeys(r[0] for r in rows):
    group = [r for r in rows if r[0] == scenario]
    base = next((float(r[2]) for r in group if r[1] == reference and r[2] != "-"), None)
    size = int(sizes[scenario])
    for _, tool, seconds, low, high, peak, status in group:
        if seconds == "-":
            print(f"{scenario:<24} {tool:<26} {status}")
            continue
        s = float(seconds)
        spread = f"{float(low):.3f}-{float(high):.3f}"
        if status == "stage":
            print(f"{scenario:<24} {tool:<26} {s:>9.3f} {spread:>13} {'-':>8} {'-':>8} {'-':>8}")
            continue
        ratio = f"{s / base:.2f}" if base else "-"
        print(f"{scenario:<24} {tool:<26} {s:>9.3f} {spread:>13} {size / 1e6 / s:>8.1f} "
              f"{ratio:>8} {peak:>8}")
    print()
EOF
}
report "$results" "curl, one file (limit)" "x limit"
report "$road" "ffmpeg -c copy" "x ffmpeg" \
  "To the .mp4 (download and merge), each time beside ffmpeg -i <playlist> -c copy out.mp4:"

figure() { awk -F'\t' -v s="$1" -v t="$2" '$1 == s && $2 == t { print $3 }' "$results"; }
verdict() { python3 -c "print('met' if $1 else 'missed')"; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
secs() { python3 -c "print(f'{$1:.3f} s')"; }

ours_small=$(figure "small segments, 20 ms" "vantrel ($threads threads)")
last_small=$(figure "small segments, 20 ms" "  last entry stored")
curl_small=$(figure "small segments, 20 ms" "curl --parallel-max 20")
ours_large=$(figure "large segments, nginx" "vantrel ($threads threads)")
last_large=$(figure "large segments, nginx" "  last entry stored")
limit_large=$(figure "large segments, nginx" "curl, one file (limit)")

echo "Targets (ratios from this run):"
if [[ $ours_small != - && $curl_small != - ]]; then
  r=$(ratio "$ours_small" "$curl_small")
  echo "  600 small segments behind $delay_ms ms, no slower than curl --parallel-max 20:" \
    "$(secs "$ours_small") vs $(secs "$curl_small"), ratio $r: $(verdict "$r <= 1.0")" \
    "(last entry stored: ratio $(ratio "$last_small" "$curl_small"))"
else
  echo "  600 small segments behind $delay_ms ms: missed (a run failed)"
fi
if [[ $ours_large != - && $limit_large != - ]]; then
  r=$(ratio "$ours_large" "$limit_large")
  echo "  60 large segments on nginx, within 1.3x the single-file limit:" \
    "$(secs "$ours_large") vs $(secs "$limit_large"), ratio $r: $(verdict "$r <= 1.3")" \
    "(last entry stored: ratio $(ratio "$last_large" "$limit_large"))"
else
  echo "  60 large segments on nginx: missed (a run failed)"
fi
if [[ $mem_ok == 1 && ${#mem_rss[@]} -gt 0 ]]; then
  m=$(median "${mem_rss[@]}")
  w=$(median "${mem_wall[@]}")
  echo "  peak memory under 100 MB, $threads threads, 8 MB segments" \
    "($((mem_bytes / 1000000)) MB in $(secs "$w")): median $m MB: $(verdict "$m < 100")"
else
  echo "  peak memory with 8 MB segments: missed (a run failed)"
fi
if [[ ${#list_s[@]} -eq $runs && $list_rows -gt 50000 ]]; then
  l=$(median "${list_s[@]}")
  echo "  50,000-entry playlist listed in the window in under 2 s ($list_rows rows):" \
    "median $(secs "$l"): $(verdict "$l < 2")"
else
  echo "  50,000-entry playlist: missed (the parse failed or listed $list_rows rows)"
fi
# A reading target, "<what> in well under 1 s", when every run found what it should.
reading_verdict() {
  local what=$1 found=$2 expected=$3
  shift 3
  if [[ $# -eq $runs && $found -eq $expected ]]; then
    local m
    m=$(median "$@")
    echo "  $what in well under 1 s: median $(secs "$m"): $(verdict "$m < 1")"
  else
    echo "  $what: missed (a run failed or found $found, not $expected)"
  fi
}
reading_verdict "100,000-segment playlist read" "$resolve_segments" 100000 "${resolve_s[@]}"
reading_verdict "40,000 segments with a key each read" "$keys_segments" 40000 "${keys_s[@]}"
reading_verdict "a pasted line of 40,000 commas read" "$commas_addresses" 1 "${commas_s[@]}"
reading_verdict "100,000 entries of one name named" "$names_count" 100000 "${names_s[@]}"
if [[ -n $tick99 ]]; then
  echo "  status bar ticks every second with 99 threads: longest tick ${tick99} ms:" \
    "$(verdict "$tick99 < 1000")"
else
  echo "  status bar with 99 threads: missed (the download failed)"
fi

echo
road_figure() { awk -F'\t' -v s="$1" -v t="$2" '$1 == s && $2 == t { print $3 }' "$road"; }
echo "To the .mp4 (ratios to ffmpeg -c copy from this run):"
for scenario in "small segments, 20 ms" "AES-128, 20 ms" "AES-128's plain twin, 20 ms"; do
  ours=$(road_figure "$scenario" "vantrel ($threads threads)")
  base=$(road_figure "$scenario" "ffmpeg -c copy")
  ytdlp_s=$(road_figure "$scenario" "yt-dlp -N 20")
  gap=$(road_figure "$scenario" "  last stored -> merge")
  if [[ $ours == - || $base == - || -z $ours || -z $base ]]; then
    echo "  $scenario: no figures (a run failed)"
    continue
  fi
  if [[ -z $ytdlp ]]; then
    peer="yt-dlp skipped (not installed)"
  elif [[ $ytdlp_s == - || -z $ytdlp_s ]]; then
    peer="yt-dlp failed"
  else
    peer="yt-dlp $(secs "$ytdlp_s") (ratio $(ratio "$ytdlp_s" "$base"))"
  fi
  [[ $gap == - || -z $gap ]] && gap="no figure" || gap=$(secs "$gap")
  echo "  $scenario: vantrel $(secs "$ours") (ratio $(ratio "$ours" "$base")), ffmpeg" \
    "$(secs "$base"), $peer; last piece stored to merge start: median $gap"
done
aes_road=$(road_figure "AES-128, 20 ms" "vantrel ($threads threads)")
plain_road=$(road_figure "AES-128's plain twin, 20 ms" "vantrel ($threads threads)")
if [[ -n $aes_road && -n $plain_road && $aes_road != - && $plain_road != - ]]; then
  echo "  AES-128 road / plain road: $(ratio "$aes_road" "$plain_road")" \
    "(target <= 1.1): $(verdict "$aes_road / $plain_road <= 1.1")"
fi
if [[ $merge_plain != - && $merge_aes != - ]]; then
  big_bytes=$(du -sb "$cache/big" | cut -f1)
  echo "  merge alone, $((big_bytes / 1000000)) MB: plain $merge_plain s," \
    "AES-128 (decrypted by the workers) $merge_aes s, ratio $(ratio "$merge_aes" "$merge_plain")"
else
  echo "  merge alone, 1 GB: not measured (VANTREL_BENCH_BIG=0 or a run failed)"
fi
