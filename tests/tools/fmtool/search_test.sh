#!/usr/bin/env bash
# fmtool search: the results list as the reader shows it, its quoting, and the exit codes;
# --linear without the word index, else through it.
set -u
source "$(dirname "$0")/common.sh"

# A top-level rich-text note of a publication description whose RTF body holds one paragraph:
# rtf_note ID TITLE TEXT.
rtf_note() {
  printf '[note]\nlevel = 0\nid = %s\ntitle = %s\ntype = rich-text\nbody-format = rtf\n' "$1" "$2"
  printf 'body = text:{\\\\rtf1\\\\ansi %s\\\\par}\n' "$3"
}

cat > "$tmp/pets.pubdesc" <<'DESC'
version = 4.0
first-note = 1
[note]
level = 0
id = 1
title = Start
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi nothing here\\par}
[note]
level = 0
id = 2
title = Say "cat" \ now
type = map
[note]
level = 1
id = 3
title = Dogs
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi The dog and the cat.\\par}
[note]
level = 0
id = 4
title = Cats
type = rich-text
body-format = rtf
body = text:{\\rtf1\\ansi The cat sat. Cat! A "cat" \\\\ again.\\par}
[note]
level = 0
id = 5
title = Secret cat
type = rich-text
password = pw
body-format = rtf
body = text:{\\rtf1\\ansi cat\\par}
DESC
"$tool" pub-build "$tmp/pets.pubdesc" "$tmp/pets.fmp" || fail "pub-build"

out=$("$tool" search "$tmp/pets.fmp" --linear cat)
# Words end at the note view's delimiters: the quotes around "cat" in the map's title are
# delimiters, so the title matches; the protected note is never read.
expected='1. note=4 score=3 match=4 title="Cats"
  at=5 occurrence=1 snippet="...cat sat. Cat! A \"cat\" \\ again...."
  at=14 occurrence=2 snippet="...Cat! A \"cat\" \\ again...."
  at=22 occurrence=3 snippet="...cat\" \\ again...."
2. note=3 score=1 match=4 title="Dogs"
  at=17 occurrence=1 snippet="...cat...."
3. note=2 score=0 match=0 title="Say \"cat\" \\ now"
caption: 4 results.'
[ "$out" = "$expected" ] || fail "search cat: $out"

# The words are joined by one blank; two blanks inside a word argument make no empty word. An
# occurrence row counts the hits of its own word ("cat" at 17 is the first hit of "cat").
out=$("$tool" search "$tmp/pets.fmp" the "dog  cat" --linear)
expected='1. note=3 score=3 match=4 title="Dogs"
  at=1 occurrence=1 snippet="The dog and the cat...."
  at=13 occurrence=2 snippet="...the cat...."
  at=17 occurrence=1 snippet="...cat...."
caption: 3 results.'
[ "$out" = "$expected" ] || fail "search three words: $out"

out=$("$tool" search "$tmp/pets.fmp" --linear now)
[ "$out" = $'1. note=2 score=0 match=0 title="Say \\"cat\\" \\\\ now"\ncaption: Results' ] || fail "title only: $out"
out=$("$tool" search "$tmp/pets.fmp" --linear giraffe)
[ "$out" = "caption: Results" ] || fail "nothing found: $out"

# Exit codes: 2 bad usage, 1 unreadable publication or no word index.
"$tool" search "$tmp/pets.fmp" --linear > /dev/null 2>&1
[ $? -eq 2 ] || fail "no words not exit 2"
"$tool" search > /dev/null 2>&1
[ $? -eq 2 ] || fail "no arguments not exit 2"
"$tool" search "$tmp/pets.fmp" --linear --bogus cat > /dev/null 2>&1
[ $? -eq 2 ] || fail "unknown option not exit 2"
"$tool" search "$tmp/pets.fmp" --save-index "$tmp/a" --load-index "$tmp/b" cat > /dev/null 2>&1
[ $? -eq 2 ] || fail "both index options not exit 2"
"$tool" search "$tmp/missing.fmp" --linear cat > /dev/null 2> "$tmp/err"
[ $? -eq 1 ] || fail "missing publication not exit 1"
[ -s "$tmp/err" ] || fail "missing publication without a reason"
# Through the word index: one note row per note, no occurrence rows; the protected note is not
# indexed and the map has no body.
out=$("$tool" search "$tmp/pets.fmp" cat) || fail "indexed search exit"
expected='1. note=4 score=6 match=4 title="Cats"
2. note=3 score=5 match=4 title="Dogs"
caption: 2 results.'
[ "$out" = "$expected" ] || fail "indexed search cat: $out"
indexed=$out
# A word under three letters is one the index cannot hold: it is searched linearly, and found.
out=$("$tool" search "$tmp/pets.fmp" A) || fail "short word exit"
[ "$out" = "$("$tool" search "$tmp/pets.fmp" --linear A)" ] && [ "$out" != "caption: Results" ] ||
  fail "short word not searched linearly: $out"
