#!/usr/bin/env bash
# Installs what the build needs, checks that the layers include one way only, builds the Debug configuration with
# AddressSanitizer and UndefinedBehaviorSanitizer (GCC) and the fuzz targets with libFuzzer (clang), and runs every
# test: the suites, and each fuzz target once over its seeds and regression inputs.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
./scripts/check-layers.sh
BUILD_DIR="${VEXA_TEST_BUILD_DIR:-build/debug}"
export VEXA_FUZZ_BUILD_DIR="$(realpath -m "${VEXA_FUZZ_BUILD_DIR:-build/fuzz}")"
# Line tables only (-g1): the sanitizers' reports and the debugger still name every file, function and line, and the
# build is a good part smaller and quicker than with the variables' descriptions.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON -DVEXA_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DVEXA_FUZZ_BUILD_DIR="$VEXA_FUZZ_BUILD_DIR"
cmake --build "$BUILD_DIR"
# The code builds with both compilers: GCC above compiled every fuzz target, clang builds them as programs here (and
# fails when clang is missing); the tests fuzz_<name> replay them.
./scripts/fuzz.sh build
echo "The fuzz targets' replay (the tests fuzz_<name>), each input once:"
./scripts/fuzz.sh inputs
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$BUILD_DIR"
ctest --output-on-failure --no-tests=error -j"$(nproc)"
