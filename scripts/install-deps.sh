#!/usr/bin/env bash
# Installs every system package the build and the tests need. Idempotent: packages already
# present are left as they are; the Japanese locale is generated only once.
set -euo pipefail

packages=(
  cmake ninja-build g++ make git
  googletest libgtest-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64 fonts-wine
  xvfb xdotool x11-utils libx11-dev
  fonts-ipafont-gothic imagemagick locales
  python3
)

"$(dirname "$0")/apt-install.sh" "${packages[@]}"

# Wine needs the Unix locale ja_JP.UTF-8 to pass non-ASCII file names and texts through.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 || true
fi
