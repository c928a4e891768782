#!/usr/bin/env bash
# fmtool rvf-find: every match in document order or reversed, with the search options; and
# rvf-render painting a selection.
set -u
source "$(dirname "$0")/common.sh"
doc="$src/samples/welcome.rvf"

out=$("$tool" rvf-find "$doc" the)
expected='0:12 3
1:34 3
1:79 3
1:98 3
2:5 3
2:60 3'
[ "$out" = "$expected" ] || fail "rvf-find the: $out"

out=$("$tool" rvf-find "$doc" the --backward)
[ "$out" = "$(echo "$expected" | tac)" ] || fail "rvf-find the --backward: $out"

out=$("$tool" rvf-find "$doc" 'pag[a-z]+' --regex)
[ "$out" = $'1:89 5\n2:9 4\n2:52 4' ] || fail "rvf-find --regex: $out"

out=$("$tool" rvf-find "$doc" page --word)
[ "$out" = $'2:9 4\n2:52 4' ] || fail "rvf-find --word: $out"

out=$("$tool" rvf-find "$doc" WELCOME --case)
[ -z "$out" ] || fail "rvf-find --case: $out"
out=$("$tool" rvf-find "$doc" WELCOME)
[ "$out" = "0:1 7" ] || fail "rvf-find ignoring case: $out"

# Matches inside table cells, nested tables included, in document order and reversed; a cell
# match is "table item@row,col/" per table on the way down, then "item:offset length".
plan="$src/samples/planting.rvf"
out=$("$tool" rvf-find "$plan" bed)
expected='0:32 3
0:38 3
1@0,1/0:1 3
1@1,1/0:7 3
1@2,1/0:7 3
1@3,1/0:6 3
2:12 3'
[ "$out" = "$expected" ] || fail "rvf-find in cells: $out"
out=$("$tool" rvf-find "$plan" bed --backward)
[ "$out" = "$(echo "$expected" | tac)" ] || fail "rvf-find in cells --backward: $out"
out=$("$tool" rvf-find "$plan" weeks)
[ "$out" = $'1@2,2/0@0,1/0:3 5\n1@2,2/0@1,1/0:3 5' ] || fail "rvf-find in nested cells: $out"
out=$("$tool" rvf-find "$plan" sp --backward)
[ "$out" = $'1@2,2/0@1,0/0:1 2\n1@1,0/0:1 2' ] || fail "rvf-find in nested cells --backward: $out"

"$tool" rvf-find "$doc" > /dev/null 2>&1
[ $? -eq 2 ] || fail "rvf-find without TEXT not exit 2"
"$tool" rvf-find "$tmp/missing.rvf" x > /dev/null 2>&1
[ $? -eq 1 ] || fail "rvf-find of a missing file not exit 1"

# A selection changes the picture; a selection outside the document is an error.
"$tool" rvf-render "$doc" "$tmp/a.png" --width 400 2> /dev/null || fail "rvf-render"
"$tool" rvf-render "$doc" "$tmp/b.png" --width 400 --select 2 20 2> /dev/null || fail "rvf-render --select"
cmp -s "$tmp/a.png" "$tmp/b.png" && fail "rvf-render --select painted no selection"
"$tool" rvf-render "$doc" "$tmp/c.png" --width 400 --select 0 100000 > /dev/null 2>&1
[ $? -eq 1 ] || fail "rvf-render --select outside the document not exit 1"

finish "all passed"
