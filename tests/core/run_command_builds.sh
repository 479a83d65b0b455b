#!/usr/bin/env bash
# The run command builds the program and its data, and nothing of the tests or the
# benchmarks: what its targets need must not reach into tests/ or bench/.
set -euo pipefail
build="$1"
root="$2"
grep -q 'scripts/build.sh" --program' "$root/scripts/run.sh" || {
  echo "scripts/run.sh does not build with --program" >&2
  exit 1
}
read -r -a targets < <(sed -n 's/^ *targets=(--target \(.*\))$/\1/p' "$root/scripts/build.sh")
[[ ${#targets[@]} -gt 0 ]] || { echo "no program targets in scripts/build.sh" >&2; exit 1; }
commands="$(ninja -C "$build" -t commands "${targets[@]}")"
grep -q -- '-o kestrune ' <<<"$commands" || { echo "the program is not among them" >&2; exit 1; }
grep -q 'listdefault.ksl' <<<"$commands" || { echo "the catalogue is not among them" >&2; exit 1; }
if grep -E '(tests|bench)/' <<<"$commands" | head -n 3 | grep .; then
  echo "the run command would build tests or benchmarks" >&2
  exit 1
fi
echo "run command targets: ${targets[*]} ($(wc -l <<<"$commands") build steps)"
