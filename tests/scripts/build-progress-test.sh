#!/usr/bin/env bash
# scripts/build-progress.sh on a made-up build output: the step count first, then the progress at every tenth, the
# whole output kept in the log, and a failed build still failing through the pipe.
# Usage: build-progress-test.sh <path of build-progress.sh>
set -uo pipefail
progress="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

output() {
  # The build system's check and regeneration first, as ninja shows them, then the build's own steps.
  echo "[0/2] Re-checking globbed directories..."
  echo "[1/2] Re-running CMake..."
  echo "-- Configuring done"
  for i in $(seq 1 40); do echo "[$i/40] Building CXX object step$i.o"; done
  echo "warning: something said by the compiler"
}
shown="$(output | "$progress" "$dir/log")"
[ "$(head -n 1 <<<"$shown")" = "    the build has 40 steps" ] || fail "no step count first: $shown"
[ "$(grep -c '^    \[' <<<"$shown")" -eq 11 ] || fail "not one line per tenth: $shown"
grep -q '^    \[40/40\] 100% Building CXX object step40.o$' <<<"$shown" || fail "no last step: $shown"
[ "$(wc -l <"$dir/log")" -eq 44 ] || fail "the log does not hold the whole output"
grep -q '^warning: something said by the compiler$' "$dir/log" || fail "the log lost a line"

# A failing build fails the pipe (run.sh runs with pipefail).
if { echo "[1/2] a"; false; } 2>&1 | "$progress" "$dir/log2" >/dev/null; then
  fail "a failed build passed"
fi
[ "$failed" -eq 0 ] && echo "build-progress: all cases passed"
exit "$failed"
