"""The test pilot: flies FlightGear through its property server while the
panel is flown by tests/flightgear/live.flight, and records what FlightGear's
properties did, so the test can check that the panel's clicks reached them.

    pilot.py <property port> <seconds> <record.json>

Runs in FlightGear's network namespace. Timeline (seconds from its start):
0-10 wings level at throttle 0.6; 10 on, full throttle in a climbing right
turn (15 degrees of bank, 6 nose up). Once the panel has switched the
alternator off and on again, the simulator's alternator fails 3 s later
(master-alt off from here, not from the panel)."""
import json
import socket
import sys
import time

WATCHED = [
    "/engines/active-engine/rpm",
    "/orientation/pitch-deg",
    "/orientation/roll-deg",
    "/controls/lighting/nav-lights",
    "/controls/lighting/landing-lights",
    "/instrumentation/comm[0]/frequencies/selected-mhz",
    "/controls/engines/current-engine/mixture",
    "/controls/engines/current-engine/carb-heat",
    "/controls/switches/master-bat",
    "/controls/switches/master-alt",
    "/instrumentation/low-voltage-led",
]


class PropertyServer:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.file = self.sock.makefile("rb")
        self.sock.sendall(b"data\r\n")

    def get_all(self, paths):
        # One batch of reads a round: the server answers each on its own line.
        self.sock.sendall("".join(f"get {p}\r\n" for p in paths).encode())
        return [self.file.readline().decode().strip() for _ in paths]

    def set(self, path, value):
        self.sock.sendall(f"set {path} {value}\r\n".encode())


def number(text):
    if text in ("true", "false"):
        return 1.0 if text == "true" else 0.0
    try:
        return float(text)
    except ValueError:
        return None


def clamp(x, low, high):
    return max(low, min(high, x))


def main():
    port, seconds, record_path = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    fg = PropertyServer(port)
    start = time.monotonic()
    record = []
    failed = False
    alternator_seen = []  # the panel's alternator switch as it went: 1, 0, 1
    back_on_at = None
    # What the panel is to change starts as FlightGear's c172p starts in
    # the air (a second flight of the test finds the first one's changes).
    for path, value in (("/controls/engines/current-engine/mixture", "1"),
                        ("/controls/engines/current-engine/carb-heat", "1"),
                        ("/instrumentation/comm[0]/frequencies/selected-mhz", "118.3"),
                        ("/controls/lighting/nav-lights", "0"), ("/controls/lighting/landing-lights", "0"),
                        ("/controls/switches/master-bat", "1"), ("/controls/switches/master-alt", "1")):
        fg.set(path, value)
    fg.get_all(["/controls/switches/master-alt"])  # answered once the sets are taken
    print("pilot: flying", flush=True)
    while (now := time.monotonic() - start) < seconds:
        values = dict(zip(WATCHED, map(number, fg.get_all(WATCHED))))
        record.append({"t": round(now, 3), **values})
        turning = now >= 10
        roll = values["/orientation/roll-deg"] or 0.0
        pitch = values["/orientation/pitch-deg"] or 0.0
        target_roll, target_pitch = (15.0, 6.0) if turning else (0.0, 2.0)
        fg.set("/controls/flight/aileron", f"{clamp(0.06 * (target_roll - roll), -0.5, 0.5):.3f}")
        # Elevator up (negative) raises the nose.
        fg.set("/controls/flight/elevator", f"{clamp(-0.04 * (target_pitch - pitch) - 0.05, -0.5, 0.3):.3f}")
        fg.set("/controls/engines/current-engine/throttle", "1.0" if turning else "0.6")
        alternator = values["/controls/switches/master-alt"]
        if alternator is not None and (not alternator_seen or alternator_seen[-1] != alternator):
            alternator_seen.append(alternator)
            if alternator_seen[-3:] == [1.0, 0.0, 1.0] and back_on_at is None:
                back_on_at = now
        if back_on_at is not None and now >= back_on_at + 3 and not failed:
            fg.set("/controls/switches/master-alt", "0")
            failed = True
            print(f"pilot: the simulator's alternator failed at {now:.1f} s", flush=True)
        time.sleep(max(0.0, 0.1 - (time.monotonic() - start - now)))
    with open(record_path, "w") as out:
        json.dump(record, out)


if __name__ == "__main__":
    main()
