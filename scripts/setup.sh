#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: apt-get
# skips what is already there. Must run as root (or through sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  libcairo2-dev libpng-dev zlib1g-dev libdeflate-dev libfreetype-dev fonts-liberation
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
# Another installer (often one a fresh machine starts at boot) may hold the
# package locks: wait for it, up to ten minutes, and say so, rather than fail.
lock_wait=600
locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock)
if command -v fuser >/dev/null 2>&1 && fuser "${locks[@]}" >/dev/null 2>&1; then
  echo "setup.sh: another installer holds the package lock: waiting for it (up to $((lock_wait / 60)) minutes)" >&2
fi
# apt-get update does not wait for the lists lock itself: it is tried again
# while the lock is what stops it.
update_log="$(mktemp)"
trap 'rm -f "$update_log"' EXIT
waited=0
until apt-get -o DPkg::Lock::Timeout="$lock_wait" update -q 2>"$update_log"; do
  cat "$update_log" >&2
  if ! grep -q "Could not get lock" "$update_log" || ((waited >= lock_wait)); then exit 1; fi
  echo "setup.sh: waiting for the package lists lock ($waited s so far)" >&2
  sleep 5
  waited=$((waited + 5))
done
cat "$update_log" >&2
apt-get -o DPkg::Lock::Timeout="$lock_wait" install -y -q --no-install-recommends "${packages[@]}"
