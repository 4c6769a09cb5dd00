#!/usr/bin/env bash
# The panel against the real FlightGear: starts it (installing it on demand,
# see scripts/flightgear.sh), flies tests/flightgear/live.flight on the panel
# while tests/flightgear/pilot.py flies a climbing right turn with an rpm
# change through FlightGear's property server, then checks (check.py) that
# the tachometer stayed within 1 % of FlightGear's rpm, the horizon within
# 0.5 degree, the radios' windows on its frequencies, and that every click
# reached its properties and came back (the generator lamp included).
#
#   scripts/test-flightgear.sh            (as root; FG_INSTALL=0 skips when not installed)
#
# Prints the figures: start time, CPU and memory of both programs, datagrams
# lost, datagram-to-gauge and click-to-property latency.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

skip() { echo "test-flightgear.sh: skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "needs root (FlightGear runs in a network namespace of its own)"
unshare -n true 2>/dev/null || skip "this machine cannot make a network namespace (unshare -n)"
if [ ! -x /usr/games/fgfs ] && [ "${FG_INSTALL:-1}" = 0 ]; then skip "FlightGear is not installed (FG_INSTALL=0)"; fi

bench="$root/build/native/bin/wexa-bench"
if [ ! -x "$bench" ]; then
  cmake --preset native >/dev/null && cmake --build --preset native -j3 --target wexa-bench
fi

work="$(mktemp -d /tmp/wexa-fg-test.XXXXXX)"
export FG_RUN_DIR="$work/flightgear"
# A first start builds FlightGear's navigation cache: slow on a busy machine.
export FG_START_TIMEOUT="${FG_START_TIMEOUT:-300}"
flight_seconds=50
# FlightGear is stopped by the process ids kept in the work directory: that
# goes only after it.
cleanup() {
  scripts/flightgear.sh stop || true
  rm -rf "$work"
}
trap cleanup EXIT

install_started=$(date +%s)
scripts/flightgear.sh install || skip "FlightGear could not be installed here (apt-get failed: no package mirror?)"
echo "test-flightgear.sh: FlightGear ready to start after $(( $(date +%s) - install_started )) s (install included)"
scripts/flightgear.sh start
namespace="/proc/$(cat "$FG_RUN_DIR/namespace.pid")/ns/net"
fg_pid="$(pgrep -n -f '^/usr/games/fgfs' -s "$(cat "$FG_RUN_DIR/fgfs.pid")" || true)"

# One flight: the pilot first (in FlightGear's namespace), then the bench on
# this machine's side with its sockets to FlightGear in that namespace.
fly_once() {
  local flight="$work/flight-$1"
  mkdir -p "$flight"
  scripts/flightgear.sh exec python3 tests/flightgear/pilot.py 5501 $((flight_seconds + 4)) "$flight/record.json" \
    >"$flight/pilot.txt" 2>&1 &
  pilot_pid=$!
  for _ in $(seq 300); do
    grep -q "pilot: flying" "$flight/pilot.txt" && break
    kill -0 "$pilot_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "pilot: flying" "$flight/pilot.txt" || { cat "$flight/pilot.txt"; echo "test-flightgear.sh: the pilot did not take off"; return 1; }

  # FlightGear's CPU while the panel flies with it: its CPU seconds over the flight.
  cpu_seconds() { awk '{print ($14 + $15) / 100}' "/proc/$1/stat" 2>/dev/null || echo 0; }
  fg_cpu0=$(cpu_seconds "$fg_pid"); t0=$(date +%s.%N)
  local status=0
  /usr/bin/time -f "bench-usage %e %U %S %M" "$bench" run --simulator flightgear --simulator-namespace "$namespace" \
    --datagram-port 5500 --command-port 5501 --state-dir "$flight/state" --script tests/flightgear/live.flight \
    --quit-after "$flight_seconds" >"$flight/bench.txt" 2>&1 || status=$?
  fg_cpu1=$(cpu_seconds "$fg_pid"); t1=$(date +%s.%N)
  fg_rss=$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$fg_pid/status" 2>/dev/null || echo "?")
  wait "$pilot_pid" || { cat "$flight/pilot.txt"; echo "test-flightgear.sh: the pilot failed"; return 1; }
  cat "$flight/pilot.txt"

  grep -v "^  " "$flight/bench.txt" | grep -v "^>" | grep -v "^bench-usage" || true
  read -r _ wall user system rss < <(grep "^bench-usage" "$flight/bench.txt")
  awk -v f0="$fg_cpu0" -v f1="$fg_cpu1" -v t0="$t0" -v t1="$t1" -v fr="$fg_rss" \
    -v wall="$wall" -v user="$user" -v sys_s="$system" -v rss="$rss" 'BEGIN {
      printf "figures: FlightGear %.0f %% of a core, %s MB resident at most; wexa-bench %.1f %% of a core, %d MB resident at most\n",
        100 * (f1 - f0) / (t1 - t0), fr, 100 * (user + sys_s) / wall, rss / 1024 }'
  echo "figures: load average while flying: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  [ "$status" -eq 0 ] || { echo "test-flightgear.sh: the bench ended with $status"; cat "$flight/bench.txt"; return 1; }
  python3 tests/flightgear/check.py "$flight/bench.txt" "$flight/record.json"
}

# A real-time test against another program on a shared machine: when the
# first flight fails, FlightGear flies it once more (the pilot puts back what
# the first flight changed) and both results are shown.
if ! fly_once 1; then
  echo "test-flightgear.sh: the first flight failed (above); flying it again"
  fly_once 2
fi
