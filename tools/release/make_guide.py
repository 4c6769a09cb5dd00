#!/usr/bin/env python3
"""Writes the pilot's guide from the shipped .gau files.

Each gauge's module file, gauge name, picture size, default size and
description are read from the .gau itself (gau_info.py); its picture is the
bench's (pictures.py); its example panel entry takes the position and size
the gauge has on the aircraft's panel (panels/default.panel); what the pilot
does with it comes from gauge-notes.txt.

usage: make_guide.py --gau <dir> --pictures <dir> --panel <file> --template <file>
                     --version <x.y.z> --out <GUIDE.md>
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gau_info import Gau, GauError  # noqa: E402

NOTES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gauge-notes.txt")
PANEL_LINE = re.compile(r"^\s*panel\s+(\d+)\s+(\d+)")
GAUGE_LINE = re.compile(r"^\s*gauge\s+(\S+)\s+at\s+(-?\d+)\s+(-?\d+)(?:\s+size\s+(\d+)(?:\s+(\d+))?)?")


def read_notes():
    notes = {}
    with open(NOTES, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                module, text = line.split(":", 1)
                notes[module.strip()] = text.strip()
    return notes


def read_panel(path):
    """(panel width, height), {module: (x, y, width or None, height or None)}."""
    size, places = None, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0]
            m = PANEL_LINE.match(line)
            if m:
                size = (int(m.group(1)), int(m.group(2)))
            m = GAUGE_LINE.match(line)
            if m:
                module, x, y, w, h = m.groups()
                places[module] = (int(x), int(y), int(w) if w else None, int(h) if h else None)
    if size is None:
        raise GauError(f"{path}: no panel line")
    return size, places


def what_it_is(description, gauge_name):
    """The description without the "WEXA " before it and the gauge name after it."""
    text = description
    if text.startswith("WEXA "):
        text = text[len("WEXA "):]
    suffix = f" - gauge {gauge_name}"
    if text.endswith(suffix):
        text = text[:-len(suffix)]
    return text[:1].upper() + text[1:]


def example_entry(file, gauge_name, place, picture):
    x, y, width, height = place
    width = width or picture[0]
    if height is None:
        height = round(picture[1] * width / picture[0])
    return "\n".join([
        "```text",
        f"module file   {file}",
        f"gauge name    {gauge_name}",
        f"position      x {x}, y {y}",
        f"size          {width} x {height}",
        "```",
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--gau", "--pictures", "--panel", "--template", "--version", "--out"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    try:
        notes = read_notes()
        panel_size, places = read_panel(args.panel)
        rows, sections = [], []
        for file in sorted(f for f in os.listdir(args.gau) if f.endswith(".gau")):
            module = file[:-4]
            gau = Gau(os.path.join(args.gau, file))
            header = gau.header()
            picture = gau.bitmap_size(header["background_resource"])
            strings = gau.version_strings()
            if strings.get("FileVersion") != args.version:
                raise GauError(f"{file}: carries version {strings.get('FileVersion')}, not {args.version}")
            if not os.path.exists(os.path.join(args.pictures, f"{module}.png")):
                raise GauError(f"{file}: no picture {module}.png")
            if module not in notes or module not in places:
                raise GauError(f"{file}: no note in gauge-notes.txt or no place on {args.panel}")
            name = header["gauge_name"]
            what = what_it_is(strings.get("FileDescription", ""), name)
            rows.append(f"| `{file}` | {name} | {picture[0]} x {picture[1]} | {header['default_size']} | {what} |")
            sections.append("\n\n".join([
                f"### {what}: `{file}`",
                f"![{what}](pictures/{module}.png)",
                notes[module],
                f"Module file `{file}`, gauge name \"{name}\", drawn for {picture[0]} x {picture[1]} pixels, "
                f"default size {header['default_size']}. Example panel entry:",
                example_entry(file, name, places[module], picture),
            ]))
        with open(args.template, encoding="utf-8") as f:
            text = f.read()
        for key, value in (("@VERSION@", args.version), ("@PANEL_SIZE@", f"{panel_size[0]} x {panel_size[1]}"),
                           ("@GAUGE_TABLE@", "\n".join(rows)), ("@GAUGES@", "\n\n".join(sections))):
            text = text.replace(key, value)
        left = re.findall(r"@[A-Z_]+@", text)
        if left:
            raise GauError(f"{args.template}: nothing fills {', '.join(sorted(set(left)))}")
    except (GauError, OSError, ValueError) as error:
        print(f"make_guide: {error}", file=sys.stderr)
        return 1
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
