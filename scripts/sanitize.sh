#!/usr/bin/env bash
# Builds and runs the tests under a sanitizer, in a build folder of its own:
#   bash scripts/sanitize.sh asan   # AddressSanitizer + UndefinedBehaviorSanitizer
#   bash scripts/sanitize.sh tsan   # ThreadSanitizer (the threaded parts: audio, playback)
# Not part of the test command; run it by hand after work on threads or parsers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-asan}"
case "$mode" in
  asan) flags="-fsanitize=address,undefined -fno-omit-frame-pointer"; labels="" ;;
  tsan) flags="-fsanitize=thread"; labels="audio|playback" ;;
  *) echo "usage: $0 asan|tsan" >&2; exit 2 ;;
esac
export KESTRUNE_BUILD_DIR="$root/build-$mode"
export KESTRUNE_BUILD_TYPE=Debug
bash "$root/scripts/install-deps.sh" "$root/scripts/debian-packages-test.txt"
bash "$root/scripts/build.sh" -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags"
# The test command's services (sound server, X server) with this build folder.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
export KESTRUNE_TEST_NET_TIMEOUT_MS="${KESTRUNE_TEST_NET_TIMEOUT_MS:-3000}" # slower under the sanitizer
if [[ -n "$labels" ]]; then
  KESTRUNE_CTEST_ARGS="-L $labels" bash "$root/scripts/test.sh" --no-build
else
  bash "$root/scripts/test.sh" --no-build
fi
