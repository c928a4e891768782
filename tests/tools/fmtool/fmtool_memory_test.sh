#!/usr/bin/env bash
# fmtool's memory stays bounded by what it must hold, not by its input: endless text to convert
# is converted as a stream, a 256 MiB frame is decoded without a copy, and a 2 GiB file with a
# bad header is refused from the header. A script of its own, so that ctest runs it beside the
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

finish "fmtool memory: all passed"
