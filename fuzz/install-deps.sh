#!/usr/bin/env bash
# The tools of the fuzz target only (the normal build and tests do not need them): clang and
# its libFuzzer and sanitizer runtimes. Idempotent.
set -euo pipefail

packages=(clang libclang-rt-dev cmake ninja-build)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
