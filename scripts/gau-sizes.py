#!/usr/bin/env python3
"""Each .gau's size on disk, its resources' share and what is left without them.

usage: scripts/gau-sizes.py [dist/gauges/*.gau]
The resources are the .rsrc section's bytes in the file (SizeOfRawData).
"""
import glob
import struct
import sys


def rsrc_bytes(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    at = pe + 24 + optional
    for i in range(sections):
        name = data[at + 40 * i: at + 40 * i + 8].rstrip(b"\0")
        raw_size = struct.unpack_from("<I", data, at + 40 * i + 16)[0]
        if name == b".rsrc":
            return raw_size
    return 0


files = sys.argv[1:] or sorted(glob.glob("dist/gauges/*.gau"))
print(f"{'module':10} {'file':>8} {'resources':>10} {'without':>8}")
for path in files:
    data = open(path, "rb").read()
    rsrc = rsrc_bytes(data)
    name = path.rsplit("/", 1)[-1]
    print(f"{name:10} {len(data):8} {rsrc:10} {len(data) - rsrc:8}  ({(len(data) - rsrc) / 1024:.1f} KiB)")
