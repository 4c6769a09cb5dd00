#!/usr/bin/env bash
# FlightGear for the panel: installed on demand, run headless in a network
# namespace that has nothing but its own loopback, stopped by process id.
#
#   scripts/flightgear.sh fly [serve options]   the one command: FlightGear and the
#                                               served panel flying with it; Ctrl-C
#                                               stops both
#   scripts/flightgear.sh install               apt-get install flightgear (~1.8 GB)
#   scripts/flightgear.sh start                 start it and wait until it streams
#   scripts/flightgear.sh exec <command...>     run a command in its namespace
#   scripts/flightgear.sh stop                  stop it (by the process ids kept)
#
# Environment: FG_RUN_DIR (where the process ids and its log are kept,
# default /tmp/wexa-flightgear), FG_DATAGRAM_PORT (5500), FG_PROPERTY_PORT
# (5501), FG_START_TIMEOUT (seconds to wait for the first datagram, 180),
# FG_EXTRA (more fgfs options).
#
# FlightGear reaches nothing but the loopback of its namespace; the bench
# opens its sockets to it inside that namespace (--simulator-namespace) and
# serves the page on this machine's own 127.0.0.1.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
run_dir="${FG_RUN_DIR:-/tmp/wexa-flightgear}"
datagram_port="${FG_DATAGRAM_PORT:-5500}"
property_port="${FG_PROPERTY_PORT:-5501}"
start_timeout="${FG_START_TIMEOUT:-180}"
fg_root=/usr/share/games/flightgear
protocol_link="$fg_root/Protocol/wexa-panel.xml"

say() { echo "flightgear.sh: $*" >&2; }

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    say "must run as root (a network namespace of its own needs it)"
    exit 1
  fi
}

install_flightgear() {
  if [ -x /usr/games/fgfs ] && [ -d "$fg_root/Aircraft/c172p" ]; then return 0; fi
  need_root
  say "installing FlightGear (about 1.8 GB to download, 3 GB on disk)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q flightgear
}

namespace_pid() { cat "$run_dir/namespace.pid" 2>/dev/null || true; }

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

