#!/usr/bin/env bash
# fmtool's memory stays bounded by what it must hold, not by its input: endless text to convert
# is converted as a stream, a 256 MiB frame is decoded without a copy, and a 2 GiB file with a
# bad header is refused from the header; a note far taller than a screen is rendered into a PNG
# a band at a time, each band where it belongs. A script of its own, so that ctest runs it beside the
# other fmtool scripts.
set -u
source "$(dirname "$0")/common.sh"

if [ -x /usr/bin/time ]; then
  # A sanitizer build keeps freed memory in quarantine; peaks are measured without it.
  peak() { ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0" /usr/bin/time -o "$tmp/kb" -f %M "$@"; }
  head -c 300000000 /dev/zero | peak "$tool" codepage --from 1252 --to 65001 | wc -c > "$tmp/n"
  kb=$(cat "$tmp/kb")
  [ "$(cat "$tmp/n")" = 300000000 ] || fail "codepage stream lost bytes: $(cat "$tmp/n")"
  [ "$kb" -lt 150000 ] || fail "codepage of 300 MB used $kb KiB"
  # A small frame that declares 256 MiB: the decoded block is written without a copy.
  python3 - "$tmp/big.z" << 'EOF'
import struct, sys, zlib
size = 256 << 20
c = zlib.compressobj(6)
crc = 0
parts = []
chunk = bytes(1 << 20)
for _ in range(size >> 20):
    parts.append(c.compress(chunk))
    # The engine chains the CRC-32 without zlib's inversions.
    crc = ~zlib.crc32(chunk, ~crc & 0xFFFFFFFF) & 0xFFFFFFFF
parts.append(c.flush())
data = b"".join(parts)
with open(sys.argv[1], "wb") as f:
    f.write(bytes([1, 6]) + struct.pack("<iiIq", len(data), size, crc, len(data) + 20) + data)
EOF
  peak "$tool" decompress "$tmp/big.z" "$tmp/big" || fail "decompress of a 256 MiB frame"
  kb=$(cat "$tmp/kb")
  [ "$(stat -c %s "$tmp/big")" = 268435456 ] || fail "256 MiB frame not decoded"
  [ "$kb" -lt 400000 ] || fail "decompress of 256 MiB used $kb KiB"
  rm -f "$tmp/big" "$tmp/big.z"
  # A 2 GiB file with a wrong algorithm byte is refused from its header.
  truncate -s 2G "$tmp/sparse" && printf '\x09' | dd of="$tmp/sparse" conv=notrunc status=none
  peak "$tool" decompress "$tmp/sparse" "$tmp/o" 2> "$tmp/err"
  kb=$(tail -1 "$tmp/kb")
  grep -q "unknown algorithm 9" "$tmp/err" || fail "2 GiB frame: $(cat "$tmp/err")"
  [ "$kb" -lt 100000 ] || fail "a 2 GiB frame with a bad header used $kb KiB"
  rm -f "$tmp/sparse"
fi

# A note far taller than the band rvf-render paints at a time: COUNT pictures of WMFs each
# drawing a 5,792 x 5,792 run-length bitmap one to one (the picture takes that size), 40 green
# pixels at the left of its bottom row and nothing else.
tall_note() {
  python3 - "$1" "$2" << 'EOF'
import struct, sys
out, count = sys.argv[1], int(sys.argv[2])
side = 5792
bits = b"\x28\x01\x00\x01"
dib = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 1, len(bits), 0, 0, 2, 0)
dib += struct.pack("<II", 0x0000FF, 0x00FF00) + bits
def rec(fn, params, tail=b""):
    tail += b"\0" * (len(tail) % 2)
    return struct.pack("<IH%dH" % len(params), 3 + len(params) + len(tail) // 2, fn, *params) + tail
body = rec(0x020B, [0, 0]) + rec(0x020C, [side, side])
body += rec(0x0F43, [0x0020, 0x00CC, 0, side, side, 0, 0, side, side, 0, 0], dib) + rec(0, [])
wmf = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 0, (28 + len(dib) + 1) // 2, 0) + body
with open(out, "w") as f:
    f.write("{\\rtf1\\ansi\n" + ("{\\pict\\wmetafile8 " + wmf.hex() + "}\\par\n") * count + "}")
EOF
}
# Width x height from a PNG's header.
png_size() { od -An -tu4 --endian=big -j16 -N8 "$1" | awk '{print $1 "x" $2}'; }

# Ten pictures at width 1,200 are 1,200 x 57,930 pixels (the margins), 265 MiB as one image: the PNG is
# written a band at a time and the process stays far below that.
tall_note "$tmp/tall.rtf" 10
if [ -x /usr/bin/time ]; then
  peak "$tool" rvf-render "$tmp/tall.rtf" "$tmp/tall.png" --width 1200 || fail "rvf-render of a tall note"
  kb=$(cat "$tmp/kb")
  [ "$kb" -lt 150000 ] || fail "rvf-render of 1,200 x 57,930 pixels used $kb KiB"
  [ "$(png_size "$tmp/tall.png")" = 1200x57930 ] || fail "tall note's PNG: $(png_size "$tmp/tall.png")"
  rm -f "$tmp/tall.png"
fi

# Three pictures at width 40, decoded: each picture's green row lies at its place, across the
# bands the picture was painted in (2,048 rows each), and every other pixel is white.
tall_note "$tmp/three.rtf" 3
"$tool" rvf-render "$tmp/three.rtf" "$tmp/three.png" --width 40 || fail "rvf-render of three pictures"
rows=$(python3 - "$tmp/three.png" << 'EOF'
import struct, sys, zlib
png = open(sys.argv[1], "rb").read()
at, idat = 8, b""
while at < len(png):
    n, kind = struct.unpack(">I4s", png[at:at + 8])
    if kind == b"IHDR":
        w, h, depth, colour = struct.unpack(">IIBB", png[at + 8:at + 18])
        assert (depth, colour) == (8, 2), (depth, colour)
    if kind == b"IDAT":
        idat += png[at + 8:at + 8 + n]
    at += 12 + n
raw, stride, prior, green, other = zlib.decompress(idat), 3 * w, bytearray(3 * w), [], 0
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a, b, c = (line[i - 3] if i >= 3 else 0), prior[i], (prior[i - 3] if i >= 3 else 0)
        p = a + b - c
        paeth = a if abs(p - a) <= min(abs(p - b), abs(p - c)) else b if abs(p - b) <= abs(p - c) else c
        line[i] = (line[i] + [0, a, b, (a + b) >> 1, paeth][f]) & 255
    pixels = [bytes(line[i:i + 3]) for i in range(0, stride, 3)]
    if b"\x00\xff\x00" in pixels:
        green.append(y)
    other += sum(1 for p in pixels if p not in (b"\xff\xff\xff", b"\x00\xff\x00"))
    prior = line
print(h, " ".join(map(str, green)), "other", other)
EOF
)
echo "$rows" | grep -Eq '^[0-9]+ [0-9]+ [0-9]+ [0-9]+ other 0$' || fail "three pictures decoded: $rows"
set -- $rows
[ $(($3 - $2)) = 5792 ] && [ $(($4 - $3)) = 5792 ] && [ $(($1 - $4)) -lt 40 ] || fail "green rows: $rows"

finish "fmtool memory: all passed"
