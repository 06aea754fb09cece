#!/usr/bin/env bash
# Builds the fuzz target with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# into $BUILD_DIR (default build/fuzz). Not part of the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/fuzz}

./fuzz/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_BUILD_FUZZ=ON -DTESSALY_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" --target rewrite_fuzzer
echo "built $BUILD_DIR/fuzz/rewrite_fuzzer"
