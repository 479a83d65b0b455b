#!/usr/bin/env bash
# Configures and builds Kestrune into build/ (Release with debug info).
#   bash scripts/build.sh [cmake options]             everything the options switch on
#   bash scripts/build.sh --program [cmake options]   only the program and its data
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRUNE_BUILD_DIR:-$root/build}"
targets=()
if [[ "${1:-}" == "--program" ]]; then
  shift
  targets=(--target kestrune catalogue)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${KESTRUNE_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
