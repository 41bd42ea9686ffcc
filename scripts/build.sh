#!/usr/bin/env bash
# Configures and builds one variant: build.sh [normal|address|thread]. Prints the build folder.
# Warnings fail this build (CI and scripts/test.sh build through here).
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-normal}
case "$variant" in
  normal) dir=build; sanitize="" ;;
  address) dir=build-asan; sanitize=address ;;
  thread) dir=build-tsan; sanitize=thread ;;
  *) echo "unknown build variant: $variant" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja -DVANTREL_SANITIZE="$sanitize" -DVANTREL_WARNINGS_AS_ERRORS=ON \
  >/dev/null
cmake --build "$dir" >&2
echo "$dir"
