#!/usr/bin/env bash
# Every test of the project, from a fresh Debian machine: installs what is missing, then builds
# and tests the native build (also under sanitizers), the 64-bit Windows build under Wine and
# the shipped 32-bit Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

# The tests create, flush and rename thousands of small files. Where the machine has a RAM-backed
# file system (/dev/shm as tmpfs) with room to spare, their temporary folders go there, natively
# and under Wine (scripts/wine-run makes it the programs' TEMP for the run): the files and what
# the tests check of them are the same, without a disk journal's wait for each flush. TMPDIR set
# by the caller is left as it is.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] &&
   [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] &&
   [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -ge $((2 * 1024 * 1024)) ]; then
  # Open to every user and sticky, as /tmp is (a test runs the job as an unprivileged user), and
  # in lower case (a rewritten file's path is lowered, and tests compare it with the folder's).
  TMPDIR=/dev/shm/tessaly-tests-$$-$(date +%s%N)
  mkdir -m 1777 "$TMPDIR"
  export TMPDIR
  trap 'rm -rf "$TMPDIR"' EXIT
  echo "test files in $TMPDIR"
fi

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
