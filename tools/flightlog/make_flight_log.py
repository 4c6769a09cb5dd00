#!/usr/bin/env python3
"""Writes a made-up flight in the CSV log format of light-aircraft flight-data
recorders (one row a second), for replays and benchmarks on the bench.

The flight: parked with the engine off, start, taxi, run-up, take-off, a
climb, a right and a left turn, cruise, a descent, landing, taxi in,
shutdown. With --hours the cruise is stretched to that total length.

The log carries what real logs carry: padded fields, fields left empty
(no GPS fix at first, a sensor dropping out), a second written twice and a
second skipped, and -- unless --clean -- a last line cut off as by a power
failure.

    make_flight_log.py [--hours H] [--clean] [--seed N] > flight.csv
"""
import argparse
import datetime
import math
import random
import sys

COLUMNS = [
    ("Lcl Date", "yyy-mm-dd"), ("Lcl Time", "hh:mm:ss"), ("UTCOfst", "hh:mm"), ("AtvWpt", "ident"),
    ("Latitude", "degrees"), ("Longitude", "degrees"), ("AltB", "ft Baro"), ("BaroA", "inch"),
    ("AltMSL", "ft msl"), ("OAT", "deg C"), ("IAS", "kt"), ("GndSpd", "kt"), ("VSpd", "fpm"),
    ("Pitch", "deg"), ("Roll", "deg"), ("LatAc", "G"), ("NormAc", "G"), ("HDG", "deg"), ("TRK", "deg"),
    ("volt1", "volts"), ("volt2", "volts"), ("amp1", "amps"), ("amp2", "amps"), ("FQtyL", "gals"),
    ("FQtyR", "gals"), ("E1 FFlow", "gph"), ("E1 OilT", "deg F"), ("E1 OilP", "psi"), ("E1 FPres", "psi"),
    ("E1 RPM", "rpm"), ("E1 CHT1", "deg F"), ("E1 CHT2", "deg F"), ("E1 CHT3", "deg F"), ("E1 CHT4", "deg F"),
    ("E1 EGT1", "deg F"), ("E1 EGT2", "deg F"), ("E1 EGT3", "deg F"), ("E1 EGT4", "deg F"),
    ("AltGPS", "ft wgs"), ("TAS", "kt"), ("HSIS", "enum"), ("CRS", "deg"), ("NAV1", "MHz"), ("NAV2", "MHz"),
    ("COM1", "MHz"), ("COM2", "MHz"), ("HCDI", "fsd"), ("VCDI", "fsd"), ("WndSpd", "kt"), ("WndDr", "deg"),
    ("WptDst", "nm"), ("WptBrg", "deg"), ("MagVar", "deg"), ("AfcsOn", "bool"), ("GPSfix", "enum"),
]

# (seconds, rpm, pitch, roll): targets the aircraft flies towards from then on.
# The day the made-up flight starts.
START_DATE = datetime.date(2026, 5, 14)

PHASES = [
    (0, 0, 0.0, 0.0),        # parked, engine off
    (30, 1000, 0.0, 0.0),    # start and taxi
    (120, 1800, 0.0, 0.0),   # run-up
    (150, 1000, 0.0, 0.0),
    (170, 2550, 0.0, 0.0),   # take-off roll
    (195, 2500, 9.0, 0.0),   # rotate and climb
    (280, 2450, 7.0, 25.0),  # climbing right turn
    (330, 2450, 6.0, 0.0),
    (360, 2350, 2.0, -20.0), # left turn
    (400, 2300, 0.5, 0.0),   # cruise
    (520, 1900, -4.0, 0.0),  # descent
    (600, 1700, -3.0, -15.0),
    (640, 1500, -2.5, 0.0),  # final
    (690, 1100, 1.0, 0.0),   # flare and roll-out
    (710, 1000, 0.0, 0.0),   # taxi in
    (790, 0, 0.0, 0.0),      # shutdown
    (810, 0, 0.0, 0.0),
]
CRUISE_AT, DESCENT_AT = 400, 520


def phases_for(seconds_total):
    """The phases with the cruise stretched so the flight lasts seconds_total."""
    stretch = max(0, seconds_total - PHASES[-1][0])
    return [(t + (stretch if t >= DESCENT_AT else 0), *rest) for t, *rest in PHASES]


