#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset: clang with AddressSanitizer
# and UBSan) and runs each of them for a bounded time, two at a time, from its
# checked-in seed corpus and dictionary. First every kept reproducer of an
# earlier finding (fuzz/regressions/<target>/) is run once. Any crash, sanitizer
# report or leak fails the run; the input that caused it is kept in
# build/fuzz/findings/ and its log is printed.
#
#   WEXA_FUZZ_SECONDS   seconds for each target (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${WEXA_FUZZ_SECONDS:-20}"
parallel=2

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$parallel"

findings="$PWD/build/fuzz/findings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp"

targets=()
for binary in build/fuzz/fuzz/fuzz_*; do
  [[ -x "$binary" ]] && targets+=("$(basename "$binary")")
done
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "test-fuzz: no fuzz targets were built" >&2
  exit 1
fi

failed=0
for name in "${targets[@]}"; do
  regressions="fuzz/regressions/$name"
  if [[ -d "$regressions" ]] && compgen -G "$regressions/*" >/dev/null; then
    if ! "build/fuzz/fuzz/$name" "$regressions"/* >"$work/$name-regressions.log" 2>&1; then
      echo "test-fuzz: $name fails on a kept reproducer:" >&2
      tail -n 40 "$work/$name-regressions.log" >&2
      failed=1
    fi
  fi
done

# One target's fuzzing; its summary line goes to $work/<name>.result.
fuzz_one() {
  local name="$1"
  local corpus="$work/$name-corpus"
  local dictionary=() seeds=()
  [[ -f "fuzz/$name.dict" ]] && dictionary=(-dict="fuzz/$name.dict")
  [[ -d "fuzz/corpus/$name" ]] && seeds=("fuzz/corpus/$name")
  mkdir -p "$corpus"
  local status=0
  "build/fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    "${dictionary[@]}" -artifact_prefix="$findings/$name-" "$corpus" "${seeds[@]}" \
    >"$work/$name.log" 2>&1 </dev/null || status=$?
  local runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -n 1)"
  if [[ $status -eq 0 ]]; then
    echo "$name: ${runs:-?} executions, no finding" >"$work/$name.result"
  else
    echo "$name: FINDING after ${runs:-?} executions (exit $status), input kept in $findings" >"$work/$name.result"
    cp "$work/$name.log" "$findings/$name.log"
  fi
}

running=0
for name in "${targets[@]}"; do
  fuzz_one "$name" &
  running=$((running + 1))
  if [[ $running -ge $parallel ]]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

for name in "${targets[@]}"; do
  cat "$work/$name.result"
  if grep -q FINDING "$work/$name.result"; then
    grep -E "ERROR|SUMMARY|runtime error|==[0-9]+==" "$findings/$name.log" | head -n 20 >&2 || true
    failed=1
  fi
done
exit "$failed"
