#!/usr/bin/env bash
# Runs fmtool's commands on small inputs and checks what they print and write.
set -u
source "$(dirname "$0")/common.sh"

# codepage: 1252 -> UTF-8 -> 1251 and back, and its errors.
out=$(printf 'caf\xe9 \x80' | "$tool" codepage --from 1252 --to 65001)
[ "$out" = "café €" ] || fail "codepage 1252->65001 gave '$out'"
printf '\xcf\xf0\xe8' | "$tool" codepage --from 1251 --to 1200 > "$tmp/u16"
[ "$(od -An -tx1 "$tmp/u16" | tr -d ' \n')" = "1f0440043804" ] || fail "codepage 1251->1200"
printf 'abc' | "$tool" codepage --from 1200 --to 65001 > /dev/null 2>&1 && fail "odd UTF-16 accepted"
printf 'x' | "$tool" codepage --from 99999 --to 65001 > /dev/null 2>&1 && fail "unknown page accepted"
out=$(printf '\xe2\x82\xac\xe4\xb8\x80' | "$tool" codepage --from 65001 --to 1252 2> "$tmp/err")
[ "$out" = "$(printf '\x80?')" ] || fail "unmappable not '?'"
grep -q "could not be converted" "$tmp/err" || fail "unmappable not reported"

# compress / decompress round trips, and a damaged block is refused.
head -c 100000 "$src/tests/tools/fmtool/fmtool_test.sh" > "$tmp/in"
for algo in zlib bzip2 ppm; do
  "$tool" compress --algo $algo --mode 5 "$tmp/in" "$tmp/c.$algo" || fail "compress $algo"
  "$tool" decompress "$tmp/c.$algo" "$tmp/d.$algo" || fail "decompress $algo"
  cmp -s "$tmp/in" "$tmp/d.$algo" || fail "round trip $algo"
done
size=$(stat -c %s "$tmp/c.zlib")
head -c $((size - 3)) "$tmp/c.zlib" > "$tmp/cut"
"$tool" decompress "$tmp/cut" "$tmp/d.cut" > /dev/null 2>&1 && fail "cut block accepted"

# pub-build / pub-dump, also from an e-book executable.
"$tool" pub-build "$src/tests/fixtures/pub/tree-levels.pubdesc" "$tmp/p.fmp" || fail "pub-build"
"$tool" pub-dump "$tmp/p.fmp" > "$tmp/dump" || fail "pub-dump"
grep -q 'notes: 7' "$tmp/dump" || fail "pub-dump note count"
head -c 4096 /dev/urandom > "$tmp/stub"
"$tool" pub-build "$src/tests/fixtures/pub/tree-levels.pubdesc" "$tmp/book" --exe "$tmp/stub" || fail "pub-build --exe"
"$tool" pub-dump "$tmp/book" | grep -q 'notes: 7' || fail "pub-dump of an e-book"
[ -x "$tmp/book" ] || fail "pub-build --exe wrote an e-book that is not executable"
[ -x "$tmp/p.fmp" ] && fail "pub-build wrote a publication executable"
"$tool" pub-dump "$tmp/stub" > /dev/null 2>&1 && fail "pub-dump of a stub without publication"
# Passwords are taken on stdin and never printed.
"$tool" pub-build "$src/tests/fixtures/pub/passwords.pubdesc" "$tmp/pw.fmp" || fail "pub-build passwords"
echo "open sesame" | "$tool" pub-dump --password-stdin "$tmp/pw.fmp" > "$tmp/pwdump" 2>&1 || fail "pub-dump --password-stdin"
grep -q 'file password: set' "$tmp/pwdump" || fail "pub-dump file password not shown as set"
grep -q -e 'open sesame' -e 'rose' "$tmp/pwdump" && fail "pub-dump printed a password"

