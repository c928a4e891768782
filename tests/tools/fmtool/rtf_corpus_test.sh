#!/usr/bin/env bash
# fmtool rtf-events and rtf-text on every file of the public RTF corpus (when it is present):
# neither crashes nor hangs; rtf-events ends each trace with its result. A script of its own, so
# that ctest runs it beside the other fmtool scripts.
set -u
source "$(dirname "$0")/common.sh"

for corpus in "$src/../shared/corpus/rtf" "$src/../../shared/corpus/rtf"; do
  [ -d "$corpus" ] || continue
  while IFS= read -r f; do
    timeout 20 "$tool" rtf-events "$f" > "$tmp/cev" 2>&1 || fail "rtf-events crashed or hung on $f"
    tail -1 "$tmp/cev" | grep -q '^result [0-9]*$' || fail "rtf-events gave no result for $f"
  done < <(find "$corpus" -name '*.rtf')
  break
done
for corpus in "$src/../shared/corpus/rtf" "$src/../../shared/corpus/rtf"; do
  [ -d "$corpus" ] || continue
  while IFS= read -r f; do
    timeout 20 "$tool" rtf-text "$f" > /dev/null 2>&1
    rc=$?
    [ $rc -le 1 ] || fail "rtf-text crashed or hung on $f ($rc)"
  done < <(find "$corpus" -name '*.rtf')
  break
done

finish "rtf corpus: all passed"
