#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it. With --demo, it first serves a local
# demo stream and puts its address into the window (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--demo" ]; then
  shift
  exec bash scripts/demo.sh "$@"
fi
bash scripts/setup.sh
dir=$(bash scripts/build.sh normal)
exec "$dir/src/app/vantrel" "$@"
