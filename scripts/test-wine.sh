#!/usr/bin/env bash
# The shipped .gau files on Windows' own terms: the Windows bench
# (build/windows/bin/wexa-bench.exe) loads them with the system's LoadLibrary
# and flies every flight of scripts/flights under Wine, an implementation of
# Win32 nobody here wrote: its loader, registry, C runtime, file calls and
# DirectSound. Each flight must come out as it does on the native modules:
# transcript, stderr, exit code, events.txt, named.txt, the state directory's
# registry.reg and KALVODER.DAT, byte for byte. Three things are mapped before
# comparing, and said: paths (Wine shows the Linux root as drive Z:, so
# "Z:\tmp\x" is read as "/tmp/x"); the line about the clicks (the native
# bench captures them into clicks.wav; Windows plays them on the sound
# device, so there is no WAV to compare); and the case of registry.reg's key
# names, which Windows compares without case (HKEY_CURRENT_USER\Software is
# there before any gauge runs, so the gauges' SOFTWARE\WEXA shows as
# Software\WEXA on Windows; the stand-in keeps the case the gauge wrote). Then a finrow.gau with one constant
# patched must be caught at its flight line.
#
# First, always: the Windows bench is built and checked to need nothing but
# the system's own DLLs. Wine runs 32-bit Windows programs only where the
# machine runs 32-bit Linux programs itself (not under qemu-i386); elsewhere
# the flights are skipped with a message saying so. WEXA_REQUIRE_WINE=1 makes
# that skip a failure, for machines that must run them.
#
# Installs Wine when it is missing (as root: dpkg --add-architecture i386,
# apt-get install wine wine32:i386). Runs Wine in a network namespace of its
# own with only the loopback, in a fresh prefix, without a display, with ALSA
# pointed at a null device so that DirectSound works without a sound card.
# Needs the native and win32 builds (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs=3
exe="$root/build/windows/bin/wexa-bench.exe"
native_bench="$root/build/native/bin/wexa-bench"

if [ "${WEXA_WINE_INSIDE:-}" != 1 ]; then
  started=$(date +%s.%N)
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  # A program a Windows user can start: 32-bit, console, and no MinGW runtime
  # DLL beside it (libstdc++, libgcc, winpthread are linked in).
  format="$(i686-w64-mingw32-objdump -f "$exe" | sed -n 's/.*file format //p')"
  needed="$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')"
  unexpected="$(tr ' ' '\n' <<<"$needed" | grep -vxE 'advapi32\.dll|kernel32\.dll|msvcrt\.dll|' || true)"
  if [ "$format" != pei-i386 ] || [ -n "$unexpected" ]; then
    echo "test-wine: $exe is $format and needs: $needed; expected pei-i386 needing only system DLLs" >&2
    exit 1
  fi
  echo "windows bench: $exe ($format, needs $needed)"

  # Can this machine run 32-bit programs itself?
  probe_dir="$(mktemp -d)"
  printf 'int main(void) { return 0; }\n' >"$probe_dir/probe.c"
  why=""
  if ! gcc -m32 "$probe_dir/probe.c" -o "$probe_dir/probe" 2>"$probe_dir/err"; then
    why="no 32-bit C compiler to probe with ($(head -n 1 "$probe_dir/err"))"
  elif ! "$probe_dir/probe" 2>"$probe_dir/err"; then
    why="its kernel refuses 32-bit Linux programs: $(sed 's/.*: //' "$probe_dir/err" | head -n 1)"
  fi
  rm -rf "$probe_dir"
  if [ -n "$why" ]; then
    echo "test-wine: SKIPPED, the shipped files were NOT flown under Wine: $why; Wine runs 32-bit Windows" \
         "programs only where the machine runs 32-bit Linux programs natively (not under qemu-i386)"
    [ "${WEXA_REQUIRE_WINE:-}" = 1 ] && { echo "test-wine: WEXA_REQUIRE_WINE=1: a skip is a failure" >&2; exit 1; }
    exit 0
  fi

  for needed_file in "$native_bench" "$root/dist/gauges/finrow.gau"; do
    [ -e "$needed_file" ] || { echo "test-wine: $needed_file is missing (run scripts/build.sh)" >&2; exit 1; }
  done

  if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "test-wine: Wine is not installed, and installing it needs root" >&2
      exit 1
    fi
    echo "test-wine: installing Wine (wine, wine32:i386)"
    # apt-key cannot make its temporary file where /tmp is not world-writable;
    # apt-get update then keeps the old lists with only a warning.
    if [ "$(stat -c %a /tmp)" != 1777 ]; then
      export TMPDIR="$root/build/apt-tmp"
      mkdir -p "$TMPDIR" && chmod 1777 "$TMPDIR"
    fi
    export DEBIAN_FRONTEND=noninteractive
    dpkg --add-architecture i386
    apt-get update -q
    apt-get install -y -q --no-install-recommends wine wine32:i386
  fi

  # Wine and everything it starts live in a network namespace with only the
  # loopback.
  if [ "$(id -u)" -ne 0 ]; then
    echo "test-wine: Wine runs in a network namespace of its own, which needs root (unshare -n)" >&2
    exit 1
  fi
  code=0
  WEXA_WINE_INSIDE=1 WEXA_WINE_STARTED="$started" unshare -n -- bash "$0" || code=$?
  exit "$code"
fi

