#!/usr/bin/env bash
# Builds the release a pilot installs: dist/release/wexa-gauges-<version>.zip
# with the eleven .gau files, the pilot's guide (with a picture of each gauge,
# drawn by the bench), the licence and SHA256SUMS; and beside it
# wexa-gauges-<version>.zip.sha256.
#
# The release is built from the committed tree (HEAD, exported into a fresh
# directory): nothing uncommitted and nothing left in build/ gets in. The
# version is the VERSION file's; every timestamp is the commit's time
# (SOURCE_DATE_EPOCH), so two builds of one commit give the same bytes.
#
# Before the zip is written its own files are checked: unpacked into a
# temporary directory, they match SHA256SUMS, pass the byte tests of the .gau
# files and fly the conformance flights (scripts/test-conformance.sh --gau).
#
# usage: scripts/release.sh [--commit <rev>] [--out <dir>] [--work <dir>] [--no-check]
#   --commit  the commit to release (HEAD)
#   --out     where the zip goes (dist/release)
#   --work    build in this (new or empty) directory, kept afterwards;
#             by default a temporary one, removed at the end
#   --no-check  skip the byte tests and flights (the reproducibility test's
#             second build, which compares bytes with a checked one)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="$root/dist/release"
work=""
check=1
revision=HEAD
while [ $# -gt 0 ]; do
  case "$1" in
    --commit) revision="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --no-check) check=0; shift ;;
    *) echo "usage: scripts/release.sh [--commit <rev>] [--out <dir>] [--work <dir>] [--no-check]" >&2; exit 2 ;;
  esac
done
jobs=3

say() { echo "release: $*"; }

commit="$(git rev-parse --verify "$revision^{commit}")" || { echo "release: no commit $revision" >&2; exit 1; }
version="$(git show "$commit:VERSION" | tr -d '[:space:]')"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "release: VERSION holds \"$version\", not three numbers" >&2; exit 1; }
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct "$commit")"
export SOURCE_DATE_EPOCH
if [ "$commit" = "$(git rev-parse HEAD)" ] && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  say "note: the working tree has uncommitted changes; the release is built from commit ${commit:0:12} without them"
fi

if [ -z "$work" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/wexa-release.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
else
  mkdir -p "$work"
  [ -z "$(ls -A "$work")" ] || { echo "release: --work $work is not empty" >&2; exit 1; }
  work="$(cd "$work" && pwd)"
fi
src="$work/src"
mkdir -p "$src"
git archive "$commit" | tar -x -C "$src"
say "wexa-gauges $version from commit ${commit:0:12}, built in $src"

# The .gau files, and the native bench that draws their pictures.
(
  cd "$src"
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j "$jobs"
  cmake --preset native -DBUILD_TESTING=ON >/dev/null
  cmake --build --preset native -j "$jobs" --target wexa-bench wexa_all_gauges gau_tests
) >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; echo "release: the build failed (log: $work/build.log)" >&2; exit 1; }

