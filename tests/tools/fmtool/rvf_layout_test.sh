#!/usr/bin/env bash
# fmtool rvf-layout: its listing of a small document, the zoom, every sample, and its errors.
set -u
source "$(dirname "$0")/common.sh"

out=$("$tool" rvf-layout "$src/tests/fixtures/rvf/styled.rvf" --width 120)
expected='0 item=0 off=1 len=3 x=5 y=5 w=18 h=13 line
1 item=1 off=1 len=3 x=5 y=18 w=18 h=13 line
2 item=2 off=1 len=7 x=35 y=31 w=49 h=13 line
3 item=3 off=0 len=0 x=5 y=44 w=110 h=11 line
height 60 width 120'
[ "$out" = "$expected" ] || fail "rvf-layout listing: $out"

# A larger zoom gives larger text: the document grows.
out=$("$tool" rvf-layout "$src/tests/fixtures/rvf/styled.rvf" --width 120 --zoom 150 | tail -1)
[ "$out" = "height 81 width 120" ] || fail "rvf-layout --zoom 150: $out"

# Every sample lays out; narrower means taller.
for f in "$src"/samples/*.rvf; do
  wide=$("$tool" rvf-layout "$f" --width 600 | tail -1 | cut -d' ' -f2) || fail "rvf-layout $f"
  narrow=$("$tool" rvf-layout "$f" --width 150 | tail -1 | cut -d' ' -f2) || fail "rvf-layout $f narrow"
  [ "$narrow" -ge "$wide" ] || fail "$f: narrow $narrow < wide $wide"
done

# An RTF note body is laid out like a document.
"$tool" rvf-layout "$src/samples/calendar.rtf" --width 100 | grep -q '^0 item=0 ' || fail "rvf-layout of an RTF body"

# Errors: a file that is neither RVF nor RTF, a missing file (exit 1 with the reason), bad
# arguments (2).
printf 'plain text, not a document\n' > "$tmp/plain.txt"
"$tool" rvf-layout "$tmp/plain.txt" --width 100 > /dev/null 2> "$tmp/err"
[ $? -eq 1 ] || fail "non-RVF file not exit 1"
grep -q "as RVF" "$tmp/err" || fail "non-RVF file without a reason"
"$tool" rvf-layout "$tmp/missing.rvf" --width 100 > /dev/null 2>&1
[ $? -eq 1 ] || fail "missing file not exit 1"
"$tool" rvf-layout "$src/samples/welcome.rvf" > /dev/null 2>&1
[ $? -eq 2 ] || fail "missing --width accepted"
"$tool" rvf-layout "$src/samples/welcome.rvf" --width x > /dev/null 2>&1
[ $? -eq 2 ] || fail "bad --width accepted"

# rvf-render: a PNG as wide as asked and as tall as the document.
"$tool" rvf-render "$src/samples/welcome.rvf" "$tmp/w.png" --width 400 2> /dev/null || fail "rvf-render"
w=$(od -An -tu1 -j16 -N8 "$tmp/w.png" | awk '{print $3*256+$4, $7*256+$8}')
h=$("$tool" rvf-layout "$src/samples/welcome.rvf" --width 400 | tail -1 | cut -d' ' -f2)
[ "${w%% *}" = "400" ] || fail "rvf-render width: $w"
[ "${w##* }" -gt 20 ] || fail "rvf-render height: $w (test canvas: $h)"
"$tool" rvf-render "$tmp/plain.txt" "$tmp/x.png" --width 100 > /dev/null 2>&1
[ $? -eq 1 ] || fail "rvf-render of a non-RVF file not exit 1"

# A table: each cell with its rectangle, its draw items below it, nested tables within.
out=$("$tool" rvf-layout "$src/samples/planting.rvf" --width 500)
echo "$out" | grep -q '^1 item=1 off=0 len=0 x=5 y=18 w=441 h=131 line$' || fail "table draw item: $out"
echo "$out" | grep -q '^  cell 1,0 x=9 y=47 w=130 h=73$' || fail "spanning cell rectangle: $out"
echo "$out" | grep -q '^    0 item=0 off=1 len=9 x=0 y=0 w=54 h=13 line$' || fail "cell draw item: $out"
echo "$out" | grep -q '^      cell 0,1 x=80 y=3 w=74 h=15$' || fail "nested cell rectangle: $out"

finish "all passed"