start_flightgear() {
  need_root
  install_flightgear
  mkdir -p "$run_dir"
  if alive "$(cat "$run_dir/fgfs.pid" 2>/dev/null || true)"; then
    say "already running (process $(cat "$run_dir/fgfs.pid")); 'stop' first"
    exit 1
  fi
  # The namespace: a process that holds it, with the loopback up.
  setsid unshare -n sh -c 'ip link set lo up && echo up && exec sleep infinity' >"$run_dir/namespace.out" 2>&1 &
  echo $! >"$run_dir/namespace.pid"
  for _ in $(seq 100); do grep -q up "$run_dir/namespace.out" 2>/dev/null && break; sleep 0.05; done
  grep -q up "$run_dir/namespace.out" || { say "the network namespace did not come up: $(cat "$run_dir/namespace.out")"; exit 1; }

  # Our protocol file, where FlightGear looks for protocols (removed at stop).
  ln -sfn "$root/simulators/flightgear/wexa-panel.xml" "$protocol_link"

  local options=(
    --fg-root="$fg_root" --aircraft=c172p --airport=PHNL --timeofday=noon
    --in-air --altitude=3000 --vc=100
    --geometry=320x240 --disable-splash-screen --disable-hud --disable-panel
    --disable-clouds --disable-clouds3d --fog-disable --shading-flat
    --disable-random-objects --disable-random-vegetation --disable-random-buildings
    --disable-ai-traffic --disable-sound
    --prop:/sim/rendering/default-compositor=Compositor/low-spec
    --prop:/sim/rendering/draw-mask/terrain=false --prop:/sim/rendering/draw-mask/models=false
    --prop:/sim/rendering/draw-mask/aircraft=false --prop:/sim/rendering/draw-mask/clouds=false
    --max-fps=40
    --disable-terrasync --disable-real-weather-fetch --disable-fgcom
    --generic=socket,out,20,127.0.0.1,"$datagram_port",udp,wexa-panel
    --props=socket,bi,40,127.0.0.1,"$property_port",tcp
  )
  # shellcheck disable=SC2206
  [ -n "${FG_EXTRA:-}" ] && options+=($FG_EXTRA)
  local started
  started=$(date +%s.%N)
  # Its own session, so that the stop reaches xvfb-run, Xvfb and fgfs by
  # the one process group id.
  DBUS_FATAL_WARNINGS=0 LIBGL_ALWAYS_SOFTWARE=1 HOME="$run_dir" \
    nsenter -t "$(namespace_pid)" -n setsid xvfb-run -a -s "-screen 0 1024x768x24" /usr/games/fgfs "${options[@]}" \
    >"$run_dir/fgfs.log" 2>&1 </dev/null &
  echo $! >"$run_dir/fgfs.pid"

  # Streaming, then flying: the first datagram on the port, then the first
  # with the engine running, received in the namespace.
  local times
  if ! times=$(nsenter -t "$(namespace_pid)" -n python3 - "$datagram_port" "$start_timeout" "$(cat "$run_dir/fgfs.pid")" <<'EOF'
import os, socket, sys, time
port, timeout, pid = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", port))
s.settimeout(1.0)
start = time.monotonic()
end = start + timeout
first = None
while time.monotonic() < end:
    try:
        datagram = s.recv(65536)
        if first is None:
            first = time.monotonic() - start
        # Flying: the flight model runs and the engine turns.
        if b"Running=1" in datagram:
            print(f"{first:.1f} {time.monotonic() - start:.1f}")
            sys.exit(0)
    except socket.timeout:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            sys.exit(2)
sys.exit(1)
EOF
  ); then
    say "FlightGear did not stream and fly within ${start_timeout} s; the end of its log ($run_dir/fgfs.log):"
    tail -20 "$run_dir/fgfs.log" >&2 || true
    stop_flightgear
    exit 1
  fi
  local launch_seconds
  launch_seconds=$(awk "BEGIN{print $(date +%s.%N) - $started - ${times#* }}")
  printf 'flightgear.sh: FlightGear streams on 127.0.0.1 port %s of its namespace (/proc/%s/ns/net): first datagram %.1f s after launch, flying at %.1f s; property server on port %s\n' \
    "$datagram_port" "$(namespace_pid)" "$(awk "BEGIN{print $launch_seconds + ${times% *}}")" \
    "$(awk "BEGIN{print $launch_seconds + ${times#* }}")" "$property_port" >&2
}

stop_flightgear() {
  local pid
  pid="$(cat "$run_dir/fgfs.pid" 2>/dev/null || true)"
  if alive "$pid"; then
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do alive "$pid" || break; sleep 0.1; done
    alive "$pid" && kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  pid="$(namespace_pid)"
  if alive "$pid"; then kill -TERM "$pid" 2>/dev/null || true; fi
  rm -f "$run_dir/fgfs.pid" "$run_dir/namespace.pid"
  [ -L "$protocol_link" ] && rm -f "$protocol_link"
  return 0
}

in_namespace() {
  local pid
  pid="$(namespace_pid)"
  alive "$pid" || { say "FlightGear's namespace is not there: 'start' first"; exit 1; }
  nsenter -t "$pid" -n "$@"
}

fly() {
  local bench="$root/build/native/bin/wexa-bench"
  [ -x "$bench" ] || { say "build the bench first: cmake --preset native && cmake --build --preset native -j3"; exit 1; }
  start_flightgear
  trap stop_flightgear EXIT
  "$bench" serve --simulator "$root/simulators/flightgear/c172p.bridge" \
    --simulator-namespace "/proc/$(namespace_pid)/ns/net" \
    --datagram-port "$datagram_port" --command-port "$property_port" --master "$@"
}

case "${1:-}" in
  install) install_flightgear ;;
  start) start_flightgear ;;
  stop) stop_flightgear ;;
  exec) shift; in_namespace "$@" ;;
  fly) shift; fly "$@" ;;
  *) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
