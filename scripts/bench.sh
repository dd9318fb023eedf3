#!/usr/bin/env bash
# Builds one benchmark in Release (-O3) and runs it: scripts/bench.sh <name> [arguments of the benchmark]
# Installs the build's packages and the comparison libraries the benchmarks use (scripts/bench-deps.sh) first.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: scripts/bench.sh <name> [arguments]" >&2
  exit 2
fi
name="$1"
shift
cd "$(dirname "$0")/.."
if [ ! -f "bench/$name.cpp" ]; then
  echo "bench.sh: no benchmark bench/$name.cpp" >&2
  exit 2
fi
./scripts/deps.sh
./scripts/bench-deps.sh
BUILD_DIR="${VEXA_BENCH_BUILD_DIR:-build/release}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" \
  -DVEXA_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" --target "$name" -j"${VEXA_BUILD_JOBS:-4}"
exec "$BUILD_DIR/bench/$name" "$@"
