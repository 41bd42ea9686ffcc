#!/usr/bin/env bash
# Makes the demo stream into the folder given: 20 seconds of video and audio as HLS, two
# variants under a master playlist, AES-128 encrypted with a key named by a relative URI.
set -euo pipefail
out=${1:?usage: make_demo_stream.sh FOLDER}
mkdir -p "$out"
cd "$out"
# A fixed key: the demo only needs a stream that cannot play without its key.
printf '0123456789abcdef' > key.key
printf '../key.key\n%s/key.key\n000102030405060708090a0b0c0d0e0f\n' "$PWD" > key.info
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "testsrc2=size=640x360:rate=25" \
  -f lavfi -i "sine=frequency=330:sample_rate=44100:beep_factor=4" \
  -t 20 \
  -map 0:v -map 1:a -map 0:v -map 1:a \
  -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p \
  -filter:v:0 scale=320:180 -b:v:0 300k -b:v:1 900k \
  -c:a aac -b:a 96k \
  -f hls -hls_time 4 -hls_list_size 0 -hls_playlist_type vod \
  -hls_key_info_file key.info \
  -var_stream_map "v:0,a:0 v:1,a:1" -master_pl_name master.m3u8 \
  -hls_segment_filename "v%v/seg-%d.ts" "v%v/index.m3u8"
rm -f key.info