# The word index files: written as the reader's -build_lexicon start writes them (bzip2 table
# streams that table-dump reads; the protected note 5 is not in them), read back, and refused
# with the reason when they cannot be read.
linear=$("$tool" search "$tmp/pets.fmp" --linear cat)
out=$("$tool" search "$tmp/pets.fmp" --linear --save-index "$tmp/idx" cat) || fail "save-index exit"
[ "$out" = "$linear" ] || fail "save-index changed the results: $out"
"$tool" table-dump "$tmp/idx.fk_wrd" > "$tmp/wrd" || fail "table-dump word file"
"$tool" table-dump "$tmp/idx.fk_lex" > "$tmp/lex" || fail "table-dump lexicon file"
head -1 "$tmp/wrd" | grep -qx 'table wordlist version 4 rows 6 algo bzip2 mode 6' || fail "word file header: $(head -1 "$tmp/wrd")"
head -1 "$tmp/lex" | grep -qx 'table wordlex version 4 rows 9 algo bzip2 mode 6' || fail "lexicon file header: $(head -1 "$tmp/lex")"
grep -qx 'index ByWordText WordText:asc:nocase' "$tmp/wrd" || fail "word file index"
# TotalCount: the word's occurrence rows (3 in note 4, 1 in note 3).
grep -qx 'row 4 | cat | 4 | NULL | NULL | NULL' "$tmp/wrd" || fail "word file row"
grep -qx 'row 9 | 4 | 6 | 0 | 7' "$tmp/lex" || fail "lexicon file row"
grep -q '^row [0-9]* | 5 |' "$tmp/lex" && fail "the protected note was indexed"
out=$("$tool" search "$tmp/pets.fmp" --linear --load-index "$tmp/idx" cat) || fail "load-index exit"
[ "$out" = "$linear" ] || fail "load-index changed the results: $out"
out=$("$tool" search "$tmp/pets.fmp" --load-index "$tmp/idx" cat) || fail "indexed search after a load exit"
[ "$out" = "$indexed" ] || fail "indexed search after a load: $out"
out=$("$tool" search "$tmp/pets.fmp" --save-index "$tmp/idx2" cat) || fail "indexed search with save-index exit"
[ "$out" = "$indexed" ] || fail "indexed search with save-index: $out"
cmp -s "$tmp/idx.fk_lex" "$tmp/idx2.fk_lex" || fail "the indexed search saved another lexicon file"
check_unreadable() { # STEM WHAT
  "$tool" search "$tmp/pets.fmp" --linear --load-index "$1" cat > "$tmp/out" 2> "$tmp/err"
  [ $? -eq 1 ] || fail "$2: not exit 1"
  [ ! -s "$tmp/out" ] || fail "$2: printed results"
  grep -q 'cannot be read: .' "$tmp/err" || fail "$2: no reason: $(cat "$tmp/err")"
}
check_unreadable "$tmp/none" "missing index"
cp "$tmp/idx.fk_wrd" "$tmp/cut.fk_wrd"
head -c 100 "$tmp/idx.fk_lex" > "$tmp/cut.fk_lex"
check_unreadable "$tmp/cut" "truncated lexicon file"
cp "$tmp/idx.fk_lex" "$tmp/swap.fk_wrd"
cp "$tmp/idx.fk_wrd" "$tmp/swap.fk_lex"
check_unreadable "$tmp/swap" "swapped files"
"$tool" search "$tmp/pets.fmp" --linear --save-index "$tmp/no/such/folder/x" cat > /dev/null 2> "$tmp/err"
[ $? -eq 1 ] || fail "unwritable index not exit 1"
grep -q 'cannot be written: .' "$tmp/err" || fail "unwritable index without a reason"
# The folder is looked at before the build (the build itself saves through the atomic writer,
# whose message names the file).
grep -q 'cannot be written: the folder ".*/no/such/folder" does not exist' "$tmp/err" ||
  fail "missing folder not refused before the build: $(cat "$tmp/err")"
