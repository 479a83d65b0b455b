#!/usr/bin/env bash
# Builds the Debian packages kestrune_<version>_<arch>.deb and
# kestrune-server_<version>_<arch>.deb into build/ (KESTRUNE_BUILD_DIR moves it):
# installs what is missing, builds the program, its data and the server, and packs them
# with CPack (Depends from dpkg-shlibdeps). Install afterwards with
#   apt install ./build/kestrune_<version>_<arch>.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRUNE_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$@"
cpack --config "$build/CPackConfig.cmake" -B "$build"
# CPack's working tree is not needed once the packages are written.
rm -rf "$build/_CPack_Packages"
ls -l "$build"/*.deb