# rvf-dump / rvf-text / rvf-resave.
rvf="$src/tests/fixtures/rvf/styled.rvf"
"$tool" rvf-dump "$rvf" > "$tmp/rdump" || fail "rvf-dump"
grep -q '^1 style=0 para=0 flags=8 tag=0 text="Aé€"' "$tmp/rdump" || fail "rvf-dump items"
grep -q 'checkpoint="top"' "$tmp/rdump" || fail "rvf-dump checkpoints"
"$tool" rvf-text "$src/samples/welcome.rvf" | grep -q 'Little Garden Handbook' || fail "rvf-text"
# Words one a line, delimiters dropped, text converted from its code page.
[ "$("$tool" rvf-text --words "$rvf")" = "$(printf 'Hi\nA\303\251\342\202\254\nHeading')" ] || fail "rvf-text --words"
"$tool" rvf-resave "$rvf" "$tmp/re.rvf" --text || fail "rvf-resave"
cmp -s "$rvf" "$tmp/re.rvf" || fail "rvf-resave not byte-exact"
# Tags as strings (link targets) only under --string-tags.
st="$src/tests/fixtures/rvf/string-tags.rvf"
"$tool" rvf-dump "$st" > /dev/null 2>&1 && fail "string tags read as numbers"
"$tool" rvf-dump --string-tags "$st" > "$tmp/sdump" || fail "rvf-dump --string-tags"
grep -q '^0 style=0 para=0 flags=0 tag="http://example.org/a b" text="link"' "$tmp/sdump" ||
  fail "rvf-dump string tag"
grep -q '^1 style=0 para=0 flags=0 tag=nil text="plain"' "$tmp/sdump" || fail "rvf-dump empty string tag"
"$tool" rvf-text "$st" --string-tags | grep -q '^link' || fail "rvf-text --string-tags"
"$tool" rvf-resave --string-tags "$st" "$tmp/st.rvf" --text || fail "rvf-resave --string-tags"
grep -q '"http://example.org/a b"' "$tmp/st.rvf" || fail "rvf-resave lost the string tag"
"$tool" rvf-resave "$st" "$tmp/st2.rvf" > /dev/null 2>&1 && fail "rvf-resave without --string-tags accepted"
head -c 40 "$rvf" > "$tmp/cut.rvf"
"$tool" rvf-dump "$tmp/cut.rvf" > /dev/null 2>&1
[ $? -eq 1 ] || fail "rvf-dump of a cut file did not exit 1"

# rtf-events: the event trace and the result line, with and without properties.
printf '{\\rtf1\\b Hello\\par\\b0\\u8364?\\par\\intbl x\\cell\\row}' > "$tmp/a.rtf"
"$tool" rtf-events "$tmp/a.rtf" > "$tmp/ev" || fail "rtf-events"
[ "$(cat "$tmp/ev")" = "$(printf 'T2 "Hello"\nU2 "\xe2\x82\xac"\nTBL+ 1\nT2 "x"\nCELL\nROW\nEND\nTBL- 1\nresult 0')" ] ||
  fail "rtf-events trace: $(cat "$tmp/ev")"
"$tool" rtf-events "$tmp/a.rtf" --props | grep -q '^  char: 12pt b$' || fail "rtf-events --props"
printf '{\\rtf1 cut' > "$tmp/cut.rtf"
[ "$("$tool" rtf-events "$tmp/cut.rtf" | tail -1)" = "result 3" ] || fail "rtf-events of a cut file"
"$tool" rtf-events "$tmp/missing.rtf" > /dev/null 2>&1
[ $? -eq 1 ] || fail "rtf-events of a missing file did not exit 1"
# table-build / table-dump / table-resave.
tdir="$src/tests/fixtures/table"
for t in wordlist wordlex blobs; do
  "$tool" table-build "$tdir/$t.tabledesc" "$tmp/$t.tbl" || fail "table-build $t"
