# What the comparisons of a flight on the native modules with one on the
# shipped .gau files share (scripts/test-conformance.sh, scripts/test-wine.sh).
# Sourced; needs $root, the repository.

# The flight line whose output holds transcript line <n>: the last command
# echoed at or before it, found in the flight file by matching the echoed
# commands in order.
flight_line_of() {
  local transcript="$1" flight="$2" n="$3"
  awk -v n="$n" 'NR == FNR { if (FNR <= n && substr($0, 1, 2) == "> ") echoed[++count] = substr($0, 3); next }
    {
      line = $0; sub(/#.*/, "", line); gsub(/^[ \t]+|[ \t]+$/, "", line)
      if (line == "") next
      while (matched < count && echoed[matched + 1] != line) matched++  # the bench runs some commands itself
      if (matched < count) { matched++; where = FNR; what = line }
    }
    END { if (where) printf "%d (%s)", where, what; else printf "before its first line" }' \
    "$transcript" "$flight"
}

# compare <flight> <native result> <shipped result>: prints what differs.
compare() {
  local flight="$1" a="$2" b="$3" differs=0
  for file in exit-code transcript.txt stderr.txt events.txt named.txt clicks.wav registry.reg KALVODER.DAT; do
    if [ ! -e "$a/$file" ] && [ ! -e "$b/$file" ]; then continue; fi
    if [ ! -e "$a/$file" ] || [ ! -e "$b/$file" ]; then
      echo "${flight#"$root"/}: $file written by only one of the two flights"
      differs=1
      continue
    fi
    cmp -s "$a/$file" "$b/$file" && continue
    differs=1
    if [ "$file" = transcript.txt ]; then
      local n
      n="$(cmp "$a/$file" "$b/$file" | sed -n 's/.* line \([0-9]*\)$/\1/p')"
      echo "${flight#"$root"/}:$(flight_line_of "$a/$file" "$flight" "$n"): the transcripts differ at line $n"
      echo "  native:  $(sed -n "${n}p" "$a/$file")"
      echo "  shipped: $(sed -n "${n}p" "$b/$file")"
    else
      echo "${flight#"$root"/}: $file differs: $(cmp "$a/$file" "$b/$file" 2>&1 | head -n 1)"
    fi
  done
  return "$differs"
}

# patch <file> <perl pattern> <perl replacement>: exactly one occurrence.
patch_bytes() {
  perl -0777 -i -pe "my \$n = s/$2/$3/g; die \"pattern found \$n times\\n\" unless \$n == 1" "$1"
}
