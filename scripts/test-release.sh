#!/usr/bin/env bash
# A release can be rebuilt byte for byte: two release builds of the same
# commit, in different directories, at different times and in different time
# zones, give the same .gau files and the same zip. The first build is the
# full one (its zip's own files pass the byte tests, among them the version
# resource's, and fly the conformance flights); the second only builds and
# packs, and every hash is compared with the first's.
#
# usage: scripts/test-release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

if ! git rev-parse --verify -q HEAD >/dev/null 2>&1; then
  echo "test-release: skipped: not a git checkout with a commit (a release is built from a commit)"
  exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/wexa-test-release.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Both builds release the same commit, even if HEAD moves meanwhile.
commit="$(git rev-parse HEAD)"
version="$(git show "$commit:VERSION" | tr -d '[:space:]')"
name="wexa-gauges-$version"

echo "== release build 1 of 2 (checked), in $work/first"
TZ=UTC bash scripts/release.sh --commit "$commit" --work "$work/first" --out "$work/first-out"
echo "== release build 2 of 2, elsewhere and later, in $work/other/place/second"
TZ=Pacific/Auckland bash scripts/release.sh --commit "$commit" --work "$work/other/place/second" --out "$work/second-out" --no-check

failures=0
same() {  # same <what> <file 1> <file 2>
  local a b
  a="$(sha256sum <"$2" | cut -d' ' -f1)"
  b="$(sha256sum <"$3" | cut -d' ' -f1)"
  if [ "$a" = "$b" ]; then
    echo "same: $1 ($a)"
  else
    echo "DIFFERENT: $1: $a in the first build, $b in the second" >&2
    failures=$((failures + 1))
  fi
}

for gau in "$work/first/src/dist/gauges/"*.gau; do
  same "$(basename "$gau")" "$gau" "$work/other/place/second/src/dist/gauges/$(basename "$gau")"
done
same "$name.zip" "$work/first-out/$name.zip" "$work/second-out/$name.zip"
cmp -s "$work/first-out/$name.zip.sha256" "$work/second-out/$name.zip.sha256" ||
  { echo "DIFFERENT: $name.zip.sha256" >&2; failures=$((failures + 1)); }

# The version every file of the zip shows in its properties.
TMPDIR="$work" python3 - "$work/first-out/$name.zip" "$version" <<'EOF' || failures=$((failures + 1))
import os, sys, tempfile, zipfile
sys.path.insert(0, "tools/release")
from gau_info import Gau
archive, version = zipfile.ZipFile(sys.argv[1]), sys.argv[2]
gaus = sorted(n for n in archive.namelist() if n.endswith(".gau"))
bad = []
unpacked = tempfile.mkdtemp()
for member in gaus:
    path = os.path.join(unpacked, os.path.basename(member))
    with open(path, "wb") as f:
        f.write(archive.read(member))
    strings = Gau(path).version_strings()
    if strings.get("FileVersion") != version or strings.get("ProductVersion") != version:
        bad.append(f"{member}: {strings}")
if len(gaus) != 11 or bad:
    print(f"version resource: {len(gaus)} .gau files in the zip; wrong: {bad}", file=sys.stderr)
    sys.exit(1)
print(f"version resource: all {len(gaus)} .gau files of the zip read file and product version {version}")
EOF

if [ "$failures" -ne 0 ]; then
  echo "test-release: $failures difference(s) between two builds of one commit" >&2
  exit 1
fi
echo "test-release: two builds of one commit gave the same .gau files and zip"
