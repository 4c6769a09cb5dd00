#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: apt-get
# skips what is already there. Must run as root (or through sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  libcairo2-dev libpng-dev libfreetype-dev fonts-liberation
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev sox
  qemu-user
  libsdl2-dev
  xvfb xauth
  g++-multilib
  clang libclang-rt-14-dev
  libcli11-dev nlohmann-json3-dev libcpp-httplib-dev
  chromium chromium-driver python3-selenium python3-pil
)

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    exec sudo -E "$0" "$@"
  fi
  echo "setup.sh: must run as root to install packages" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
