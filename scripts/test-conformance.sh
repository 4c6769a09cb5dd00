#!/usr/bin/env bash
# The shipped .gau files must behave exactly as the native modules do.
#
# Every flight in scripts/flights/ is flown twice: by the native bench on the
# native modules, and by the 32-bit bench (under qemu-i386) on the .gau files
# in dist/gauges, each on a fresh state directory. The transcripts, stderr,
# events.txt, named.txt, clicks.wav, registry.reg and KALVODER.DAT must be
# identical byte for byte. A difference is reported with the flight line
# whose output first differs.
#
# Then the comparison is shown to catch a broken file: copies of the .gau
# files with one constant patched (the generator lamp's charging speed) and
# with one record word patched (the lamp's position) must each fail it,
# naming the flight line. Last, the loader's errors: a truncated file, a bad
# PE signature, an import the host does not provide, a missing export and a
# file that names itself another module are each reported clearly while the
# rest of the panel flies.
#
# Needs the win32 and native builds (scripts/build.sh); builds the i386 one
# and runs its tests first.
#
# usage: scripts/test-conformance.sh [--gau <dir>]
# --gau (or WEXA_GAU_DIR) flies the .gau files of another directory, such as
# a release's, unpacked from its zip; the 32-bit host's tests read them too.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="$(nproc 2>/dev/null || echo 2)"
gau_dir="${WEXA_GAU_DIR:-$root/dist/gauges}"
if [ "${1:-}" = --gau ] && [ -n "${2:-}" ]; then
  gau_dir="$2"