"$tool" search "$tmp/pets.fmp" --save-index "$tmp/no/such/folder/x" cat > "$tmp/out" 2> /dev/null
[ $? -eq 1 ] && [ ! -s "$tmp/out" ] || fail "indexed search into a missing folder"
# A pair from two saves (the word file of a save killed between its two renames, beside the
# occurrence file of the save before) is refused with its reason.
{
  echo 'version = 4.0'
  echo 'first-note = 1'
  rtf_note 1 One 'garden path garden'
  rtf_note 2 Two 'the garden wall'
} > "$tmp/garden.pubdesc"
"$tool" pub-build "$tmp/garden.pubdesc" "$tmp/v1.fmp" || fail "pub-build v1"
sed -i 's/garden wall/wall garden garden/' "$tmp/garden.pubdesc"
"$tool" pub-build "$tmp/garden.pubdesc" "$tmp/v2.fmp" || fail "pub-build v2"
"$tool" search "$tmp/v1.fmp" --save-index "$tmp/book" garden > /dev/null || fail "save v1"
cp "$tmp/book.fk_lex" "$tmp/v1.fk_lex"
"$tool" search "$tmp/v2.fmp" --save-index "$tmp/book" garden > /dev/null || fail "save v2"
cp "$tmp/v1.fk_lex" "$tmp/book.fk_lex"
"$tool" search "$tmp/v2.fmp" --load-index "$tmp/book" garden > "$tmp/out" 2> "$tmp/err"
[ $? -eq 1 ] && [ ! -s "$tmp/out" ] || fail "mixed pair loaded: $(cat "$tmp/out")"
grep -q 'do not belong together' "$tmp/err" || fail "mixed pair without its reason: $(cat "$tmp/err")"
# An index answers only for the publication it was built from: the pair of v1 (with its
# signature) loaded with v2 is refused before the load. Without the signature (lost in a copy, or
# never written by an earlier build) the pair is built again from the publication and compared:
# refused for v2, loaded and signed for v1.
"$tool" search "$tmp/v1.fmp" --save-index "$tmp/old" garden > /dev/null || fail "save old"
[ -f "$tmp/old.fk_sig" ] || fail "no signature file written"
"$tool" search "$tmp/v2.fmp" --load-index "$tmp/old" garden > "$tmp/out" 2> "$tmp/err"
[ $? -eq 1 ] && [ ! -s "$tmp/out" ] || fail "another version's index loaded: $(cat "$tmp/out")"
grep -q 'built from another publication, or from another version of this one' "$tmp/err" ||
  fail "another version's index without its reason: $(cat "$tmp/err")"
rm "$tmp/old.fk_sig"
"$tool" search "$tmp/v2.fmp" --load-index "$tmp/old" garden > "$tmp/out" 2> "$tmp/err"
[ $? -eq 1 ] && [ ! -s "$tmp/out" ] || fail "another version's unsigned index loaded: $(cat "$tmp/out")"
grep -q 'have no signature file and were not built from this version of the publication' "$tmp/err" ||
  fail "another version's unsigned index without its reason: $(cat "$tmp/err")"
[ ! -e "$tmp/old.fk_sig" ] || fail "another version's unsigned index was signed"
"$tool" search "$tmp/v1.fmp" --load-index "$tmp/old" garden > "$tmp/out" || fail "an unsigned pair not loaded"
[ "$(cat "$tmp/out")" = "$("$tool" search "$tmp/v1.fmp" --save-index "$tmp/fresh" garden)" ] ||
  fail "an unsigned pair answers otherwise than a fresh index: $(cat "$tmp/out")"
