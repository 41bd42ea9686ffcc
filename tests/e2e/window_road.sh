#!/usr/bin/env bash
# Drives the real program in a real X server (Xvfb) as a user would, with xdotool.
#   window_road.sh typed PROGRAM   a fresh config.ini beside a copy of the program; the
#       address is typed into the window, "添加" then "开始" are clicked; the .mp4 must come
#       out and stay listed in the queue as done with its path; the window is then made
#       larger; after closing, config.ini must hold the typed address and the window's size.
#   window_road.sh demo PROGRAM    scripts/demo.sh starts the program on its demo stream
#       with a new settings file; "添加", "开始" and then "合并视频" are clicked, nothing else
#       set; the .mp4 must come out, and nothing may be left running once the program ends.
#   window_road.sh queue PROGRAM   three addresses in the clipboard (two good streams, named
#       "one" and "two", and a dead one) go into the queue through the queue list's menu
#       ("添加"), then "全部开始" runs them: one.mp4 and two.mp4 must come out and queue.txt
#       must end as done, done, failed. Started again, the program must still hold that queue:
#       a fourth address added and run leaves the first three as they were, untouched.
#   window_road.sh curl PROGRAM    a stream that answers 403 without the page's Referer and
#       the session cookie; a browser's "Copy as cURL" of it is pasted into the address box
#       and "添加" clicked with "自动下载" on: the .mp4 must come out, the box must show the
#       plain address, and neither the log nor config.ini may hold the cookie.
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
  [merge]="497 71"      # 按钮_合并 456,57,80,24 in 分组框3
  [start]="118 483"     # 按钮_下载 93,318,48,25 in 高级选择夹2
  [startall]="44 483"   # 按钮_全部开始 3,318,80,25 in 高级选择夹2
  [queue]="153 320"     # 超级列表框_队列 2,24,301,286 in 高级选择夹2 (below its rows)
)
window=""
# The window is looked up again before each click: a slow (sanitizer) build may still replace
# its native window while starting.
click() {
  read -r x y <<< "${at[$1]}"
  wait_for 20 find_window || fail "the window went away"
  xdotool mousemove --window "$window" "$x" "$y" click "${2:-1}" 2>/dev/null || fail "cannot click $1"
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
# preselected variant, the best (here also the last).
find_choice() { choice=$(xdotool search --onlyvisible --name '^选择视频流$' 2>/dev/null | head -n 1); [ -n "$choice" ]; }
accept_choice() {
  wait_for 20 find_choice || fail "no variant dialog"
  sleep 0.5
  # The modal dialog has the keyboard focus; XTEST keys reach it without naming a window.
  xdotool key Return
}
# A popup of the program (the queue list's menu): a visible window of its class that is not
# the main window.
find_menu() { xdotool search --onlyvisible --class '^vantrel$' 2>/dev/null | grep -qvx "$window"; }
# Puts the text into the X clipboard; xclip owns it, in the foreground, until another owner
# takes it or the test ends.
offer_clipboard() {
  printf '%s' "$1" > "$work/clipboard.txt"
  xclip -quiet -selection clipboard -i "$work/clipboard.txt" > /dev/null 2>&1 &
  pids+=($!)
  wait_for 10 bash -c '[ "$(xclip -o -selection clipboard 2>/dev/null)" = "$(cat "$0")" ]' \
    "$work/clipboard.txt" || fail "the clipboard was not taken"
}
# "添加" in the queue list's menu: its first item, picked with the keyboard the menu grabbed.
add_from_clipboard() {
  click queue 3
  wait_for 20 find_menu || fail "no menu on the queue list"
  sleep 0.5
  xdotool key Down Return
}
# queue.txt as UTF-8 lines without the CR.
queue_lines() { iconv -f GB18030 -t UTF-8 "$work/queue.txt" 2>/dev/null | tr -d '\r'; }
queue_states() { queue_lines | tail -n +2 | cut -f1 | tr '\n' ' '; }
queue_is() { [ "$(queue_states)" = "$1" ]; }
# Seconds of a media file or stream, as ffprobe reads them.
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null; }
# The merge's output for a task, once ffmpeg has written all of it: its duration within a
# second of the source's.
merged() {
  local seconds
  seconds=$(duration "$downloads/$1.mp4") || return 1
  awk -v a="$seconds" -v b="$2" 'BEGIN { d = a - b; exit !(a != "" && d < 1 && d > -1) }'
}
# A queue entry's field (1 state, 2 name, 3 address, ..., 7 merge, 10 result), entry n from 1.
entry_field() { queue_lines | sed -n "$(($1 + 1))p" | cut -f"$2"; }
fetched() { curl -s "http://127.0.0.1:$control_port/count?path=$1" | grep -qv '^0$'; }

