#!/usr/bin/env python3
"""A picture of each gauge for the pilot's guide, drawn by the bench.

For every .gau of --gau, the bench flies a one-gauge panel (the gauge at its
background picture's size, a small margin of panel colour around it) on a
fresh state directory, as a first flight after installation would show it,
and its `mark` writes the PNG.

The native bench loads the modules rebuilt for Linux, so first each .gau's
bitmaps and click are compared byte for byte with the art files the native
module embeds (the names its .rc gives): a picture is only drawn when the
resources it is drawn from are the shipped file's own.

usage: pictures.py --bench <wexa-bench> --source <tree> --art <build/native/art>
                   --gau <dir> --work <dir> --out <dir>
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gau_info import RT_BITMAP, Gau, GauError  # noqa: E402

RT_RCDATA = 10
MARGIN = 8
PANEL_COLOUR = "#2e3236"
BMP_FILE_HEADER = 14

RC_LINE = re.compile(r'^\s*([A-Za-z0-9_]+)\s+(BITMAP|RCDATA)\s+"([^"]+)"')


def rc_resources(rc_path):
    """[(type, name, file)] of a module's .rc, as the build embeds them."""
    out = []
    with open(rc_path, encoding="utf-8") as f:
        for line in f:
            m = RC_LINE.match(line)
            if m:
                ident, kind, file = m.groups()
                name = int(ident) if ident.isdigit() else ident
                out.append((RT_BITMAP if kind == "BITMAP" else RT_RCDATA, name, file))
    return out


def check_same_resources(gau, module, source, art):
    """Raises GauError unless the .gau holds exactly the native module's art."""
    rc = os.path.join(source, "modules", module, f"{module}.rc")
    if not os.path.exists(rc):
        raise GauError(f"{module}: no {rc} to compare the shipped resources with")
    shipped = {key: data for key, data in gau.resources().items() if key[0] in (RT_BITMAP, RT_RCDATA)}
    listed = rc_resources(rc)
    if sorted((t, str(n)) for t, n, _ in listed) != sorted((t, str(n)) for t, n in shipped):
        raise GauError(f"{module}: the .gau's pictures and sounds are not those its .rc names")
    for kind, name, file in listed:
        with open(os.path.join(art, module, file), "rb") as f:
            data = f.read()
        if kind == RT_BITMAP:
            data = data[BMP_FILE_HEADER:]  # a bitmap resource is the file without its file header
        if shipped[(kind, name)] != data:
            raise GauError(f"{module}: resource {name} differs from the bench's {file}")


def draw(bench, module, size, work, out):
    width, height = size
    folder = os.path.join(work, module)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    panel = os.path.join(folder, "gauge.panel")
    with open(panel, "w") as f:
        f.write(f"panel {width + 2 * MARGIN} {height + 2 * MARGIN} background {PANEL_COLOUR}\n")
        f.write(f"gauge {module} at {MARGIN} {MARGIN}\n")
    flight = os.path.join(folder, "picture.flight")
    with open(flight, "w") as f:
        f.write(f"start\nrun 18\nmark {module}\nstop\n")
    result = subprocess.run(
        [bench, "--state-dir", os.path.join(folder, "state"), "--panel", panel, "--out",
         os.path.join(folder, "out"), "--no-animation", flight],
        stdin=subprocess.DEVNULL, capture_output=True, text=True)
    picture = os.path.join(folder, "out", f"01-{module}.png")
    if result.returncode != 0 or not os.path.exists(picture):
        raise GauError(f"{module}: the bench drew no picture (exit code {result.returncode}):\n{result.stderr}")
    shutil.copyfile(picture, os.path.join(out, f"{module}.png"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--bench", "--source", "--art", "--gau", "--work", "--out"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    try:
        for file in sorted(os.listdir(args.gau)):
            if not file.endswith(".gau"):
                continue
            module = file[:-4]
            gau = Gau(os.path.join(args.gau, file))
            check_same_resources(gau, module, args.source, args.art)
            size = gau.bitmap_size(gau.header()["background_resource"])
            draw(args.bench, module, size, args.work, args.out)
            print(f"pictures: {module}: {size[0]} x {size[1]} drawn from the shipped resources")
    except (GauError, OSError) as error:
        print(f"pictures: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
