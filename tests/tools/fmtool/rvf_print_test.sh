#!/usr/bin/env bash
# fmtool rvf-print: page counts and page ranges of the samples, the PDF and PNG it writes,
# and its errors.
set -u
source "$(dirname "$0")/common.sh"

# The tables page fits A5; on a card its table is split between rows (".K" marks the part).
out=$("$tool" rvf-print "$src/samples/planting.rvf" --width-mm 148 --height-mm 210 2>/dev/null)
[ "$out" = "pages 1
page 1 first 0 last 2" ] || fail "planting on A5: $out"
out=$("$tool" rvf-print "$src/samples/planting.rvf" --width-mm 100 --height-mm 80 2>/dev/null)
echo "$out" | head -1 | grep -Eq '^pages [2-9]$' || fail "planting on a card: $out"
echo "$out" | grep -Eq '^page 1 first 0 last 1\.0$' || fail "the table does not start on page 1: $out"
echo "$out" | grep -Eq '^page 2 first 1\.1 ' || fail "the table does not go on on page 2: $out"

# Every sample prints; smaller paper never gives fewer pages.
for f in "$src"/samples/*.rvf "$src"/samples/*.rtf; do
  big=$("$tool" rvf-print "$f" --width-mm 210 --height-mm 297 2>/dev/null | head -1 | cut -d' ' -f2) || fail "rvf-print $f"
  listing=$("$tool" rvf-print "$f" --width-mm 90 --height-mm 70 2>/dev/null) || fail "rvf-print $f small"
  small=$(echo "$listing" | head -1 | cut -d' ' -f2)
  [ "$small" -ge "$big" ] || fail "$f: $small pages on small paper, $big on A4"
  lines=$(echo "$listing" | grep -c '^page ')
  [ "$lines" = "$small" ] || fail "$f: $lines page lines for $small pages"
done

# The PDF has the pages; the PNG is a picture.
"$tool" rvf-print "$src/samples/planting.rvf" --width-mm 100 --height-mm 80 --pdf "$tmp/p.pdf" \
  --png 2 "$tmp/p.png" > "$tmp/out" 2>/dev/null || fail "rvf-print --pdf --png"
pages=$(head -1 "$tmp/out" | cut -d' ' -f2)
head -c 4 "$tmp/p.pdf" | grep -q '%PDF' || fail "no PDF written"
n=$(grep -a -c '/Type /Page$' "$tmp/p.pdf")
[ "$n" = "$pages" ] || fail "the PDF has $n pages, the listing $pages"
head -c 8 "$tmp/p.png" | grep -aq 'PNG' || fail "no PNG written"

# A picture keeps its pixels in the PDF: a 2 x 2 PNG of red, green, blue and white, shown 100
# pixels wide, prints as four squares of exactly those colours.
if command -v pdftoppm > /dev/null 2>&1 && command -v python3 > /dev/null 2>&1; then
  python3 - "$tmp/rgbw.rtf" << 'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"\0" + bytes([255, 0, 0, 0, 255, 0]) + b"\0" + bytes([0, 0, 255, 255, 255, 255])
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
with open(sys.argv[1], "w") as f:
    f.write("{\\rtf1 {\\pict\\pngblip\\picw2\\pich2\\picscalex5000\\picscaley5000 " + png.hex() + "}\\par}")
EOF
  "$tool" rvf-print "$tmp/rgbw.rtf" --width-mm 100 --height-mm 100 --pdf "$tmp/rgbw.pdf" > /dev/null 2>&1 ||
    fail "rvf-print of a picture"
  pdftoppm -r 96 -singlefile "$tmp/rgbw.pdf" "$tmp/rgbw" || fail "pdftoppm of the printed picture"
  counts=$(python3 - "$tmp/rgbw.ppm" << 'EOF'
import sys
data = open(sys.argv[1], "rb").read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace():
        at += 1
    start = at
    while not data[at:at + 1].isspace():
        at += 1
    fields.append(data[start:at])
pixels = data[at + 1:]
counts = {(255, 0, 0): 0, (0, 255, 0): 0, (0, 0, 255): 0}
for i in range(0, len(pixels) - 2, 3):
    rgb = tuple(pixels[i:i + 3])
    if rgb in counts:
        counts[rgb] += 1
print(" ".join("ok" if n >= 2000 else str(n) for n in counts.values()))
EOF
  )
  [ "$counts" = "ok ok ok" ] || fail "the printed picture's red, green and blue pixels: $counts"
fi

# A PDF that cannot be written whole is an error (1), and the file it was to replace stays.
"$tool" rvf-print "$src/samples/planting.rvf" --width-mm 100 --height-mm 80 --pdf /dev/full > /dev/null 2>&1
[ $? -eq 1 ] || fail "a PDF written to a full device not exit 1"
mkdir "$tmp/ro" && printf 'the old print' > "$tmp/ro/old.pdf" && chmod 555 "$tmp/ro"
if [ ! -w "$tmp/ro" ]; then
  "$tool" rvf-print "$src/samples/planting.rvf" --width-mm 100 --height-mm 80 --pdf "$tmp/ro/old.pdf" > /dev/null 2>&1
  [ $? -eq 1 ] || fail "a PDF in a read-only folder not exit 1"
  [ "$(cat "$tmp/ro/old.pdf")" = "the old print" ] || fail "the old PDF was overwritten in place"
fi
chmod 755 "$tmp/ro"

# A page the document does not have is refused (1), with nothing written: no blank picture.
printf 'the old picture' > "$tmp/past.png"
"$tool" rvf-print "$src/samples/planting.rvf" --width-mm 148 --height-mm 210 --png 2 "$tmp/past.png" \
  > /dev/null 2> "$tmp/err"
[ $? -eq 1 ] || fail "a page past the end not exit 1"
[ "$(cat "$tmp/past.png")" = "the old picture" ] || fail "a page past the end replaced the file"
grep -q "there is no page 2 to write to $tmp/past.png (the document has 1 page)" "$tmp/err" ||
  fail "a page past the end: $(cat "$tmp/err")"

# Paper no larger than its margins is refused in words (1), with nothing written.
for size in "40 40" "30 30" "100 40" "40 100"; do
  set -- $size
  printf 'the old print' > "$tmp/room.pdf"
  rm -f "$tmp/room.png"
  "$tool" rvf-print "$src/samples/planting.rvf" --width-mm "$1" --height-mm "$2" --pdf "$tmp/room.pdf" \
    --png 1 "$tmp/room.png" > "$tmp/out" 2> "$tmp/err"
  [ $? -eq 1 ] || fail "a page of $1 x $2 mm not exit 1"
  grep -q "fmtool rvf-print: a page of $1 x $2 mm has no room inside its 20 mm margins" "$tmp/err" ||
    fail "a page of $1 x $2 mm: $(cat "$tmp/err")"
  [ ! -s "$tmp/out" ] || fail "a page of $1 x $2 mm listed pages: $(cat "$tmp/out")"
  [ "$(cat "$tmp/room.pdf")" = "the old print" ] || fail "a page of $1 x $2 mm replaced the PDF"
  [ ! -e "$tmp/room.png" ] || fail "a page of $1 x $2 mm wrote a PNG"
done

# Every printed page of the plan holds text, on cards down to a printable height of one line.
if command -v pdftotext > /dev/null 2>&1; then
  for size in "120 50" "150 52" "100 46" "120 46" "200 47" "80 60"; do
    set -- $size
    "$tool" rvf-print "$src/samples/planting.rvf" --width-mm "$1" --height-mm "$2" --pdf "$tmp/card.pdf" \
      > "$tmp/out" 2> /dev/null || fail "rvf-print on $1 x $2 mm"
    pages=$(head -1 "$tmp/out" | cut -d' ' -f2)
    for p in $(seq 1 "$pages"); do
      [ -n "$(pdftotext -f "$p" -l "$p" "$tmp/card.pdf" - | tr -d '[:space:]')" ] ||
        fail "page $p of $pages on $1 x $2 mm holds no text"
    done
  done
fi

# Errors: a file that is no document (1), bad arguments (2).
printf 'plain text, not a document\n' > "$tmp/plain.txt"
"$tool" rvf-print "$tmp/plain.txt" --width-mm 100 --height-mm 100 > /dev/null 2>&1
[ $? -eq 1 ] || fail "non-RVF file not exit 1"
for args in "--width-mm 100" "--width-mm 0 --height-mm 10" "--width-mm x --height-mm 10" \
  "--width-mm 10 --height-mm 10 --bogus" "--width-mm 10 --height-mm 10 --png 0 $tmp/x.png"; do
  # shellcheck disable=SC2086
  "$tool" rvf-print "$src/samples/planting.rvf" $args > /dev/null 2>&1
  [ $? -eq 2 ] || fail "bad arguments '$args' not exit 2"
done

finish "rvf-print: all passed"
