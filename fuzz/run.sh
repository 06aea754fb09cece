#!/usr/bin/env bash
# Builds and runs the fuzz target: run.sh [SECONDS [JOBS]] (default 1800 seconds, 2 jobs).
# New inputs go to $BUILD_DIR/corpus; fuzz/corpus holds the small corpus that the normal tests
# replay. fuzz/run.sh merge adds to it only the inputs that reach code it does not reach yet
# (edges, not hit counts, so that it stays small).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/fuzz}
./fuzz/build.sh >/dev/null
fuzzer="$BUILD_DIR/fuzz/rewrite_fuzzer"
mkdir -p "$BUILD_DIR/corpus" "$BUILD_DIR/artifacts"

if [ "${1:-}" = merge ]; then
  exec "$fuzzer" -merge=1 -use_counters=0 fuzz/corpus "$BUILD_DIR/corpus"
fi

seconds=${1:-1800}
jobs=${2:-2}
seeds="$PWD/fuzz/corpus"
cd "$BUILD_DIR"
exec fuzz/rewrite_fuzzer -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
  -artifact_prefix=artifacts/ -print_final_stats=1 corpus "$seeds"