name="wexa-gauges-$version"
stage="$work/stage/$name"
mkdir -p "$stage/gauges" "$stage/pictures"
cp "$src"/dist/gauges/*.gau "$stage/gauges/"
count="$(ls "$stage/gauges" | wc -l)"
[ "$count" -eq 11 ] || { echo "release: the build made $count .gau files, not 11" >&2; exit 1; }

# A picture of each gauge, drawn by the bench from the modules' own resources.
python3 "$src/tools/release/pictures.py" --bench "$src/build/native/bin/wexa-bench" --source "$src" \
  --art "$src/build/native/art" --gau "$stage/gauges" --work "$work/pictures" --out "$stage/pictures"
python3 "$src/tools/release/make_guide.py" --gau "$stage/gauges" --pictures "$stage/pictures" \
  --panel "$src/panels/default.panel" --template "$src/tools/release/guide.md.in" --version "$version" \
  --out "$stage/GUIDE.md"
cp "$src/LICENSE" "$stage/LICENSE.txt"
(cd "$stage" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)

zip="$work/$name.zip"
python3 "$src/tools/release/pack.py" --root "$work/stage" --epoch "$SOURCE_DATE_EPOCH" --out "$zip" "$name"

if [ "$check" -eq 1 ]; then
  say "checking the zip's own files"
  unpacked="$work/unpacked"
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$unpacked"
  (cd "$unpacked/$name" && sha256sum --quiet -c SHA256SUMS) || { echo "release: the zip's files do not match its SHA256SUMS" >&2; exit 1; }
  WEXA_GAU_DIR="$unpacked/$name/gauges" "$src/build/native/tests/gau_files/gau_tests" --gtest_brief=1 >"$work/byte-tests.log" 2>&1 ||
    { cat "$work/byte-tests.log" >&2; echo "release: the zip's .gau files fail the byte tests" >&2; exit 1; }
  say "byte tests on the zip's .gau files: $(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p' "$work/byte-tests.log") passed"
  bash "$src/scripts/test-conformance.sh" --gau "$unpacked/$name/gauges" >"$work/conformance.log" 2>&1 ||
    { tail -n 40 "$work/conformance.log" >&2; echo "release: the zip's .gau files do not fly the conformance flights (log: $work/conformance.log)" >&2; exit 1; }
  grep '^same: ' "$work/conformance.log" | sed 's/^/release: flown from the zip: /'
fi

# The Windows bench (built by the `windows` preset when the tree has one) goes
# in a second zip with its own guide. Nothing here builds it by other means.
windows_bench_zip() {
  grep -q '"name": "windows"' "$src/CMakePresets.json" || { say "no Windows bench in this tree (no windows preset): one zip"; return 0; }
  (cd "$src" && cmake --preset windows >/dev/null && cmake --build --preset windows -j "$jobs") >>"$work/build.log" 2>&1 ||
    { echo "release: the Windows bench did not build (log: $work/build.log)" >&2; return 1; }
  local exe guide
  exe="$(find "$src/build/windows" -name wexa-bench.exe -type f | LC_ALL=C sort | head -n 1)"
  [ -n "$exe" ] || { say "the windows preset made no wexa-bench.exe: one zip"; return 0; }
  guide="$(find "$src/tools/bench" "$src/docs" -iname 'windows-bench*.md' -type f 2>/dev/null | LC_ALL=C sort | head -n 1)"
  [ -n "$guide" ] || { say "wexa-bench.exe has no guide yet (docs/windows-bench.md): no Windows zip"; return 0; }
  local bench_name="wexa-bench-windows-$version" bench_stage="$work/stage-windows"
  mkdir -p "$bench_stage/$bench_name"
  # Without its debugging sections: a tenth of the size, the same program.
  i686-w64-mingw32-strip -o "$bench_stage/$bench_name/wexa-bench.exe" "$exe"
  mkdir -p "$bench_stage/$bench_name/examples"
  cp "$src/panels/default.panel" "$src"/scripts/flights/*.flight "$bench_stage/$bench_name/examples/"
  cp "$guide" "$bench_stage/$bench_name/GUIDE.md"
  cp "$src/LICENSE" "$bench_stage/$bench_name/LICENSE.txt"
  (cd "$bench_stage/$bench_name" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
  python3 "$src/tools/release/pack.py" --root "$bench_stage" --epoch "$SOURCE_DATE_EPOCH" \
    --out "$work/$bench_name.zip" "$bench_name"
}
windows_bench_zip

mkdir -p "$out"
for made in "$work"/*.zip; do
  cp "$made" "$out/"
  (cd "$out" && sha256sum "$(basename "$made")" >"$(basename "$made").sha256")
  say "wrote $out/$(basename "$made"): $(cut -d' ' -f1 "$out/$(basename "$made").sha256")"
done
