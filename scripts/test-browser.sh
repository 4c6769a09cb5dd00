#!/usr/bin/env bash
# The served panel in a real browser: headless Debian Chromium driven by
# Selenium (chromium-driver) against `wexa-bench serve` from the native build.
# Needs the native build (scripts/build.sh); prints the time it took.
set -euo pipefail
cd "$(dirname "$0")/.."

bench=build/native/bin/wexa-bench
if [ ! -x "$bench" ]; then
  echo "test-browser.sh: $bench is missing: build first (scripts/build.sh)" >&2
  exit 1
fi
start=$(date +%s)
status=0
/usr/bin/python3 tests/browser/panel_page_test.py --bench "$bench" < /dev/null || status=$?
echo "browser tests: $(( $(date +%s) - start )) s"
exit "$status"
