#!/usr/bin/env bash
# Sets up the machine and builds the program alone (no tests) into build-run, saying on
# standard error what it does. Prints the program's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
dir=build-run
if [ -f "$dir/build.ninja" ]; then
  echo "Building Vantrel…" >&2
else
  echo "Building Vantrel (first time: a few minutes)…" >&2
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$dir" --target vantrel >&2
echo "$PWD/$dir/src/app/vantrel"
