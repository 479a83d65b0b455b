#!/usr/bin/env bash
# Installs what is missing, builds and starts the player.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" --program
exec "${KESTRUNE_BUILD_DIR:-$root/build}/kestrune" "$@"
