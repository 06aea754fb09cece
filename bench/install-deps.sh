#!/usr/bin/env bash
# Installs what the benchmarks need on top of the build packages. Idempotent: packages already
# present are left as they are.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
"$here/../scripts/install-deps.sh"

packages=(hyperfine gawk time coreutils findutils linux-perf valgrind)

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
