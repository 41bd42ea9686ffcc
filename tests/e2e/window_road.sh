#!/usr/bin/env bash
# Drives the real program in a real X server (Xvfb) as a user would, with xdotool.
#   window_road.sh typed PROGRAM   a fresh config.ini beside a copy of the program; the
#       address is typed into the window, "添加" then "开始" are clicked; the .mp4 must come
#       out; after closing, config.ini must hold the typed address.
#   window_road.sh demo PROGRAM    scripts/demo.sh starts the program on its demo stream;
#       "自动命名", "添加", "开始" and then "合并视频" are clicked; the .mp4 must come out,
#       and nothing may be left running once the program ends.
set -euo pipefail
mode=$1
program=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/vantrel-e2e-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in "$work/program.log" "$work/demo.log"; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 60 "$log" >&2; }
  done
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 5))); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  return 1
}

# A display of our own; Xvfb names the free one it took.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 display_number <&"$display_fd" || fail "Xvfb did not start"
export DISPLAY=":$display_number"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# Click positions inside the window's client area: each control's centre, its container's
# offset added (分组框3 at 1,2; 高级选择夹2 at 1,153), as the control table places them.
declare -A at=(
  [address]="279 30"    # 编辑框_网址 71,16,415,24 in 分组框3
  [add]="514 30"        # 按钮_解析 491,16,45,24 in 分组框3
  [autoname]="260 94"   # 选择框_自动命名 252,80,69,24 in 分组框3 (its box at the left)
  [merge]="497 71"      # 按钮_合并 456,57,80,24 in 分组框3
  [start]="118 483"     # 按钮_下载 93,318,48,25 in 高级选择夹2
)
window=""
# The window is looked up again before each click: a slow (sanitizer) build may still replace
# its native window while starting.
click() {
  read -r x y <<< "${at[$1]}"
  wait_for 20 find_window || fail "the window went away"
  xdotool mousemove --window "$window" "$x" "$y" click 1 2>/dev/null || fail "cannot click $1"
  sleep 0.3
}
find_window() { window=$(xdotool search --onlyvisible --name '^Vantrel--' 2>/dev/null | head -n 1); [ -n "$window" ]; }
# The merge's output in the download folder, once ffmpeg has written all of it.
video_done() {
  local video
  video=$(ls "$downloads"/*.mp4 2>/dev/null | head -n 1)
  [ -n "$video" ] || return 1
  [ "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$video" 2>/dev/null | cut -d. -f1)" -ge 19 ] 2>/dev/null
}
# The variant dialog a master playlist brings up while "自动下载" is off: Return keeps the
# preselected (last) variant.
find_choice() { choice=$(xdotool search --onlyvisible --name '^选择视频流$' 2>/dev/null | head -n 1); [ -n "$choice" ]; }
accept_choice() {
  wait_for 20 find_choice || fail "no variant dialog"
  sleep 0.5
  # The modal dialog has the keyboard focus; XTEST keys reach it without naming a window.
  xdotool key Return
}
fetched() { curl -s "http://127.0.0.1:$control_port/count?path=$1" | grep -qv '^0$'; }

downloads="$work/downloads"
mkdir -p "$downloads"
case "$mode" in
  typed)
    cp "$program" "$work/vantrel"
    printf '[选择框]\r\n选择框_合并视频=真\r\n选择框_自动命名=真\r\n[编辑框]\r\n编辑框_目录=%s\r\n' "$downloads" |
      iconv -f UTF-8 -t GB18030 > "$work/config.ini"
    bash "$top/scripts/make_demo_stream.sh" "$work/stream"
    coproc SERVER { exec python3 "$top/tests/support/http_server.py" --root "$work/stream"; }
    pids+=($SERVER_PID)
    read -r _ port control_port <&"${SERVER[0]}"
    address="http://127.0.0.1:$port/master.m3u8"
    "$work/vantrel" > "$work/program.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
    wait_for 20 find_window || fail "no window"
    sleep 1
    click address
    xdotool key --window "$window" ctrl+a
    xdotool type --window "$window" --delay 2 "$address"
    click add
    accept_choice
    wait_for 20 fetched /v1/index.m3u8 || fail "the playlist was not read"
    sleep 1
    click start
    wait_for 60 video_done || fail "no video; $(ls -R "$downloads")"
    kill -TERM "$program_pid"
    wait "$program_pid" || fail "the program did not end cleanly"
    iconv -f GB18030 -t UTF-8 "$work/config.ini" | grep -q "编辑框_网址=$address" ||
      fail "config.ini lacks the typed address"
    ;;
  demo)
    # A copy, so the settings beside it start fresh.
    cp "$program" "$work/vantrel"
    VANTREL_DEMO_PROGRAM="$work/vantrel" VANTREL_DEMO_FOLDER="$downloads" \
      bash "$top/scripts/demo.sh" > "$work/demo.log" 2>&1 &
    demo_pid=$!
    pids+=($demo_pid)
    wait_for 60 find_window || fail "no window"
    sleep 1
    address=$(grep -o 'http://127.0.0.1:[0-9]*/master.m3u8' "$work/demo.log")
    click autoname
    click add
    accept_choice
    sleep 3
    click start
    wait_for 30 bash -c "ls '$downloads'/*/seg-4.ts > /dev/null 2>&1" || fail "no download"
    sleep 3
    click merge
    wait_for 60 video_done || fail "no video; $(cat "$work/demo.log")"
    kill -TERM "$(xdotool getwindowpid "$window")"
    wait "$demo_pid" || fail "the demo did not end cleanly"
    ! curl -s -o /dev/null "$address" || fail "the demo server is still running"
    ;;
  *) fail "unknown mode $mode" ;;
esac
ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$downloads"/*.mp4 | sort | tr '\n' ' ' |
  grep -q '^audio video $' || fail "the video lacks a stream"
echo "PASS: $mode"