def frequencies(t, phases):
    descent = next(p[0] for p in phases if p[1] == 1900)
    com1 = 120.525 if t < 260 else (124.350 if t < descent + 40 else 119.275)
    nav1 = 110.80 if t < 300 else 113.90
    nav2 = 114.30 if t < 450 else 109.65
    return com1, nav1, nav2


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--hours", type=float, default=0.0, help="stretch the cruise to this total length")
    parser.add_argument("--clean", action="store_true", help="end on a whole line (no power-cut damage)")
    parser.add_argument("--seed", type=int, default=13)
    args = parser.parse_args()
    rnd = random.Random(args.seed)
    total = max(PHASES[-1][0], int(args.hours * 3600))
    phases = phases_for(total)

    out = sys.stdout
    out.write('#airframe_info, log_version="1.00", airframe_name="WEXA Trainer", unit_software_part_number="000-A0000-00",'
              ' unit_software_version="9.00", system_software_part_number="000-A0000-00", system_id="WX-13",'
              ' mode=NORMAL,\n')
    out.write("#" + ",".join(f"{unit:>9}" for _, unit in COLUMNS) + ",\n")
    out.write(",".join(f"{name:>9}" for name, _ in COLUMNS) + ",\n")

    rpm = pitch = roll = 0.0
    psi = 0.0
    heading = 275.0
    lat, lon, alt = 47.45833, 8.54806, 1416.0
    fuel = 24.0
    repeated_at, skipped_at = 200, 241  # a second written twice, a second missing
    t = 0
    lines = []
    while t <= total:
        target = max(p for p in phases if p[0] <= t)
        _, rpm_target, pitch_target, roll_target = target
        rpm += (rpm_target - rpm) * (0.35 if rpm_target else 0.6)
        if rpm < 8:
            rpm = 0.0
        pitch += max(-2.0, min(2.0, pitch_target - pitch))
        roll += max(-5.0, min(5.0, roll_target - roll))
        # A little turbulence in the air.
        airborne = 195 <= t < phases[-4][0]
        shown_pitch = pitch + (rnd.uniform(-0.4, 0.4) if airborne else 0.0)
        shown_roll = roll + (rnd.uniform(-1.5, 1.5) if airborne else 0.0)
        running = rpm > 0
        psi += ((14.0 + 8.0 * min(1.0, rpm / 2500.0) if running else 0.0) - psi) * 0.5
        heading = (heading + math.tan(math.radians(roll)) * 3.0) % 360.0
        speed = 0.0 if not running else (12.0 if not airborne else 95.0 + 2 * pitch)
        lat += speed / 3600.0 / 60.0 * math.cos(math.radians(heading))
        lon += speed / 3600.0 / 60.0 * math.sin(math.radians(heading)) / math.cos(math.radians(lat))
        vspeed = 0.0 if not airborne else 100.0 * pitch
        alt += vspeed / 60.0
        fuel -= (8.0 * rpm / 2500.0) / 3600.0
        com1, nav1, nav2 = frequencies(t, phases)

        clock = 9 * 3600 + 12 * 60 + t
        # Past midnight the date moves on and the clock starts again at 00:00:00.
        day = START_DATE + datetime.timedelta(days=clock // 86400)
        clock %= 86400
        fix = t >= 20
        row = {
            "Lcl Date": day.isoformat(), "Lcl Time": f"{clock // 3600:02d}:{clock // 60 % 60:02d}:{clock % 60:02d}",
            "UTCOfst": "+02:00", "AtvWpt": "LSZH" if fix else "",
            "Latitude": f"{lat:.7f}" if fix else "", "Longitude": f"{lon:.7f}" if fix else "",
            "AltB": f"{alt:.1f}", "BaroA": "29.92", "AltMSL": f"{alt + 12:.1f}", "OAT": f"{14.0 - alt / 500:.1f}",
            "IAS": f"{speed:.2f}", "GndSpd": f"{speed * 1.05:.2f}" if fix else "", "VSpd": f"{vspeed:.2f}",
            "Pitch": f"{shown_pitch:.2f}", "Roll": f"{shown_roll:.2f}", "LatAc": "0.00", "NormAc": "0.00",
            "HDG": f"{heading:.1f}", "TRK": f"{heading:.1f}" if fix else "",
            "volt1": f"{28.1 if running else 24.3:.1f}", "volt2": f"{28.0 if running else 24.2:.1f}",
            "amp1": f"{12.5 if running else -3.1:.1f}", "amp2": "0.0", "FQtyL": f"{fuel / 2:.2f}",
            "FQtyR": f"{fuel / 2:.2f}", "E1 FFlow": f"{8.0 * rpm / 2500.0:.2f}",
            "E1 OilT": f"{120 + rpm / 30:.1f}", "E1 OilP": f"{60 * min(1, rpm / 1000):.1f}",
            "E1 FPres": f"{psi:.2f}", "E1 RPM": f"{rpm:.1f}",
            "AltGPS": f"{alt + 40:.1f}" if fix else "", "TAS": f"{speed * 1.03:.2f}", "HSIS": "GPS",
            "CRS": "275.0", "NAV1": f"{nav1:.2f}", "NAV2": f"{nav2:.2f}", "COM1": f"{com1:.3f}",
            "COM2": "121.500", "HCDI": "", "VCDI": "", "WndSpd": "8.0", "WndDr": "240.0",
            "WptDst": "3.2", "WptBrg": "275.0", "MagVar": "-2.5", "AfcsOn": "0", "GPSfix": "3D" if fix else "NoSoln",
        }
        for i in range(4):
            row[f"E1 CHT{i + 1}"] = f"{100 + rpm / 7 + 3 * i:.1f}"
            row[f"E1 EGT{i + 1}"] = f"{300 + rpm / 2.2 + 5 * i:.1f}"
        # Sensors drop out now and then: the field is left empty.
        if t in (140, 141):
            row["E1 FPres"] = ""
        if t == 333:
            row["E1 RPM"] = ""
        if 455 <= t < 470:
            row["NAV2"] = ""
        line = ",".join(f"{row[name]:>9}" for name, _ in COLUMNS) + ","
        if t == skipped_at:
            t += 1
            continue
        lines.append(line)
        if t == repeated_at:
            lines.append(line)
        t += 1

    out.write("\n".join(lines) + "\n")
    if not args.clean:
        # The power went while a row was being written.
        out.write(lines[-1][: len(lines[-1]) // 3])


if __name__ == "__main__":
    main()