[ -f "$tmp/old.fk_sig" ] || fail "a checked unsigned pair was not signed"
cmp -s "$tmp/old.fk_sig" "$tmp/fresh.fk_sig" || fail "the signature of a checked pair differs from a build's"
# A link another user planted in a shared sticky folder is not followed by a save: it is refused
# with its reason and the file the link points to stays (only the superuser can plant a link of
# another user here).
if [ "$(id -u)" = 0 ]; then
  mkdir "$tmp/shared" && chmod 1777 "$tmp/shared"
  printf 'private' > "$tmp/private" && chmod 600 "$tmp/private"
  ln -s "$tmp/private" "$tmp/shared/book.fk_wrd" && chown -h 65534:65534 "$tmp/shared/book.fk_wrd"
  "$tool" search "$tmp/v1.fmp" --save-index "$tmp/shared/book" garden > "$tmp/out" 2> "$tmp/err"
  [ $? -eq 1 ] || fail "a save followed another user's link in a sticky folder"
  [ "$(cat "$tmp/private")" = private ] || fail "the file behind a planted link was replaced"
  grep -q 'belongs to another user and lies in the shared folder' "$tmp/err" ||
    fail "a planted link refused without its reason: $(cat "$tmp/err")"
  # Nor when the planted link is a folder of the path, reached straight or through a link of this
  # user's: nothing is written into the private folder it points to.
  mkdir -m 700 "$tmp/mine" && printf 'private' > "$tmp/mine/ii.fk_sig"
  ln -s "$tmp/mine" "$tmp/shared/sub" && chown -h 65534:65534 "$tmp/shared/sub"
  ln -s "$tmp/shared/sub" "$tmp/own-link"
  for stem in "$tmp/shared/sub/ii" "$tmp/own-link/ii"; do
    "$tool" search "$tmp/v1.fmp" --save-index "$stem" garden > "$tmp/out" 2> "$tmp/err"
    [ $? -eq 1 ] || fail "a save through $stem followed another user's folder link"
    grep -q "The link \"$tmp/shared/sub\" belongs to another user and lies in the shared folder" "$tmp/err" ||
      fail "a planted folder link refused without naming it: $(cat "$tmp/err")"
    [ "$(cat "$tmp/mine/ii.fk_sig")" = private ] || fail "the signature behind a planted folder link was replaced"
    [ "$(ls -A "$tmp/mine")" = ii.fk_sig ] || fail "files written behind a planted folder link: $(ls -A "$tmp/mine")"
  done
fi
# A word the index cannot hold is searched linearly without loading (or building) the index:
# files that could not even be read are never opened.
{
  echo 'version = 4.0'
  echo 'first-note = 1'
  rtf_note 1 One 'the \\u1082?\\u1074?\\u1072?\\u1088?\\u1094?\\u1080?\\u1090? rock'
} > "$tmp/rock.pubdesc"
"$tool" pub-build "$tmp/rock.pubdesc" "$tmp/rock.fmp" || fail "pub-build rock"
out=$(FMREADER_ANSI_CODEPAGE=1252 "$tool" search "$tmp/rock.fmp" --load-index "$tmp/none" кварцит) ||
  fail "an unholdable word loaded the index"
[ "$out" = "$(FMREADER_ANSI_CODEPAGE=1252 "$tool" search "$tmp/rock.fmp" --linear кварцит)" ] ||
  fail "an unholdable word: $out"
echo "$out" | grep -q '^1\. note=1 ' || fail "an unholdable word not found: $out"
# An e-book written over another removes the index files named after it.
: > "$tmp/ebook.fk_wrd"; : > "$tmp/ebook.fk_lex"; : > "$tmp/ebook.fk_sig"
"$tool" pub-build "$tmp/rock.pubdesc" "$tmp/ebook.bin" --exe "$tool" || fail "pub-build --exe"
[ -e "$tmp/ebook.fk_wrd" ] || [ -e "$tmp/ebook.fk_lex" ] || [ -e "$tmp/ebook.fk_sig" ] &&
  fail "pub-build --exe left the index files of the e-book it replaced"
printf 'not a publication' > "$tmp/bad.fmp"
"$tool" search "$tmp/bad.fmp" --linear cat > /dev/null 2>&1
[ $? -eq 1 ] || fail "damaged publication not exit 1"