# A copy of the program with a config.ini beside it: "合并视频" and the check boxes named in
# the arguments checked, the download folder set.
program_with_settings() {
  local boxes='' box
  for box in 选择框_合并视频 "$@"; do boxes+="$box=真\r\n"; done
  cp "$program" "$work/vantrel"
  printf "[选择框]\r\n${boxes}[编辑框]\r\n编辑框_目录=%s\r\n" "$downloads" |
    iconv -f UTF-8 -t GB18030 > "$work/config.ini"
}
# The test server over the folder $1 (further arguments are the server's), its ports read.
serve() {
  local root=$1
  shift
  coproc SERVER { exec python3 "$top/tests/support/http_server.py" --root "$root" "$@"; }
  pids+=($SERVER_PID)
  read -r _ port control_port <&"${SERVER[0]}"
}
# The copy started, its window found.
start_program() {
  "$work/vantrel" > "$work/program.log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
  wait_for 20 find_window || fail "no window"
}

downloads="$work/downloads"
mkdir -p "$downloads"
case "$mode" in
  typed)
    program_with_settings 选择框_自动命名
    bash "$top/scripts/make_demo_stream.sh" "$work/stream"
    serve "$work/stream"
    address="http://127.0.0.1:$port/master.m3u8"
    start_program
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
    # The result stays in view: the task is listed as done, with its video's path.
    wait_for 20 queue_is "done " || fail "the finished task is not listed; queue: $(queue_lines)"
    video=$(ls "$downloads"/*.mp4 | head -n 1)
    [ "$(entry_field 1 10)" = "$video" ] || fail "the listed task lacks its video: $(queue_lines)"
    [ "$(entry_field 1 3)" = "$address" ] || fail "the listed task's address: $(queue_lines)"
    xdotool windowsize "$window" 845 664
    wait_for 10 bash -c "xdotool getwindowgeometry '$window' | grep -q 'Geometry: 845x664'" ||
      fail "the window did not grow: $(xdotool getwindowgeometry "$window")"
    sleep 0.5
    kill -TERM "$program_pid"
    wait "$program_pid" || fail "the program did not end cleanly"
    iconv -f GB18030 -t UTF-8 "$work/config.ini" | grep -q "编辑框_网址=$address" ||
      fail "config.ini lacks the typed address"
    iconv -f GB18030 -t UTF-8 "$work/config.ini" | tr -d '\r' | grep -qx "size=845x664" ||
      fail "config.ini lacks the window's size: $(iconv -f GB18030 -t UTF-8 "$work/config.ini")"
    ;;
  curl)
    program_with_settings 选择框_自动命名 选择框_自动下载
    bash "$top/scripts/make_demo_stream.sh" "$work/stream"
    serve "$work/stream" --require "Referer: https://site.example/watch" \
      --require "Cookie: sid=s3cret"
    address="http://127.0.0.1:$port/master.m3u8"
    # As Chrome's "Copy as cURL (bash)" writes it.
    offer_clipboard "curl '$address' \\
  -H 'accept: */*' \\
  -b 'sid=s3cret; theme=dark' \\
  -H 'referer: https://site.example/watch' \\
  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/131.0' \\
  --compressed"
    start_program
    sleep 1
    click address
    xdotool key --window "$window" ctrl+a ctrl+v
    sleep 0.5
    click add
    wait_for 90 video_done || fail "no video; $(ls -R "$downloads")"
    kill -TERM "$program_pid"
    wait "$program_pid" || fail "the program did not end cleanly"
    iconv -f GB18030 -t UTF-8 "$work/config.ini" | tr -d '\r' | grep -qx "编辑框_网址=$address" ||
      fail "the address box did not keep the plain address: $(iconv -f GB18030 -t UTF-8 "$work/config.ini")"
    ! grep -rq s3cret "$work/config.ini" "$work/program.log" || fail "the cookie was written down"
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
  queue)
    program_with_settings
    # Two streams of different lengths: the demo's (a master playlist, encrypted) and a plain
    # media playlist of 8 seconds.
    bash "$top/scripts/make_demo_stream.sh" "$work/streams/a"
    mkdir -p "$work/streams/b"
    ffmpeg -nostdin -loglevel error -y \
      -f lavfi -i "testsrc2=size=320x180:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
      -t 8 -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -b:a 64k \
      -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod \
      -hls_segment_filename "$work/streams/b/seg-%d.ts" "$work/streams/b/index.m3u8"
    serve "$work/streams"
    one="http://127.0.0.1:$port/a/master.m3u8"
    two="http://127.0.0.1:$port/b/index.m3u8"
    dead="http://127.0.0.1:$port/missing/index.m3u8"
    one_seconds=$(duration "$one")
    two_seconds=$(duration "$two")
    [ -n "$one_seconds" ] && [ -n "$two_seconds" ] || fail "the sources do not play"
    start_program
    sleep 1
    offer_clipboard "$(printf 'one\t%s\ntwo,%s\nthree\t%s\n' "$one" "$two" "$dead")"
    add_from_clipboard
    wait_for 20 queue_is "waiting waiting waiting " ||
      fail "the clipboard's addresses were not queued; queue: $(queue_lines)"
    click startall
    wait_for 120 merged one "$one_seconds" || fail "no one.mp4; $(ls -lR "$downloads")"
    wait_for 60 merged two "$two_seconds" || fail "no two.mp4; $(ls -lR "$downloads")"
    wait_for 60 queue_is "done done failed " || fail "the queue did not end; $(queue_lines)"
    kill -TERM "$program_pid"
    wait "$program_pid" || fail "the program did not end cleanly"
    [ "$(queue_lines | head -n 1)" = "VantrelQueue 1" ] || fail "queue.txt lacks its first line"
    [ "$(queue_lines | wc -l)" -eq 4 ] || fail "queue.txt does not hold three tasks: $(queue_lines)"
    queue_is "done done failed " || fail "queue.txt states: $(queue_states)"
    expected=(one "$one" "$downloads/one.mp4" two "$two" "$downloads/two.mp4" three "$dead")
    for n in 1 2 3; do
      [ "$(entry_field "$n" 2)" = "${expected[$(((n - 1) * 3))]}" ] || fail "task $n's name: $(queue_lines)"
      [ "$(entry_field "$n" 3)" = "${expected[$(((n - 1) * 3 + 1))]}" ] || fail "task $n's address"
      [ "$(entry_field "$n" 7)" = 1 ] || fail "task $n does not merge: $(queue_lines)"
    done
    [ "$(entry_field 1 10)" = "$downloads/one.mp4" ] || fail "one's result: $(entry_field 1 10)"
    [ "$(entry_field 2 10)" = "$downloads/two.mp4" ] || fail "two's result: $(entry_field 2 10)"
    [ -n "$(entry_field 3 10)" ] || fail "the failed task has no reason: $(queue_lines)"
    kept=$(queue_lines | sed -n 2,4p)
    # Started again: the queue read back must stay, and its finished tasks must not run again.
    curl -s -X POST "http://127.0.0.1:$control_port/reset" > /dev/null
    "$work/vantrel" > "$work/program.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
    wait_for 20 find_window || fail "no window the second time"
    sleep 1
    offer_clipboard "$(printf 'four\t%s\n' "$two")"
    add_from_clipboard
    wait_for 20 queue_is "done done failed waiting " ||
      fail "the queue read back was not kept; queue: $(queue_lines)"
    click startall
    wait_for 60 merged four "$two_seconds" || fail "no four.mp4; $(ls -lR "$downloads")"
    wait_for 30 queue_is "done done failed done " || fail "the queue did not end; $(queue_lines)"
    kill -TERM "$program_pid"
    wait "$program_pid" || fail "the program did not end cleanly the second time"
    [ "$(queue_lines | sed -n 2,4p)" = "$kept" ] || fail "the first three tasks changed: $(queue_lines)"
    [ "$(entry_field 4 2)" = four ] && [ "$(entry_field 4 10)" = "$downloads/four.mp4" ] ||
      fail "the fourth task: $(queue_lines)"
    fetched /b/index.m3u8 || fail "the server's counts do not answer"
    for path in /a/master.m3u8 /missing/index.m3u8; do
      [ "$(curl -sf "http://127.0.0.1:$control_port/count?path=$path")" = 0 ] ||
        fail "a finished task ran again: $path was fetched"
    done
    ;;
  *) fail "unknown mode $mode" ;;
esac
for video in "$downloads"/*.mp4; do
  ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$video" | sort | tr '\n' ' ' |
    grep -q '^audio video $' || fail "$video lacks a stream"
done
echo "PASS: $mode"
