#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (build/fuzz) and
# runs them.
#
#   scripts/fuzz.sh                 every target in turn, 600 seconds each
#   scripts/fuzz.sh <target> [s]    one target (study_state, quickdir, ... or fuzz_<name>) for s seconds
#   scripts/fuzz.sh all [s]         every target in turn for s seconds each
#   scripts/fuzz.sh list            the targets
#   scripts/fuzz.sh build           builds every target and writes the seeds, runs nothing (test.sh does this)
#   scripts/fuzz.sh inputs          every target with the count of its seeds and regression inputs
#   scripts/fuzz.sh replay [target] runs every target (or one) once over each of its seeds and regression inputs, as
#                                   the tests fuzz_<name> do; it builds nothing
#
# A run starts from the seeds the program's writers made at build time (build/fuzz/fuzz/seeds/<target>), the
# committed regression inputs (fuzz/regressions/<target>), the corpus earlier runs grew (build/fuzz/fuzz/corpus/
# <target>, kept between runs) and, for the DICOM readers, the small files of the shared DICOM data
# ($VEXA_SHARED_DATA, else ../shared/data beside the sources). A finding is written to build/fuzz/fuzz/artifacts/
# <target>/; minimise it (the target with -minimize_crash=1 -runs=10000 <file>), mend the reader, and commit the
# minimised input to fuzz/regressions/<target>/ so that the test suite replays it.
# Limits: 10 s per input, 512 MB per allocation, 2 GB in all; leaks count as faults. Extra libFuzzer options may
# follow the seconds (for example -jobs=2).
# The build is optimised a little and keeps line tables only (-O1 -gline-tables-only): it builds in about half the
# time of a -O2 build with full debug information, and every report still names each function, file and line.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC="$PWD"
BUILD="$(realpath -m "${VEXA_FUZZ_BUILD_DIR:-build/fuzz}")"
TARGETS=$(sed -n 's/^  \([a-z0-9_]*\):vexa_[a-z_]*)\{0,1\}$/\1/p' fuzz/CMakeLists.txt)
DICOM_TARGETS="data_objects study_reader slice_load export_convert"

what="${1:-all}"
seconds="${2:-600}"
case "$what" in
  list)
    echo "$TARGETS"
    exit 0 ;;
  build|inputs)
    mode=$what
    what=all ;;
  replay)
    mode=replay
    what="${2:-all}" ;;
  *)
    mode=fuzz
    shift $(( $# > 2 ? 2 : $# )) ;;
esac
what="${what#fuzz_}"
if [ "$what" != all ] && ! grep -qx "$what" <<<"$TARGETS"; then
  echo "fuzz.sh: no target '$what'; the targets are:" >&2
  echo "$TARGETS" >&2
  exit 2
fi
[ "$what" = all ] && run=$TARGETS || run=$what

# The replay inputs of target $1, one a line, sorted: its seeds and its committed regression inputs.
replay_inputs() {
  local dirs=("$BUILD/fuzz/seeds/$1")
  [ -d "$SRC/fuzz/regressions/$1" ] && dirs+=("$SRC/fuzz/regressions/$1")
  find "${dirs[@]}" -type f 2>/dev/null | LC_ALL=C sort
}
count_inputs() {
  local seeds regressions
  seeds=$(replay_inputs "$1" | grep -c "^$BUILD/fuzz/seeds/" || true)
  regressions=$(replay_inputs "$1" | grep -vc "^$BUILD/fuzz/seeds/" || true)
  echo "fuzz_$1: $((seeds + regressions)) inputs ($seeds seeds, $regressions committed regression" \
       "input$([ "$regressions" = 1 ] || echo s))"
}

if [ "$mode" = inputs ]; then
  for t in $run; do
    count_inputs "$t"
  done
  exit 0
fi

# The limits of every run: 10 s per input, 512 MB per allocation, 2 GB in all.
limits=(-timeout=10 -malloc_limit_mb=512 -rss_limit_mb=2048)
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
status=0

if [ "$mode" = replay ]; then
  # Every input once, as files (libFuzzer runs each given file and searches nothing); leaks are reported when the
  # program ends, whatever the caller's options (the test suite's turn them off for its own programs).
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
  for t in $run; do
    program="$BUILD/fuzz/fuzz_$t"
    mapfile -t inputs < <(replay_inputs "$t")
    count_inputs "$t"
    if [ ! -x "$program" ]; then
      echo "fuzz.sh: $program is not built (scripts/fuzz.sh build builds it)" >&2
      status=1
    elif [ ${#inputs[@]} -eq 0 ]; then
      echo "fuzz.sh: fuzz_$t has no inputs: its seeds were not written to $BUILD/fuzz/seeds/$t" >&2
      status=1
    else
      mkdir -p "$BUILD/fuzz/artifacts/$t"
      if ! "$program" "${limits[@]}" -artifact_prefix="$BUILD/fuzz/artifacts/$t/" "${inputs[@]}"; then
        echo "fuzz.sh: fuzz_$t failed on an input above" >&2
        status=1
      fi
    fi
  done
  exit $status
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (scripts/deps.sh installs clang and libclang-rt-14-dev)" >&2
  exit 2
fi
if ! find "$(clang++ -print-resource-dir)/" -name 'libclang_rt.fuzzer*.a' 2>/dev/null | grep -q .; then
  echo "fuzz.sh: clang's libFuzzer is missing (scripts/deps.sh installs libclang-rt-14-dev)" >&2
  exit 2
fi
# VEXA_FUZZ_NO_BUILD=1 runs what is built (for several runs at once).
if [ -z "${VEXA_FUZZ_NO_BUILD:-}" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" \
    -DVEXA_FUZZ=ON -DVEXA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD" --target $(sed 's/^/fuzz_/' <<<"$run")
fi
[ "$mode" = build ] && exit 0
# The targets work in a private folder of their own: every path handed to them is absolute.
shared="$(realpath -m "${VEXA_SHARED_DATA:-$SRC/../shared/data}")"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}"
for t in $run; do
  out="$BUILD/fuzz"
  mkdir -p "$out/corpus/$t" "$out/artifacts/$t"
  dirs=("$out/corpus/$t" "$out/seeds/$t")
  [ -d "$SRC/fuzz/regressions/$t" ] && dirs+=("$SRC/fuzz/regressions/$t")
  if grep -qw "$t" <<<"$DICOM_TARGETS" && [ -d "$shared" ]; then
    # Files of up to 256 KB that carry the DICOM preamble; larger ones only slow the search down.
    mkdir -p "$out/shared/$t"
    find "$shared" -type f -size -256k -print0 | while IFS= read -r -d '' f; do
      if [ "$(dd if="$f" bs=1 skip=128 count=4 2>/dev/null)" = DICM ]; then
        cp -n "$f" "$out/shared/$t/$(echo "$f" | md5sum | cut -c1-16)"
      fi
    done
    dirs+=("$out/shared/$t")
  fi
  options=(-max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 -artifact_prefix="$out/artifacts/$t/")
  [ -f "$SRC/fuzz/dict/$t.dict" ] && options+=(-dict="$SRC/fuzz/dict/$t.dict")
  echo "== fuzz_$t for $seconds s"
  if ! "$BUILD/fuzz/fuzz_$t" "${options[@]}" "$@" "${dirs[@]}"; then
    echo "fuzz.sh: fuzz_$t found a fault; see $out/artifacts/$t/" >&2
    status=1
  fi
done
exit $status