# ---------------------------------------------------------------- inside the namespace
ip link set lo up

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEARCH=win32 HOME="$work/home" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
# DirectSound needs an ALSA device; with no sound card a null one takes it.
printf 'pcm.!default { type null }\n' >"$work/asound.conf"
export ALSA_CONFIG_PATH="$work/asound.conf"
mkdir -p "$HOME"

wine_server_running=0
finish() {
  if [ "$wine_server_running" = 1 ]; then
    wineserver -k || true
    wineserver -w || true
  fi
  rm -rf "$work"
}
trap finish EXIT

seconds_since() { echo "$(date +%s.%N) $1" | awk '{ printf "%.2f", $1 - $2 }'; }

t0=$(date +%s.%N)
wine_server_running=1
wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; echo "test-wine: wineboot failed" >&2; exit 1; }
wineserver -w
prefix_seconds="$(seconds_since "$t0")"
echo "wine: $(wine --version), prefix made in $prefix_seconds s"
# One server for every flight: each program then starts in a fraction of a second.
wineserver -p

# The path Wine shows for a Linux one.
windows_path() { local p="$1"; printf 'Z:%s' "${p//\//\\}"; }

state="$work/state"
out="$work/out"

# fly <native|windows> <flight> <result dir> [<gau dir>]: as scripts/test-conformance.sh flies.
fly() {
  local kind="$1" flight="$2" result="$3" gau="${4:-$root/dist/gauges}"
  local panel=()
  grep -q '^[[:space:]]*load[[:space:]]' "$flight" || panel=(--panel "$root/panels/default.panel")
  rm -rf "$state" "$out" "$result"
  mkdir -p "$result"
  local code=0
  if [ "$kind" = native ]; then
    "$native_bench" --state-dir "$state" --out "$out" --no-pictures "${panel[@]}" "$flight" \
      >"$result/transcript.txt" 2>"$result/stderr.txt" </dev/null || code=$?
  else
    [ "${#panel[@]}" -eq 0 ] || panel=(--panel "$(windows_path "$root/panels/default.panel")")
    wine "$exe" --gau "$(windows_path "$gau")" --state-dir "$(windows_path "$state")" --out "$(windows_path "$out")" \
      "${panel[@]}" "$(windows_path "$flight")" >"$result/transcript.txt" 2>"$result/stderr.txt" </dev/null || code=$?
    # Z:\tmp\x\state is /tmp/x/state.
    perl -i -pe 's{Z:(\\[^\s"()]*)}{ $1 =~ tr|\\|/|r }ge' "$result/transcript.txt" "$result/stderr.txt"
  fi
  echo "$code" >"$result/exit-code"
  # The clicks: captured into a WAV natively, played on the sound device on Windows.
  sed -i '/^clicks: /d' "$result/transcript.txt"
  for file in "$out"/events.txt "$out"/named.txt "$state"/registry.reg "$state"/KALVODER.DAT; do
    if [ -e "$file" ]; then cp "$file" "$result/"; fi
  done
  # Key names without case, as Windows reads them.
  if [ -e "$result/registry.reg" ]; then perl -i -pe 's/^(\[.*\])/\L$1/' "$result/registry.reg"; fi
}

. "$root/scripts/flight-comparison.sh"

failures=0
echo "== native modules against the shipped .gau files under Wine"
for flight in "$root"/scripts/flights/*.flight; do
  name="$(basename "$flight" .flight)"
  t=$(date +%s.%N); fly native "$flight" "$work/native-$name"; native_seconds="$(seconds_since "$t")"
  t=$(date +%s.%N); fly windows "$flight" "$work/windows-$name"; windows_seconds="$(seconds_since "$t")"
  if compare "$flight" "$work/native-$name" "$work/windows-$name"; then
    echo "same: $name ($(wc -l <"$work/native-$name/transcript.txt") transcript lines; $(ls "$work/native-$name" | tr '\n' ' '));" \
         "native $native_seconds s, Wine $windows_seconds s"
  else
    failures=$((failures + 1))
  fi
done

echo "== a broken shipped file is caught under Wine"
electrical="$root/scripts/flights/electrical.flight"
gau="$work/gau-charging-speed"
rm -rf "$gau" && cp -r "$root/dist/gauges" "$gau"
# The lamp's charging speed, 328.0f, made 3280.0f: it stays lit with the engine running.
patch_bytes "$gau/finrow.gau" '\x00\x00\xa4\x43' '\x00\x00\x4d\x45'
fly native "$electrical" "$work/native-electrical"
fly windows "$electrical" "$work/broken-charging-speed" "$gau"
if report="$(compare "$electrical" "$work/native-electrical" "$work/broken-charging-speed")"; then
  echo "NOT CAUGHT: the finrow.gau with its charging speed patched flies under Wine as the native module" >&2
  failures=$((failures + 1))
elif ! grep -q 'electrical.flight:[0-9]* (' <<<"$report"; then
  echo "caught, but without naming the flight line: $report" >&2
  failures=$((failures + 1))
else
  echo "caught (charging-speed): $(head -n 1 <<<"$report")"
fi

echo "figures: Wine prefix made in $prefix_seconds s; this check took $(seconds_since "$WEXA_WINE_STARTED") s in all"
if [ "$failures" -ne 0 ]; then
  echo "test-wine: $failures failure(s)" >&2
  exit 1
fi
echo "test-wine: all flights identical on the native modules and on the shipped files under Wine; a broken file caught"