elif [ $# -ne 0 ]; then
  echo "usage: scripts/test-conformance.sh [--gau <dir>]" >&2
  exit 2
fi
gau_dir="$(cd "$gau_dir" && pwd)" || { echo "test-conformance: no directory $gau_dir" >&2; exit 1; }
export WEXA_GAU_DIR="$gau_dir"

cmake --preset i386 >/dev/null
cmake --build --preset i386 -j "$jobs"
# The 32-bit host's own tests on the shipped files, under qemu-i386.
ctest --preset i386 -j "$jobs"

native_bench="$root/build/native/bin/wexa-bench"
shipped_bench="$root/build/i386/bin/wexa-bench"
for needed in "$native_bench" "$shipped_bench" "$gau_dir/finrow.gau"; do
  [ -e "$needed" ] || { echo "test-conformance: $needed is missing (run scripts/build.sh)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Both benches fly in the same places, one after the other, so that the paths
# they print are the same.
state="$work/state"
out="$work/out"

# fly <native|shipped> <flight> <result dir> [<gau dir>]
fly() {
  local kind="$1" flight="$2" result="$3" gau="${4:-$gau_dir}"
  local panel=()
  grep -q '^[[:space:]]*load[[:space:]]' "$flight" || panel=(--panel "$root/panels/default.panel")
  rm -rf "$state" "$out" "$result"
  mkdir -p "$result"
  local code=0
  if [ "$kind" = native ]; then
    "$native_bench" --state-dir "$state" --out "$out" --no-pictures "${panel[@]}" "$flight" \
      >"$result/transcript.txt" 2>"$result/stderr.txt" </dev/null || code=$?
  else
    qemu-i386 "$shipped_bench" --gau "$gau" --state-dir "$state" --out "$out" "${panel[@]}" "$flight" \
      >"$result/transcript.txt" 2>"$result/stderr.txt" </dev/null || code=$?
  fi
  echo "$code" >"$result/exit-code"
  for file in "$out"/events.txt "$out"/named.txt "$out"/clicks.wav "$state"/registry.reg "$state"/KALVODER.DAT; do
    if [ -e "$file" ]; then cp "$file" "$result/"; fi
  done
}

# flight_line_of, compare and patch_bytes: what this comparison shares with
# the one under Wine (scripts/test-wine.sh).
. "$root/scripts/flight-comparison.sh"

failures=0
echo "== native modules against the shipped .gau files in $gau_dir"
for flight in "$root"/scripts/flights/*.flight; do
  name="$(basename "$flight" .flight)"
  fly native "$flight" "$work/native-$name"
  fly shipped "$flight" "$work/shipped-$name"
  if compare "$flight" "$work/native-$name" "$work/shipped-$name"; then
    echo "same: $name ($(wc -l <"$work/native-$name/transcript.txt") transcript lines; $(ls "$work/native-$name" | tr '\n' ' '))"
  else
    failures=$((failures + 1))
  fi
done

echo "== a broken shipped file is caught"
electrical="$root/scripts/flights/electrical.flight"
fly native "$electrical" "$work/native-electrical"
for broken in charging-speed lamp-position; do
  gau="$work/gau-$broken"
  rm -rf "$gau" && cp -r "$gau_dir" "$gau"
  case "$broken" in
    # The lamp's charging speed, 328.0f, made 3280.0f: it stays lit with the engine running.
    charging-speed) patch_bytes "$gau/finrow.gau" '\x00\x00\xa4\x43' '\x00\x00\x4d\x45' ;;
    # The lamp element's record (an icon, bitmap 8192) moved to x = 5.
    lamp-position) patch_bytes "$gau/finrow.gau" '\x04\x00\x00\x00\x00\x20\x00\x00\x00\x00\x00\x00' \
                     '\x04\x00\x00\x00\x00\x20\x00\x00\x05\x00\x00\x00' ;;
  esac
  fly shipped "$electrical" "$work/broken-$broken" "$gau"
  if report="$(compare "$electrical" "$work/native-electrical" "$work/broken-$broken")"; then
    echo "NOT CAUGHT: the finrow.gau with its $broken patched flies as the native module" >&2
    failures=$((failures + 1))
  elif ! grep -q 'electrical.flight:[0-9]* (' <<<"$report"; then
    echo "caught, but without naming the flight line: $report" >&2
    failures=$((failures + 1))
  else
    echo "caught ($broken): $(head -n 1 <<<"$report")"
  fi
done

echo "== loader errors: a clear message, and the rest of the panel flies"
cat >"$work/rest.flight" <<'EOF'
start
click brannoc 23 50
run 2
show brannoc
EOF
cat >"$work/panel.panel" <<'EOF'
panel 400 200
gauge brannoc at 0 0
gauge pellun at 100 0
EOF
# case name | how the copy of pellun.gau is broken | what the message must say
while IFS='|' read -r case how expected; do
  gau="$work/gau-$case"
  rm -rf "$gau" && mkdir -p "$gau" && cp "$gau_dir/brannoc.gau" "$gau/"
  case "$how" in
    truncate) head -c 3000 "$gau_dir/pellun.gau" >"$gau/pellun.gau" ;;
    signature) cp "$gau_dir/pellun.gau" "$gau/" &&
               perl -0777 -i -pe 'substr($_, unpack("V", substr($_, 0x3C, 4)) + 1, 1) = "X"' "$gau/pellun.gau" ;;
    import) cp "$gau_dir/pellun.gau" "$gau/" && patch_bytes "$gau/pellun.gau" 'GetActiveWindow\x00' 'GetActiveWindoz\x00' ;;
    export) cp "$gau_dir/pellun.gau" "$gau/" && patch_bytes "$gau/pellun.gau" 'Linkage\x00' 'Linkagf\x00' ;;
    name) cp "$gau_dir/ravolt.gau" "$gau/pellun.gau" ;;
    read-only) cp "$gau_dir/pellun.gau" "$gau/" &&
               perl -0777 -i -pe 'my $pe = unpack("V", substr($_, 0x3C, 4)); my $count = unpack("v", substr($_, $pe + 6, 2));
                                  my $table = $pe + 24 + unpack("v", substr($_, $pe + 20, 2));
                                  for my $i (0 .. $count - 1) { my $at = $table + 40 * $i + 36;
                                    substr($_, $at, 4) = pack("V", unpack("V", substr($_, $at, 4)) & 0x7FFFFFFF); }' "$gau/pellun.gau" ;;
    huge) cp "$gau_dir/pellun.gau" "$gau/" && truncate -s 3G "$gau/pellun.gau" ;;
  esac
  code=0
  qemu-i386 "$shipped_bench" --gau "$gau" --state-dir "$state" --panel "$work/panel.panel" "$work/rest.flight" \
    >"$work/$case.out" 2>"$work/$case.err" </dev/null || code=$?
  message="$(grep 'pellun.gau' "$work/$case.err" || true)"
  if [ "$code" -ne 1 ] || ! grep -qF "$expected" <<<"$message" || ! grep -q 'brannoc   icon' "$work/$case.out"; then
    echo "loader error '$case': exit code $code, expected 1 with \"$expected\" and the flight flown on" >&2
    cat "$work/$case.err" >&2
    failures=$((failures + 1))
  else
    echo "reported ($case): ${message#wexa-bench: }"
  fi
done <<'EOF'
truncated|truncate|the file is truncated
bad-signature|signature|bad PE signature
unknown-import|import|imports what this host does not provide: USER32.dll!GetActiveWindoz
missing-export|export|does not export Linkage
wrong-name|name|names itself "ravolt.gau" in its exports, not "pellun.gau"
read-only-import-table|read-only|ImportTable lies in section .data, which is read-only
sparse-3-GB|huge|is larger than 64 MiB
EOF

if [ "$failures" -ne 0 ]; then
  echo "test-conformance: $failures failure(s)" >&2
  exit 1
fi
echo "test-conformance: all flights identical native and shipped; broken files caught"
