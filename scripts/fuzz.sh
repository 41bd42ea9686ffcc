#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings not fatal) into build-fuzz and runs them:
#   fuzz.sh [target|all] [seconds]     (default: all, 60 seconds per target)
# Targets: playlist url naming merge ini encoding curl_command queue_file. Each first runs its
# kept inputs once (its seeds and regression inputs; the playlist-reading targets also
# tests/fuzz/seeds/playlist and the real playlists of tests/data/playlists/real), then fuzzes
# for the given time, going on past a failure to find more. Failing inputs go to
# build-fuzz/artifacts/<target>/, new interesting inputs to build-fuzz/corpus/<target>/ (kept
# between runs), the output to build-fuzz/logs/<target>.log. Fails when an input broke an
# invariant or crashed.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(playlist url naming merge ini encoding curl_command queue_file)
target=${1:-all}
seconds=${2:-60}
build=${VANTREL_FUZZ_BUILD:-build-fuzz}

if [ "$target" = all ]; then
  targets=("${all_targets[@]}")
elif [[ " ${all_targets[*]} " == *" $target "* ]]; then
  targets=("$target")
else
  echo "unknown fuzz target: $target (one of: all ${all_targets[*]})" >&2
  exit 2
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "seconds must be a positive whole number: $seconds" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null; then
  echo "clang++ is needed (scripts/setup.sh installs it)" >&2
  exit 2
fi

sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_FUZZ=ON -DVANTREL_WARNINGS_AS_ERRORS=OFF -DVANTREL_SANITIZE= \
  -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  >/dev/null
cmake --build "$build" --target "${targets[@]/#/vantrel_fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
# The ini target's files; a run that fails leaves its folder there, not in /tmp.
export TMPDIR="$PWD/$build/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

# Longest input a target is given while fuzzing: a playlist up to 64 KiB, an INI value past
# its 10239-byte limit, a few KiB elsewhere.
max_len() {
  case "$1" in
    playlist | merge) echo 65536 ;;
    ini) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

# The first line that says why an input failed: the broken invariant or the sanitizer's report.
reason() {
  "$1" "${@:3}" "$2" 2>&1 >/dev/null | grep -m1 -E 'invariant failed|ERROR: (Address|Undefined|Leak)Sanitizer|runtime error|ERROR: libFuzzer' |
    sed -E 's/^==[0-9]+==//; s/ \(.*tests\/fuzz\// (/' || true
}

# The real playlists, without the notes beside them.
rm -rf "$build/real-playlists"
mkdir -p "$build/real-playlists"
cp tests/data/playlists/real/*.m3u8 "$build/real-playlists/"

status=0
summary=()
for t in "${targets[@]}"; do
  binary="$build/tests/fuzz/vantrel_fuzz_$t"
  artifacts="$build/artifacts/$t"
  corpus="$build/corpus/$t"
  log="$build/logs/$t.log"
  mkdir -p "$artifacts" "$corpus" "$(dirname "$log")"
  kept=(tests/fuzz/seeds/"$t" tests/fuzz/regressions/"$t")
  options=(-max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048)
  case "$t" in
    playlist | merge)
      [ "$t" = merge ] && kept+=(tests/fuzz/seeds/playlist)
      kept+=("$build/real-playlists")
      options+=(-dict=tests/fuzz/hls.dict)
      ;;
    url) options+=(-dict=tests/fuzz/url.dict) ;;
  esac
  existing=()
  for folder in "${kept[@]}"; do
    [ -d "$folder" ] && existing+=("$folder")
  done
  echo "== fuzz $t: the kept inputs, then $seconds s of fuzzing" >&2

  # The kept inputs in one run; when one fails, each again alone to name every failing one.
  mapfile -d '' inputs < <(find "${existing[@]}" -maxdepth 1 -type f -print0 | sort -z)
  failed_kept=()
  if ! "$binary" "${options[@]}" "${inputs[@]}" >"$log" 2>&1; then
    for input in "${inputs[@]}"; do
      if ! "$binary" "${options[@]}" "$input" >/dev/null 2>&1; then
        failed_kept+=("$input  <- $(reason "$binary" "$input" "${options[@]}")")
      fi
    done
  fi

  # Fuzzing in a child process that is started again after a failure, so that one fault does
  # not hide the next; every failing input is kept as an artifact.
  stamp=$(mktemp)
  "$binary" "${options[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "$corpus" "${existing[@]}" >>"$log" 2>&1 && rc=0 || rc=$?
  mapfile -t written < <(find "$artifacts" -type f -newer "$stamp" | sort)
  rm -f "$stamp"
  if [ "$rc" -ne 0 ] && [ ${#written[@]} -eq 0 ]; then
    failed_kept+=("(the fuzzer stopped with status $rc and no failing input: see $log)")
  fi
  # Not counted again: the artifact of a kept input (named by its SHA-1).
  known=$(for input in "${inputs[@]}"; do sha1sum "$input"; done | cut -d' ' -f1 | sed 's/^/-/')
  found=()
  for artifact in "${written[@]}"; do
    grep -q -F -e "-${artifact##*-}" <<<"$known" || found+=("$artifact")
  done

  [ ${#failed_kept[@]} -eq 0 ] && [ ${#found[@]} -eq 0 ] || status=1
  summary+=("$(printf '%-9s failing kept inputs: %d, failing inputs found: %d' "$t" "${#failed_kept[@]}" "${#found[@]}")")
  for line in "${failed_kept[@]}"; do
    summary+=("    kept: $line")
  done
  # The inputs found, counted by what they broke.
  if [ ${#found[@]} -gt 0 ]; then
    while IFS= read -r line; do
      summary+=("    found: $line")
    done < <(for input in "${found[@]}"; do
      echo "$(reason "$binary" "$input" "${options[@]}")  e.g. $input"
    done | sort | awk -F'  e.g. ' '{count[$1]++; if (!($1 in example)) example[$1]=$2}
      END {for (r in count) printf "%d x %s  (e.g. %s)\n", count[r], r, example[r]}')
  fi
done

echo "== fuzz summary (failing inputs in $build/artifacts/<target>/, output in $build/logs/)" >&2
printf '%s\n' "${summary[@]}" >&2
exit $status
