#!/usr/bin/env bash
# Sets up the machine and runs every test: the native build (host, modules,
# tests), the win32 build whose .gau files the byte-level tests read, the
# shipped .gau files flown against the native modules (scripts/test-conformance.sh),
# the same tests again under AddressSanitizer, then the fuzz targets for a
# bounded time each (scripts/test-fuzz.sh); the served panel in a headless
# browser (scripts/test-browser.sh). Two checks run on their own, not here:
# two release builds compared byte for byte (scripts/test-release.sh: two
# whole builds more), and the panel flying inside the real FlightGear
# (scripts/test-flightgear.sh: it installs 1.8 GB and times another program).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
jobs="$(nproc 2>/dev/null || echo 2)"
ctest --preset native -j "$jobs"
bash scripts/test-kills.sh
bash scripts/test-conformance.sh
bash scripts/test-wine.sh
bash scripts/test-browser.sh

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp" ctest --preset asan -j "$jobs" --label-exclude win32

bash scripts/test-fuzz.sh
