#!/usr/bin/env bash
# Installs what the build needs, checks that the layers include one way only, builds the Debug configuration with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
./scripts/check-layers.sh
BUILD_DIR="${VEXA_TEST_BUILD_DIR:-build/debug}"
# Line tables only (-g1): the sanitizers' reports and the debugger still name every file, function and line, and the
# build is a good part smaller and quicker than with the variables' descriptions.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON -DVEXA_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
cmake --build "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$BUILD_DIR"
ctest --output-on-failure --no-tests=error -j"$(nproc)"
