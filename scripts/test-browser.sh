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
# The accessibility checker, axe-core, from the npm registry into build/.
axe=build/axe/node_modules/axe-core/axe.min.js
axe_option=()
if [ ! -f "$axe" ] && command -v npm > /dev/null; then
  mkdir -p build/axe
  npm install --no-audit --no-fund --prefix build/axe axe-core@4 > /dev/null 2>&1 ||
    echo "test-browser.sh: axe-core could not be installed from npm: the accessibility check is skipped" >&2
fi
if [ -f "$axe" ]; then
  axe_option=(--axe "$axe")
else
  echo "test-browser.sh: no axe-core (npm missing or offline): the accessibility check is skipped" >&2
fi
start=$(date +%s)
status=0
/usr/bin/python3 tests/browser/panel_page_test.py --bench "$bench" < /dev/null || status=$?
/usr/bin/python3 tests/browser/workbench_test.py --bench "$bench" "${axe_option[@]}" < /dev/null || status=$?
echo "browser tests: $(( $(date +%s) - start )) s"
exit "$status"
