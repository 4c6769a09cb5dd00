#!/usr/bin/env bash
# Runs the tests on a small, busy machine: pinned to two cores that two busy
# loops keep fully loaded at the same time, as a developer's laptop or a
# shared CI runner is. A test that passes alone but fails here waits on the
# clock instead of on what it waits for.
#
#   scripts/test-under-load.sh [<runs>]             the whole suite (.ci/run), <runs> times in a row (default 3)
#   scripts/test-under-load.sh <runs> -- <command>  that command instead, e.g. one step of the suite
#   scripts/test-under-load.sh --timing [<times>]   build, then only the tests labelled 'timing' (processes,
#                                                   threads, sockets, time), each repeated until it fails,
#                                                   at most <times> times (default 20)
#
# WEXA_LOAD_CORES picks the cores (default 0,1). Each run's time and result
# are printed; the whole transcript of run N is in build/under-load/run-N.log.
# Exits non-zero when any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=suite
if [[ "${1:-}" == "--timing" ]]; then
  mode=timing
  shift
fi
count="${1:-}"
suite=(bash .ci/run)
if [[ "$mode" == suite && "${2:-}" == "--" ]]; then
  suite=("${@:3}")
  if ((${#suite[@]} == 0)); then
    echo "test-under-load.sh: no command after --" >&2
    exit 2
  fi
fi
if [[ -z "$count" ]]; then
  if [[ "$mode" == suite ]]; then count=3; else count=20; fi
fi
if ! [[ "$count" =~ ^[1-9][0-9]*$ ]]; then
  echo "test-under-load.sh: the count must be a whole number above 0, not '$count'" >&2
  exit 2
fi
cores="${WEXA_LOAD_CORES:-0,1}"
if ! command -v taskset >/dev/null 2>&1; then
  echo "test-under-load.sh: taskset (util-linux) is missing: cannot pin the tests to cores" >&2
  exit 1
fi
if ! taskset -c "$cores" true 2>/dev/null; then
  echo "test-under-load.sh: cannot pin to cores $cores on this machine (WEXA_LOAD_CORES picks others)" >&2
  exit 1
fi

# One busy loop on each of the cores, stopped by process id when this ends.
load=()
stop_load() {
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_load EXIT
trap "exit 130" INT TERM
IFS=, read -r -a core_list <<<"$cores"
for core in "${core_list[@]}"; do
  taskset -c "$core" bash -c 'while :; do :; done' &
  load+=("$!")
done
echo "test-under-load.sh: ${#load[@]} busy loops on cores $cores; the tests run pinned to the same cores"

logs=build/under-load
mkdir -p "$logs"
failed=0
if [[ "$mode" == suite ]]; then
  for run in $(seq 1 "$count"); do
    log="$logs/run-$run.log"
    start=$(date +%s)
    status=0
    taskset -c "$cores" "${suite[@]}" >"$log" 2>&1 </dev/null || status=$?
    seconds=$(($(date +%s) - start))
    if ((status == 0)); then
      echo "run $run of $count (${suite[*]}): passed in $seconds s"
    else
      failed=$((failed + 1))
      echo "run $run of $count (${suite[*]}): FAILED (exit $status) after $seconds s; the end of $log:"
      tail -n 40 "$log" | sed 's/^/  | /'
    fi
  done
else
  log="$logs/timing.log"
  start=$(date +%s)
  status=0
  {
    taskset -c "$cores" bash scripts/build.sh &&
      taskset -c "$cores" ctest --preset native -j "$(taskset -c "$cores" nproc)" -L timing \
        --repeat until-fail:"$count" --output-on-failure
  } >"$log" 2>&1 || status=$?
  seconds=$(($(date +%s) - start))
  grep -E "tests passed|tests failed|Total Test time" "$log" || true
  if ((status == 0)); then
    echo "the tests labelled timing, each up to $count times: passed in $seconds s"
  else
    failed=1
    echo "the tests labelled timing: FAILED (exit $status) after $seconds s; the end of $log:"
    tail -n 60 "$log" | sed 's/^/  | /'
  fi
fi
((failed == 0))
