#!/usr/bin/env bash
# Sets up the machine, builds the eleven .gau files into dist/gauges and
# flies the bench's default flight, writing what it produces to out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
echo
echo "Built: $(ls dist/gauges | tr '\n' ' ')"
echo
mkdir -p out
build/native/bin/wexa-bench --state-dir out/state --panel panels/default.panel --out out scripts/flights/default.flight