done
"$tool" table-dump "$tmp/wordlist.tbl" > "$tmp/tdump" || fail "table-dump"
head -1 "$tmp/tdump" | grep -qx 'table wordlist version 4 rows 4 algo bzip2 mode 6' || fail "table-dump header"
grep -qx 'index ByWordText WordText:asc:nocase' "$tmp/tdump" || fail "table-dump index"
grep -qx 'row 1 | garden | 12 | 3 | 6 | 2' "$tmp/tdump" || fail "table-dump first row"
grep -qx 'row 3 | café | 1 | 1 | 4 | 2' "$tmp/tdump" || fail "table-dump text in UTF-8"
grep -q '^row 2 ' "$tmp/tdump" && fail "table-dump shows a deleted row"
grep -qx 'field Syllables signedint32 size=0 default=1' "$tmp/tdump" || fail "table-dump default"
[ "$(head -c 4 "$tmp/wordlist.tbl")" = "ACS1" ] || fail "table signature"
[ "$(tail -c +60 "$tmp/wordlist.tbl" | head -c 4)" = "BZh6" ] || fail "body is not bzip2 at offset 59"
"$tool" table-dump "$tmp/blobs.tbl" > "$tmp/bdump" || fail "table-dump blobs"
grep -qx 'row 2 | NULL | NULL | NULL | false' "$tmp/bdump" || fail "table-dump NULL values"
grep -q '^row 1 | blob:15:[0-9a-f]\{12\} | blob:3:' "$tmp/bdump" || fail "table-dump BLOB values"
"$tool" table-dump "$tmp/wordlex.tbl" | grep -c '^row ' | grep -qx 498 || fail "table-dump row count"
"$tool" table-resave "$tmp/wordlex.tbl" "$tmp/re.tbl" || fail "table-resave"
cmp -s "$tmp/wordlex.tbl" "$tmp/re.tbl" || fail "table-resave not byte-exact"
for algo in none zlib ppm bzip2; do
  "$tool" table-resave "$tmp/blobs.tbl" "$tmp/re.$algo" --algo $algo --mode 5 || fail "table-resave --algo $algo"
  "$tool" table-dump "$tmp/re.$algo" | tail -n +2 > "$tmp/d.$algo"
  tail -n +2 "$tmp/bdump" | cmp -s - "$tmp/d.$algo" || fail "table-resave $algo changed the table"
done
head -c 300 "$tmp/wordlex.tbl" > "$tmp/cut.tbl"
"$tool" table-dump "$tmp/cut.tbl" > /dev/null 2> "$tmp/terr"
[ $? -eq 1 ] || fail "table-dump of a cut file did not exit 1"
grep -q '^error: .*Native error: 10160$' "$tmp/terr" || fail "table-dump error line"
printf 'table t\nfield a nosuchtype\n' > "$tmp/bad.desc"
"$tool" table-build "$tmp/bad.desc" "$tmp/bad.tbl" > /dev/null 2>&1 && fail "table-build accepted an unknown type"
# An index over a bytes column is refused when the table is made (its values have no order).
printf 'table words\nfield id integer\nfield b bytes size=4\nindex PrimaryKey primary id\nindex ByB b\nrow 1 | hex:01020304\nrow 2 | hex:05060708\n' > "$tmp/bytes.desc"
"$tool" table-build "$tmp/bytes.desc" "$tmp/bytes.tbl" > /dev/null 2> "$tmp/terr" && fail "table-build indexed a bytes column"
grep -qx "error: line 6: Column 'b' of type BYTES cannot be indexed: memo, BLOB and bytes values have no order - Native error: 30395" "$tmp/terr" ||
  fail "table-build over a bytes index: $(cat "$tmp/terr")"
# Tables: rvf-dump shows the grid with spans and each cell's items; the sample page is what
# rvf-table-sample writes.
out=$("$tool" rvf-dump "$src/samples/planting.rvf")
echo "$out" | grep -q '^1 table para=0 rows=4 cols=3' || fail "rvf-dump table line: $out"
echo "$out" | grep -q '^    cell 1,0 span=2x1 valign=middle$' || fail "rvf-dump spanning cell: $out"
echo "$out" | grep -q '^      0 table para=0 rows=2 cols=2' || fail "rvf-dump nested table: $out"
echo "$out" | grep -q '^            0 style=0 para=0 flags=0 tag=0 text="Radish"' || fail "rvf-dump nested cell item: $out"
"$tool" rvf-table-sample "$tmp/planting.rvf" || fail "rvf-table-sample"
cmp -s "$tmp/planting.rvf" "$src/samples/planting.rvf" || fail "the sample page differs from what rvf-table-sample writes"
# The guide page is what rvf-guide-sample writes; its links keep their targets in string tags.
"$tool" rvf-guide-sample "$tmp/guide.rvf" || fail "rvf-guide-sample"
cmp -s "$tmp/guide.rvf" "$src/samples/guide.rvf" || fail "the guide page differs from what rvf-guide-sample writes"
out=$("$tool" rvf-dump --string-tags "$src/samples/guide.rvf")
echo "$out" | grep -q 'tag="folimark://id.4#Using" text="Using the finished compost"' || fail "guide checkpoint link: $out"
echo "$out" | grep -q '^list style 0 "Bullets" levels=1$' || fail "guide list style: $out"
"$tool" rvf-guide-sample > /dev/null 2>&1
[ $? -eq 2 ] || fail "rvf-guide-sample without OUT did not exit 2"