# The phrase search's worked scores on five notes: a note row per note that holds every word,
# score |occurrence combinations x smallest (position of word 1 - position of word 2)|, or for
# one word its occurrence count x its first position.
{
  echo 'version = 4.0'
  echo 'first-note = 1'
  rtf_note 1 One 'The cat the CAT and a dog'
  rtf_note 2 Two 'dog days'
  rtf_note 3 Three 'a cat sat on the mat'
  rtf_note 4 Four 'nothing here'
  rtf_note 5 Five 'Dog and cat and dog'
} > "$tmp/five.pubdesc"
"$tool" pub-build "$tmp/five.pubdesc" "$tmp/five.fmp" || fail "pub-build five"
check_five() { # EXPECTED WORD...
  local want=$1
  shift
  local got
  got=$("$tool" search "$tmp/five.fmp" "$@") || fail "five $*: exit"
  [ "$got" = "$want" ] || fail "five $*: $got"
}
check_five '1. note=1 score=4 match=4 title="One"
2. note=5 score=3 match=4 title="Five"
3. note=3 score=2 match=4 title="Three"
caption: 3 results.' cat
check_five '1. note=1 score=10 match=4 title="One"
2. note=5 score=4 match=4 title="Five"
caption: 2 results.' cat dog
check_five '1. note=1 score=6 match=4 title="One"
2. note=5 score=4 match=4 title="Five"
caption: 2 results.' dog cat
check_five '1. note=1 score=6 match=4 title="One"
2. note=5 score=4 match=4 title="Five"
caption: 2 results.' DOG Cat
check_five 'caption: Results' cat zebra
check_five 'caption: Results' the
check_five 'caption: Results' the cat
check_five 'caption: Results' cat dog cat dog cat dog cat dog cat dog
check_five '1. note=1 score=1024 match=4 title="One"
2. note=3 score=0 match=4 title="Three"
3. note=5 score=0 match=4 title="Five"
caption: 3 results.' cat cat cat cat cat cat cat cat cat

# A list of many pieces (400 notes of 20 hits each, some 500 KB) is written whole and in order.
{
  printf 'version = 4.0\nfirst-note = 1\n'
  words=$(printf 'the cat sat %.0s' $(seq 20))
  for i in $(seq 400); do rtf_note "$i" "Note $i" "$words"; done
} > "$tmp/many.pubdesc"
"$tool" pub-build "$tmp/many.pubdesc" "$tmp/many.fmp" || fail "pub-build many"
"$tool" search "$tmp/many.fmp" --linear cat > "$tmp/many.out" || fail "search many"
# Rows 1 .. 400 (equal scores keep the tree order), each with occurrences 1 .. 20, then the caption.
awk '
  /^[0-9]+\. note=/ { if (occ != 20 && row) bad = bad " row " row; row++; occ = 0
                      if ($0 != row ". note=" row " score=20 match=4 title=\"Note " row "\"") bad = bad " line " NR; next }
  /^  at=/ { occ++; if ($2 != "occurrence=" occ) bad = bad " line " NR; next }
  /^caption: / { caption = $0; next }
  { bad = bad " line " NR }
  END { if (occ != 20) bad = bad " last row"
        if (row != 400 || caption != "caption: 8000 results.") bad = bad " rows " row " " caption
        if (bad) { print bad; exit 1 } }' "$tmp/many.out" || fail "many pieces: $(awk 'END { print NR }' "$tmp/many.out") lines"

# A file password: refused without it, read with it from standard input.
cat > "$tmp/locked.pubdesc" <<'DESC'
version = 4.0
file-password = open sesame
first-note = 1
[note]
level = 0
id = 1
title = Cat
type = map
DESC
"$tool" pub-build "$tmp/locked.pubdesc" "$tmp/locked.fmp" || fail "pub-build locked"
"$tool" search "$tmp/locked.fmp" --linear cat > /dev/null 2>&1 < /dev/null
[ $? -eq 1 ] || fail "locked publication without a password not exit 1"
out=$(echo "open sesame" | "$tool" search "$tmp/locked.fmp" --linear --password-stdin cat)
[ "$out" = $'1. note=1 score=0 match=0 title="Cat"\ncaption: Results' ] || fail "locked publication with its password: $out"

finish "all search checks passed"
