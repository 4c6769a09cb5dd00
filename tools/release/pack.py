#!/usr/bin/env python3
"""Packs a folder into a zip that is the same bytes every time.

Entries in sorted order (folders before their contents), every entry dated
at the given time (the commit's, SOURCE_DATE_EPOCH) in UTC, the same
permissions for every file and folder, no extra fields, deflated at one level.

usage: pack.py --root <dir> --epoch <seconds> --out <file.zip> <folder under root>
"""
import argparse
import os
import sys
import time
import zipfile

EARLIEST_ZIP_DATE = (1980, 1, 1, 0, 0, 0)


def zip_date(epoch):
    stamp = time.gmtime(epoch)[:6]
    return max(stamp, EARLIEST_ZIP_DATE)


def entries(root, folder):
    """Archive names under root/folder, sorted, folders ending in '/'."""
    names = []
    for directory, subdirectories, files in os.walk(os.path.join(root, folder)):
        relative = os.path.relpath(directory, root).replace(os.sep, "/")
        names.append(relative + "/")
        names.extend(f"{relative}/{f}" for f in files)
    return sorted(names)


def pack(root, folder, epoch, out):
    date = zip_date(epoch)
    partial = out + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in entries(root, folder):
            info = zipfile.ZipInfo(name, date_time=date)
            info.create_system = 3  # Unix, so the permissions below are read
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(os.path.join(root, name), "rb") as f:
                    archive.writestr(info, f.read(), compresslevel=9)
    os.replace(partial, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--epoch", required=True, type=int)
    parser.add_argument("--out", required=True)
    parser.add_argument("folder")
    args = parser.parse_args()
    if not os.path.isdir(os.path.join(args.root, args.folder)):
        print(f"pack: no folder {args.folder} in {args.root}", file=sys.stderr)
        return 1
    pack(args.root, args.folder, args.epoch, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