# rtf-text: paragraphs ended by LF, tabs kept; exit 1 when the import reports damage (nothing
# on stdout; the file and the reason on stderr), 2 for usage.
printf '{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b Hello\\b0  world\\par a\\tab b\\line c\\par\\u8364?}' > "$tmp/t.rtf"
[ "$("$tool" rtf-text "$tmp/t.rtf" | od -An -c | tr -s ' \n' ' ')" = \
  "$(printf 'Hello world\na\tb\nc\n\xe2\x82\xac\n' | od -An -c | tr -s ' \n' ' ')" ] ||
  fail "rtf-text: $("$tool" rtf-text "$tmp/t.rtf")"
"$tool" rtf-text "$tmp/cut.rtf" > "$tmp/out" 2> "$tmp/err"
[ $? -eq 1 ] || fail "rtf-text of a cut file did not exit 1"
[ -s "$tmp/out" ] && fail "rtf-text of a cut file printed: $(cat "$tmp/out")"
[ "$(cat "$tmp/err")" = "fmtool rtf-text: cannot import $tmp/cut.rtf: The text ends inside a group." ] ||
  fail "rtf-text of a cut file: $(cat "$tmp/err")"
# 100,000 nested groups, and tables nested past what RVF holds: rtf-to-rvf names the file and the
# reason and writes nothing; 31 levels convert and read back.
awk 'BEGIN { printf "{\\rtf1 "; for (i = 0; i < 100000; i++) printf "{"; printf "deep" }' > "$tmp/groups.rtf"
nested() { # N levels of tables, one cell each, the text in the innermost
  awk -v n="$1" 'BEGIN {
    printf "{\\rtf1 ";
    printf "\\pard\\intbl\\itap%d inner\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}", n;
    for (i = n - 1; i >= 1; i--) {
      if (i == 1) printf "\\pard\\intbl\\itap1\\cell\\trowd\\cellx1000\\row";
      else printf "\\pard\\intbl\\itap%d\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}", i;
    }
    printf "\\pard after\\par}" }'
}
nested 31 > "$tmp/t31.rtf"
nested 32 > "$tmp/t32.rtf"
"$tool" rtf-to-rvf "$tmp/t31.rtf" "$tmp/t31.rvf" || fail "rtf-to-rvf of tables 31 deep"
"$tool" rvf-dump "$tmp/t31.rvf" > "$tmp/out" 2> "$tmp/err" || fail "rvf-dump of tables 31 deep: $(cat "$tmp/err")"
grep -q 'text="inner"' "$tmp/out" || fail "tables 31 deep lost the innermost text"
for c in "groups.rtf|Groups are nested more than 4096 deep." "t32.rtf|Tables are nested more than 31 deep."; do
  f=${c%%|*}
  for cmd in rtf-text rtf-to-rvf; do
    rm -f "$tmp/x.rvf"
    if [ $cmd = rtf-text ]; then "$tool" rtf-text "$tmp/$f" > "$tmp/out" 2> "$tmp/err"
    else "$tool" rtf-to-rvf "$tmp/$f" "$tmp/x.rvf" > "$tmp/out" 2> "$tmp/err"; fi
    [ $? -eq 1 ] || fail "$cmd $f did not exit 1"
    [ -s "$tmp/out" ] && fail "$cmd $f printed on stdout"
    [ -e "$tmp/x.rvf" ] && fail "$cmd $f wrote its output"
    [ "$(cat "$tmp/err")" = "fmtool $cmd: cannot import $tmp/$f: ${c#*|}" ] || fail "$cmd $f: $(cat "$tmp/err")"
  done
done
# A result that leaves the rest of the text read (a dropped \ansicpg value): the text is printed
# and the file written as the viewer reads them, the reason named on stderr, exit 1.
for page in 1200 1201 99999; do
  printf '{\\rtf1\\ansi\\ansicpg%s Caf\\'"'"'e9 na\\u239?ve\\par}' "$page" > "$tmp/cp.rtf"
  for cmd in rtf-text rtf-to-rvf; do
    rm -f "$tmp/x.rvf"
    if [ $cmd = rtf-text ]; then "$tool" rtf-text "$tmp/cp.rtf" > "$tmp/out" 2> "$tmp/err"
    else "$tool" rtf-to-rvf "$tmp/cp.rtf" "$tmp/x.rvf" > "$tmp/out" 2> "$tmp/err"; fi
    [ $? -eq 1 ] || fail "$cmd of \\ansicpg$page did not exit 1"
    [ "$(cat "$tmp/err")" = "fmtool $cmd: $tmp/cp.rtf: A value is damaged or past its limit. The rest of the text was read." ] ||
      fail "$cmd of \\ansicpg$page: $(cat "$tmp/err")"
    if [ $cmd = rtf-text ]; then
      [ "$(cat "$tmp/out")" = "$(printf 'Caf\xc3\xa9 na\xc3\xafve')" ] || fail "rtf-text of \\ansicpg$page printed: $(cat "$tmp/out")"
    else
      "$tool" rvf-dump "$tmp/x.rvf" | grep -q 'text="Caf' || fail "rtf-to-rvf of \\ansicpg$page wrote no text"
    fi
  done
