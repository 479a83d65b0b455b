#!/usr/bin/env bash
# Builds the engine's tests with ThreadSanitizer (or, with "address", AddressSanitizer
# and UndefinedBehaviorSanitizer) into build-<kind>/ and runs the engine tests that
# need no sound server. Not part of the default test run: it takes a few minutes.
set -euo pipefail
kind="${1:-thread}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build-$kind"
case "$kind" in
  thread) flags="-fsanitize=thread -g -O1" ;;
  address) flags="-fsanitize=address,undefined -fno-omit-frame-pointer -g -O1" ;;
  *) echo "usage: $0 [thread|address]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
cmake --build "$build" --parallel "$(nproc)" --target audio_parsers_test audio_stream_test
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/audio/tsan.supp"
export KESTRUNE_TEST_NET_TIMEOUT_MS="${KESTRUNE_TEST_NET_TIMEOUT_MS:-3000}"
"$build/audio_parsers_test"
"$build/audio_stream_test"
