#!/usr/bin/env bash
# Sets up the machine and builds both trees: win32 (the .gau files in
# dist/gauges) and native (the bench, the native modules, tests, benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset win32
cmake --build --preset win32 -j "$jobs"
cmake --preset native
cmake --build --preset native -j "$jobs"