done
"$tool" rtf-text > /dev/null 2>&1
[ $? -eq 2 ] || fail "rtf-text without a file did not exit 2"
# A table gives each cell's text on its own line in reading order, nested tables included.
printf '{\\rtf1 before\\par\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\par b2\\cell\\row\\intbl c\\par\\itap2 n1\\nestcell n2\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\cellx900\\nestrow}\\pard\\intbl\\itap1\\cell d\\cell\\row\\pard after\\par}' > "$tmp/table.rtf"
[ "$("$tool" rtf-text "$tmp/table.rtf")" = "$(printf 'before\na\nb\nb2\nc\nn1\nn2\nd\nafter')" ] ||
  fail "rtf-text of a table: $("$tool" rtf-text "$tmp/table.rtf")"
# rtf-to-rvf, rvf-to-rtf and rvf-dump of RTF keep the text.
"$tool" rtf-to-rvf "$tmp/t.rtf" "$tmp/t.rvf" || fail "rtf-to-rvf"
"$tool" rvf-to-rtf "$tmp/t.rvf" "$tmp/t2.rtf" || fail "rvf-to-rtf"
[ "$("$tool" rtf-text "$tmp/t2.rtf")" = "$("$tool" rtf-text "$tmp/t.rtf")" ] || fail "RTF -> RVF -> RTF changed the text"
# rvf-to-rtf knows every item class: a table's cells reach the RTF; note bodies need
# --string-tags; objects without an RTF form make the conversion fail, naming how many.
"$tool" rvf-to-rtf "$src/samples/planting.rvf" "$tmp/plan.rtf" || fail "rvf-to-rtf of a page with a table"
"$tool" rtf-text "$tmp/plan.rtf" | grep -q '^Peas and lettuce$' || fail "rvf-to-rtf dropped the table"
"$tool" rvf-to-rtf --string-tags "$src/samples/guide.rvf" "$tmp/guide.rtf" || fail "rvf-to-rtf --string-tags"
"$tool" rtf-text "$tmp/guide.rtf" | grep -q 'Where to go next' || fail "rvf-to-rtf --string-tags text"
"$tool" rvf-to-rtf "$src/samples/guide.rvf" "$tmp/guide2.rtf" 2> "$tmp/err"
[ $? -eq 1 ] && grep -q 'string-tags' "$tmp/err" || fail "rvf-to-rtf of text tags without --string-tags"
"$tool" rvf-to-rtf --string-tags "$src/samples/objects.rvf" "$tmp/obj.rtf" 2> "$tmp/err"
[ $? -eq 1 ] && grep -q 'leaves out 4 objects' "$tmp/err" || fail "rvf-to-rtf of note objects: $(cat "$tmp/err")"
for cmd in "rvf-text" "rvf-dump"; do
  "$tool" $cmd --string-tags "$src/samples/objects.rvf" > "$tmp/o.txt" || fail "$cmd --string-tags of note objects"
done
"$tool" rvf-layout --string-tags "$src/samples/planting.rvf" --width 300 | grep -q 'cell 0,0' ||
  fail "rvf-layout --string-tags of a table"
"$tool" rvf-dump "$tmp/t.rtf" | grep -q 'text="Hello"' || fail "rvf-dump of RTF by content"
"$tool" rvf-layout "$tmp/t.rtf" --width 300 | grep -q '^0 item=0 ' || fail "rvf-layout of an RTF body"
cp "$tmp/t.rtf" "$tmp/t.txt"
"$tool" rvf-dump --rtf "$tmp/t.txt" | grep -q 'text=" world"' || fail "rvf-dump --rtf"

"$tool" help | grep -q 'codepage' || fail "help"
finish "fmtool: all commands passed"
