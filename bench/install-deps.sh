#!/usr/bin/env bash
# Installs what the benchmarks need on top of the build packages. Idempotent: packages already
# present are left as they are.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
"$here/../scripts/install-deps.sh"

packages=(hyperfine gawk time coreutils findutils linux-perf valgrind strace util-linux e2fsprogs)

"$here/../scripts/apt-install.sh" "${packages[@]}"
