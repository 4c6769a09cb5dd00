#!/bin/sh
# The bench window's CPU use while the panel stands still: the default panel
# in an interactive window on a virtual display (xvfb-run), nobody touching
# it. Samples the process's user + system time from /proc after it has
# settled, over a quiet stretch, and prints it as a share of one core.
#
#   scripts/idle-cpu.sh [wexa-bench binary] [seconds measured]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$here/build/native/bin/wexa-bench}
seconds=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb-run -a sh -c "echo \$\$ > '$work/pid'; exec '$bench' --state-dir '$work/state' --panel '$here/panels/default.panel' --interactive --quit-after $((seconds + 8))" >"$work/log" 2>&1 &
sleep 5
pid=$(cat "$work/pid")
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks); s1=$(date +%s.%N)
wait
echo "$t0 $t1 $s0 $s1 $hz" | awk '{ printf "idle window: %.2f%% of one core (%d ticks of CPU in %.1f s)\n", 100 * ($2 - $1) / $5 / ($4 - $3), $2 - $1, $4 - $3 }'
