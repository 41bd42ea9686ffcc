#!/usr/bin/env bash
# Tries the program on a local stream: sets up and builds like run.sh, makes a 20-second demo
# stream once, serves it on 127.0.0.1, writes its address and a download folder into the
# settings the program reads, starts the program, and stops the server when the program ends.
#   VANTREL_DEMO_PROGRAM  the command to start instead of the program (for tests)
#   VANTREL_DEMO_FOLDER   the download folder (default: the user's videos folder)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

if [ -z "${VANTREL_DEMO_PROGRAM:-}" ]; then
  program=$(bash scripts/build_program.sh)
else
  program=$VANTREL_DEMO_PROGRAM
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/vantrel-demo
if [ ! -f "$cache/stream/master.m3u8" ]; then
  echo "Making the demo stream in $cache/stream…" >&2
  rm -rf "$cache/stream.new"
  bash scripts/make_demo_stream.sh "$cache/stream.new"
  rm -rf "$cache/stream"
  mv "$cache/stream.new" "$cache/stream"
fi

# The test server: it prints "READY <port> <control port>" and ends when its input closes.
coproc SERVER { exec python3 "$top/tests/support/http_server.py" --root "$cache/stream"; }
server_pid=$SERVER_PID
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
read -r ready port _ <&"${SERVER[0]}"
[ "$ready" = READY ] || { echo "the demo server did not start" >&2; exit 1; }
address="http://127.0.0.1:$port/master.m3u8"

folder=${VANTREL_DEMO_FOLDER:-$(xdg-user-dir VIDEOS 2>/dev/null || true)}
if [ -z "$folder" ] || [ "$folder" = "$HOME" ]; then
  folder=$HOME/Videos
fi
mkdir -p "$folder"

# The settings file the program reads: beside it when that folder is writable, else in the
# user's configuration folder.
program_dir=$(dirname "$(command -v "$program" || echo "$program")")
if [ -w "$program_dir" ]; then
  settings=$program_dir/config.ini
else
  settings=${XDG_CONFIG_HOME:-$HOME/.config}/vantrel/config.ini
fi
python3 "$top/scripts/ini_set.py" "$settings" \
  "编辑框" "编辑框_网址" "$address" \
  "编辑框" "编辑框_目录" "$folder"

echo "Demo stream: $address"
echo "Download folder: $folder"
echo "Press 添加, then 开始; when the log says 文件全部下载完成, press 合并视频."
echo "Starting…" >&2
"$program"
