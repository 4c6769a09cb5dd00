#!/usr/bin/env bash
# Kills benches at random moments while they fly and save both stores (the
# radios' settings store and the hour meter's file), and checks that no
# file is ever damaged, the hour meter never goes back, a second bench on
# the same state directory is always refused, and the next bench leaves no
# temporary file behind.
#
#   scripts/test-kills.sh [<kills>]     (default 200; needs build/native)
set -euo pipefail
cd "$(dirname "$0")/.."

kills="${1:-200}"
bench="$PWD/build/native/bin/wexa-bench"
# Under the build tree: nothing else on the machine clears it meanwhile.
work="$(mktemp -d "$PWD/build/test-kills.XXXXXX")"
trap 'rm -rf "$work"' EXIT
state="$work/state"

cat >"$work/kill.panel" <<'PANEL'
panel 700 300
gauge brannoc at 0 0 size 100
gauge morvane at 100 0 size 300
gauge sardel at 100 150 size 300
gauge kalvoder at 420 0 size 150
PANEL
{
    printf 'click brannoc 65 50\nclick brannoc 20 50\nengine start\nthrottle 1\n'
    for _ in $(seq 1 2000); do
        printf 'click morvane 160 20\nclick sardel 195 30\nrun 180\n'
    done
    # Then on and on: every bench is ended by its kill, never by the flight's
    # end (a fast machine flew the clicks above within the wait before the
    # kill, and a second bench then rightly found the directory free).
    printf 'run 1000000000\n'
} >"$work/kill.flight"

# The hour meter's reading as one count of ticks. The file holds five
# little-endian 32-bit values: the thousands, hundreds, tens and units drums
# in steps (six to a digit; the units drum steps within the last tenth of an
# hour) and the ticks of the hour (1080 an hour).
meter_ticks() {
    od -An -v -t d4 "$state/KALVODER.DAT" |
        awk '{ for (i = 1; i <= NF; i++) v[n++] = $i }
             END { hours = int(v[0] / 6) * 1000 + int(v[1] / 6) * 100 + int(v[2] / 6) * 10 + int(v[3] / 6)
                   print hours * 1080 + v[4] }'
}

damaged=0
left_by_kills=0
went_back=0
refused=0
second_benches=0
last_ticks=0
fail() { echo "test-kills: $*" >&2; damaged=$((damaged + 1)); }

# A kill can land before the first bench made the state directory: then
# there is nothing to look at yet.
temporary_files() {
    [[ -d "$state" ]] || return 0
    find "$state" -type f \( -iname '*.tmp' -o -iname '*.tmp[.-]*' -o -name 'wexa-bench.probe-*' \)
}

check_state() {
    if [[ -e "$state/registry.reg.damaged" ]]; then
        fail "the settings store was damaged (after kill $1)"
        rm -f "$state/registry.reg.damaged"
    fi
    if grep -qis "damaged" "$work/out.txt" "$work/err.txt"; then fail "a bench reported damage (after kill $1)"; fi
    if [[ -e "$state/KALVODER.DAT" ]]; then
        local size
        size="$(stat -c %s "$state/KALVODER.DAT")"
        if [[ "$size" != 20 ]]; then
            fail "KALVODER.DAT holds $size bytes (after kill $1)"
        else
            local ticks
            ticks="$(meter_ticks)"
            if ((ticks < last_ticks)); then
                echo "test-kills: the hour meter went back from $last_ticks to $ticks ticks (after kill $1)" >&2
                went_back=$((went_back + 1))
            fi
            last_ticks="$ticks"
        fi
    fi
}

# Whether the bench is still running (a bench that ended is our zombie until
# it is waited for, and kill -0 would still find it).
running() {
    local state_letter
    state_letter="$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)"
    [[ -n "$state_letter" && "$state_letter" != Z ]]
}

for kill in $(seq 1 "$kills"); do
    # No transcript of the bench before: its "state directory:" line must not
    # pass for this one's before this one has even started.
    rm -f "$work/out.txt" "$work/err.txt"
    "$bench" --state-dir "$state" --panel "$work/kill.panel" "$work/kill.flight" \
        </dev/null >"$work/out.txt" 2>"$work/err.txt" &
    pid=$!
    sleep "0.$(printf '%03d' $((RANDOM % 600)))"
    # Now and then a second bench on the same directory, while the first holds
    # it (it said so: the lock is taken before that line).
    if ((kill % 10 == 0)) && grep -qs "^state directory:" "$work/out.txt" && running "$pid"; then
        second_benches=$((second_benches + 1))
        if ! "$bench" --state-dir "$state" "$work/kill.flight" </dev/null >"$work/second.txt" 2>&1 &&
            grep -q "is in use by another bench (process $pid)" "$work/second.txt"; then
            refused=$((refused + 1))
        else
            echo "test-kills: a second bench was not refused:" >&2
            cat "$work/second.txt" >&2
        fi
    fi
    # An abrupt end, an interrupt, or an interrupt cut short while it saves.
    case $((RANDOM % 3)) in
        0) kill -KILL "$pid" 2>/dev/null || true ;;
        1) kill -TERM "$pid" 2>/dev/null || true ;;
        2) kill -INT "$pid" 2>/dev/null || true
           sleep "0.00$((RANDOM % 10))"
           kill -KILL "$pid" 2>/dev/null || true ;;
    esac
    wait "$pid" 2>/dev/null || true
    check_state "$kill"
    left_by_kills=$((left_by_kills + $(temporary_files | wc -l)))
done

# The next bench, flown to its end, clears what the killed ones left.
printf 'run 1\nstop\n' >"$work/short.flight"
"$bench" --state-dir "$state" --panel "$work/kill.panel" "$work/short.flight" </dev/null >"$work/out.txt" 2>"$work/err.txt" ||
    fail "the bench after the kills failed: $(cat "$work/err.txt")"
check_state "the last"
stray="$(temporary_files | wc -l)"
if ((stray > 0)); then find "$state" -type f >&2; fi

echo "test-kills: $kills kills: $damaged damaged files, $went_back hour-meter readings that went back," \
    "$stray stray temporary files after the next run ($left_by_kills left by kills meanwhile), $refused of $second_benches second benches refused;" \
    "the hour meter counted $last_ticks ticks"
((damaged == 0 && went_back == 0 && stray == 0 && refused == second_benches))
