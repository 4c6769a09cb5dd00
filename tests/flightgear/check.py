"""Checks the live test against FlightGear: the bench's transcript (what the
gauges showed against what the simulator sent, the panel's commands and their
answers) and the pilot's record of FlightGear's own properties.

    check.py <bench transcript> <pilot record.json>

Prints one line a check and 'N passed, M failed'; exits 1 on any failure."""
import json
import re
import sys

transcript = open(sys.argv[1]).read()
record = json.load(open(sys.argv[2]))
results = []


def check(name, ok, detail):
    results.append(ok)
    print(f"{'ok  ' if ok else 'FAIL'} {name}: {detail}")


def found(pattern):
    m = re.search(pattern, transcript, re.M)
    return m


m = found(r"^rpm: largest difference ([\d.]+) rpm \(([\d.]+) %\).*; (\d+) cycles compared")
check("tachometer within 1 % of the simulator's rpm", bool(m) and float(m.group(2)) <= 1.0 and int(m.group(3)) > 500,
      m.group(0) if m else "no rpm comparison in the transcript")
for axis in ("pitch", "bank"):
    m = found(rf"^{axis}: largest difference ([\d.]+) degrees.*; (\d+) cycles compared")
    check(f"horizon {axis} within 0.5 degree", bool(m) and float(m.group(1)) <= 0.5 and int(m.group(2)) > 500,
          m.group(0) if m else f"no {axis} comparison")
for radio in ("COM1", "NAV1", "NAV2"):
    m = found(rf"^{radio}: (\d+) of (\d+) cycles showed another frequency")
    check(f"{radio} window shows the simulator's frequency", bool(m) and m.group(1) == "0" and int(m.group(2)) > 500,
          m.group(0) if m else f"no {radio} comparison")
m = found(r"^panel to simulator: (\d+) lines sent.*answered in at most ([\d.]+) ms, mean ([\d.]+) ms \((\d+) answers\)")
check("clicks answered by the simulator within 200 ms", bool(m) and float(m.group(2)) <= 200 and int(m.group(4)) >= 8,
      m.group(0) if m else "no command summary")
m = found(r"^datagram to gauge: .*")
check("datagram to gauge reported", bool(m), m.group(0) if m else "none")
m = found(r"^simulator: (\d+) datagrams, (\d+) taken, .* (\d+) lost")
check("every datagram taken, none lost", bool(m) and m.group(1) == m.group(2) and m.group(3) == "0" and int(m.group(2)) > 300,
      m.group(0) if m else "no datagram summary")

# The generator lamp at the three 'show finrow' lines: dark (our alternator
# off), dark (charging), lit (the simulator's alternator failed).
lamps = re.findall(r"> show finrow\n(?:  finrow[^\n]*\n)*?  finrow\s+icon 8192[^\n]*\n", transcript)
states = ["dark" if "hidden" in block.splitlines()[-1] else "lit" for block in lamps]
check("generator lamp dark, dark, then lit after the simulator's alternator failed", states == ["dark", "dark", "lit"],
      f"{states}")


def values(path, start=0.0, end=1e9):
    return [r[path] for r in record if start <= r["t"] < end and r.get(path) is not None]


rpm_before, rpm_after = values("/engines/active-engine/rpm", 5, 10), values("/engines/active-engine/rpm", 25, 35)
check("the simulator's rpm changed with the throttle", bool(rpm_before and rpm_after) and
      min(rpm_after) - max(rpm_before) > 200, f"{max(rpm_before or [0]):.0f} -> {min(rpm_after or [0]):.0f}")
bank = values("/orientation/roll-deg", 25, 48)
check("a climbing right turn", bool(bank) and min(bank) > 5, f"bank {min(bank or [0]):.1f}..{max(bank or [0]):.1f}")
for path, what in (("/controls/lighting/nav-lights", "nav lights"), ("/controls/lighting/landing-lights", "landing lights")):
    v = values(path)
    check(f"{what} switched on from the panel", bool(v) and v[0] == 0 and v[-1] == 1, f"{v[0] if v else None} -> {v[-1] if v else None}")
com = values("/instrumentation/comm[0]/frequencies/selected-mhz")
check("COM1 tuned and swapped from the panel", bool(com) and com[0] != com[-1], f"{com[0] if com else None} -> {com[-1] if com else None}")
mix = values("/controls/engines/current-engine/mixture")
check("mixture pulled from the panel", bool(mix) and mix[0] == 1 and 0 < mix[-1] < 1, f"{mix[0] if mix else None} -> {mix[-1] if mix else None}")
carb = values("/controls/engines/current-engine/carb-heat")
check("carburettor heat toggled from the panel", bool(carb) and carb[0] != carb[-1], f"{carb[0] if carb else None} -> {carb[-1] if carb else None}")
# FlightGear's alternator switch over the flight: on, off and on again from
# the panel, then off for good when the pilot fails it.
alternator = []
for r in record:
    v = r.get("/controls/switches/master-alt")
    if v is not None and (not alternator or alternator[-1][0] != v):
        alternator.append((v, r["t"]))
check("alternator off and on again from the panel", [v for v, _ in alternator][:4] == [1.0, 0.0, 1.0, 0.0],
      " -> ".join(f"{v:.0f} at {t:.1f} s" for v, t in alternator))

passed = sum(results)
print(f"{passed} passed, {len(results) - passed} failed")
sys.exit(0 if passed == len(results) else 1)
