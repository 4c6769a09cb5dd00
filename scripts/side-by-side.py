#!/usr/bin/env python3
"""Runs the same benchmarks from an earlier build and from this one, in turns
within one run, and prints each figure before and after with their ratio.

    scripts/side-by-side.py [--before DIR] [--after DIR] [--rounds N]

DIR is a build's bin folder (default before: /work/baseline/build/native/bin,
after: build/native/bin). The figures: the two-hour replay with nothing
written (CPU time per replay), the whole-panel cycle (median), and a frame
of the default panel moving (median, and against a memcpy of its pixels)
and standing still.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

# (program, filter, what to take from the result, unit)
FIGURES = [
    ("wexa-flight-benchmarks", "BM_ReplayAsFastAsPossible/minutes:120", "cpu_time", "ms"),
    ("wexa-flight-benchmarks", "BM_ReplayAsFastAsPossible/minutes:120", "real_time", "ms"),
    ("wexa-benchmarks", "BM_PanelUpdateCycle", "cycle_median_us", "us"),
    ("wexa-benchmarks", "BM_DefaultPanelFrameMoving", "frame_median_us", "us"),
    ("wexa-benchmarks", "BM_DefaultPanelFrameMoving", "frame_over_memcpy", "x"),
    ("wexa-benchmarks", "BM_DefaultPanelFrameMoving", "malloc_level_allocations_per_frame", "n"),
    ("wexa-benchmarks", "BM_DefaultPanelFrameUnchanged", "real_time", "us"),
]


def run(folder, program, pattern):
    path = os.path.join(folder, program)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        # The figures go to a file: the panel's gauges may print to stdout.
        subprocess.run([path, "--benchmark_filter=^" + pattern, "--benchmark_out=" + out.name,
                        "--benchmark_out_format=json"], check=True, capture_output=True, cwd=tempfile.gettempdir())
        results = json.load(open(out.name))["benchmarks"]
    if not results:
        sys.exit(f"{path}: no benchmark matched {pattern}")
    return results[0]


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", default="/work/baseline/build/native/bin")
    parser.add_argument("--after", default=os.path.join(here, "build/native/bin"))
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    for folder in (args.before, args.after):
        if not os.path.isdir(folder):
            print(f"side-by-side: skipped, no build at {folder}")
            return 0
    seen = {}
    runs = sorted({(program, pattern) for program, pattern, _key, _unit in FIGURES})
    for _ in range(args.rounds):
        for program, pattern in runs:
            for side, folder in (("before", args.before), ("after", args.after)):
                result = run(folder, program, pattern)
                for p, q, key, _unit in FIGURES:
                    if (p, q) == (program, pattern):
                        seen.setdefault((p, q, key), {}).setdefault(side, []).append(float(result[key]))
    print(f"{'figure':60} {'before':>10} {'after':>10} {'after/before':>13}  (medians of {args.rounds} rounds)")
    for program, pattern, key, unit in FIGURES:
        sides = seen[(program, pattern, key)]
        before = statistics.median(sides["before"])
        after = statistics.median(sides["after"])
        ratio = f"{after / before:13.2f}" if before else f"{'-':>13}"
        print(f"{pattern + ' ' + key + ' (' + unit + ')':60} {before:10.3f} {after:10.3f} {ratio}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
