#!/usr/bin/env bash
# Configures and builds one variant: build.sh [normal|address|thread]. Prints the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-normal}
case "$variant" in
  normal) dir=build; sanitize="" ;;
  address) dir=build-asan; sanitize=address ;;
  thread) dir=build-tsan; sanitize=thread ;;
  *) echo "unknown build variant: $variant" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja -DVANTREL_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir" >&2
echo "$dir"
