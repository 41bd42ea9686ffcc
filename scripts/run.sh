#!/usr/bin/env bash
# Sets up the machine, builds the program (without its tests) and starts it with the words
# given. With --demo, it first serves a local demo stream and puts its address into the
# window (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--demo" ]; then
  shift
  exec bash scripts/demo.sh "$@"
fi
program=$(bash scripts/build_program.sh)
echo "Starting…" >&2
exec "$program" "$@"
