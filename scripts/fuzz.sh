#!/usr/bin/env bash
# Fuzzes the parsers of outside input with libFuzzer under ASan+UBSan:
#   bash scripts/fuzz.sh [seconds-per-target] [target ...]    (default 60 s, every target)
# Builds the targets with clang-14 into build-fuzz/ (KESTRUNE_FUZZ_DIR moves it) and runs
# each over its committed seeds in fuzz/corpus/<target>/. Inputs that reach new code are
# kept in build-fuzz/corpus/<target>/ (not committed); a crash, sanitizer report or broken
# property leaves its input in build-fuzz/findings/<target>/ and the script fails.
# Replay one input: build-fuzz/fuzz_<target> FILE. Not part of the test command.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="${KESTRUNE_FUZZ_DIR:-$root/build-fuzz}"

bash "$root/scripts/install-deps.sh" "$root/scripts/debian-packages-fuzz.txt"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRUNE_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target fuzzers

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1"
failed=0
printf '%-16s %10s %12s %8s  %s\n' target exec/s executions corpus result
for t in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/$t"
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/logs/$t.log"
  mkdir -p "$seeds" "$corpus" "$findings" "$(dirname "$log")"
  dict=()
  [[ -f "$root/fuzz/dict/$t.dict" ]] && dict=("-dict=$root/fuzz/dict/$t.dict")
  rc=0
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${dict[@]}" "$corpus" "$seeds" >"$log" 2>&1 || rc=$?
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n1; }
  found="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n1)"
  if ((rc != 0)) || [[ -n "$found" ]]; then
    failed=1
    result="FOUND ${found:-something (exit $rc)}; log: $log"
  else
    result="nothing found"
  fi
  printf '%-16s %10s %12s %8s  %s\n' "$t" "$(stat average_exec_per_sec)" \
    "$(stat number_of_executed_units)" "$(find "$corpus" -type f | wc -l)" "$result"
done
exit "$failed"
