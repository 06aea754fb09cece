#!/usr/bin/env bash
# The tools of the fuzz target only (the normal build and tests do not need them): clang and
# its libFuzzer and sanitizer runtimes. Idempotent.
set -euo pipefail

packages=(clang libclang-rt-dev cmake ninja-build)

"$(dirname "$0")/../scripts/apt-install.sh" "${packages[@]}"
