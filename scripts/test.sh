#!/usr/bin/env bash
# Every test of the project, from a fresh Debian machine: installs what is missing, then builds
# and tests the native build (also under sanitizers), the 64-bit Windows build under Wine and
# the shipped 32-bit Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

run_preset() {
  local preset=$1
  echo "==== $preset ===="
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}

run_preset native
run_preset native-sanitize
run_preset win64
run_preset win32
echo "==== all tests passed ===="
