#!/usr/bin/env bash
# fmtool where it meets the file system and other processes: outputs replaced atomically (modes,
# links, non-regular targets, long names, full disk, size limit), inputs that are not regular
# files, bounded standard input, and errors that name the path and the reason. Bounded memory:
# fmtool_memory_test.sh.
set -u
source "$(dirname "$0")/common.sh"
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
mode() { stat -c %a "$1"; }
# Files left in a folder besides the expected ones (a stray temporary).
count() { find "$1" -mindepth 1 -maxdepth 1 | wc -l; }

rvf="$src/tests/fixtures/rvf/styled.rvf"
desc="$src/tests/fixtures/pub/tree-levels.pubdesc"
table="$src/tests/fixtures/table/wordlist.tabledesc"
head -c 50000 "$src/tests/tools/fmtool/fmtool_test.sh" > "$tmp/in"
"$tool" compress --algo zlib --mode 5 "$tmp/in" "$tmp/in.z" || fail "compress"
# An RTF document of about 40 KB of text.
{
  printf '{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 '
  for i in $(seq 400); do printf 'Line %d of the garden notes, with some words to fill it up.\\par\n' "$i"; done
  printf '}'
} > "$tmp/in.rtf"

# Each command that writes a file: OUTPUT_NAME -> command line.
writers() {
  local out=$1
  case $2 in
    compress) "$tool" compress --algo zlib --mode 5 "$tmp/in" "$out" ;;
    decompress) "$tool" decompress "$tmp/in.z" "$out" ;;
    rvf-resave) "$tool" rvf-resave "$rvf" "$out" ;;
    pub-build) "$tool" pub-build "$desc" "$out" ;;
    rtf-to-rvf) "$tool" rtf-to-rvf "$tmp/in.rtf" "$out" ;;
    rvf-to-rtf) "$tool" rvf-to-rtf "$rvf" "$out" ;;
    rvf-render) "$tool" rvf-render "$rvf" "$out" --width 300 ;;
    rvf-print-png) "$tool" rvf-print "$rvf" --width-mm 60 --height-mm 60 --png 1 "$out" > /dev/null ;;
    rvf-guide-sample) "$tool" rvf-guide-sample "$out" ;;
    rvf-objects-sample) "$tool" rvf-objects-sample "$out" ;;
    rvf-table-sample) "$tool" rvf-table-sample "$out" ;;
    table-build) "$tool" table-build "$table" "$out" ;;
  esac
}
commands="compress decompress rvf-resave pub-build rtf-to-rvf rvf-to-rtf rvf-render rvf-print-png rvf-guide-sample
  rvf-objects-sample rvf-table-sample table-build"

for c in $commands; do
  d="$tmp/$c"
  mkdir "$d"
  # A replaced file keeps its mode; a new one gets 0666 less the umask.
  echo old > "$d/private" && chmod 600 "$d/private"
  writers "$d/private" $c || fail "$c over a 0600 file"
  [ "$(mode "$d/private")" = 600 ] || fail "$c: 0600 file came back $(mode "$d/private")"
  # Set-id and sticky bits never pass to the new content: only the permission bits stay.
  echo old > "$d/setid" && chmod 6754 "$d/setid"
  writers "$d/setid" $c || fail "$c over a 6754 file"
  [ "$(mode "$d/setid")" = 754 ] || fail "$c: 6754 file came back $(mode "$d/setid")"
  rm "$d/setid"
  (umask 077 && writers "$d/new" $c) || fail "$c new file"
  [ "$(mode "$d/new")" = 600 ] || fail "$c: new file under umask 077 is $(mode "$d/new")"
  (umask 022 && writers "$d/new2" $c) || fail "$c new file"
  [ "$(mode "$d/new2")" = 644 ] || fail "$c: new file under umask 022 is $(mode "$d/new2")"
  # Through a symbolic link: the link stays, its target gets the bytes.
  mkdir "$d/real" && echo old > "$d/real/t" && ln -s real/t "$d/link"
  writers "$d/link" $c || fail "$c through a link"
  [ -L "$d/link" ] || fail "$c replaced the link"
  cmp -s "$d/real/t" "$d/new" || fail "$c: link target not written"
  [ "$(count "$d/real")" = 1 ] || fail "$c left a temporary beside the link target"
  # A FIFO or a folder is never replaced.
  mkfifo "$d/fifo" && mkdir "$d/folder"
  for target in "$d/fifo" "$d/folder"; do
    timeout 20 bash -c "$(declare -f writers); tool='$tool' tmp='$tmp' rvf='$rvf' desc='$desc' table='$table' \
      writers '$target' $c" \
      2> "$tmp/err" && fail "$c replaced $target"
    [ -p "$d/fifo" ] && [ -d "$d/folder" ] || fail "$c: $target is gone"
    grep -q "\"$target\"" "$tmp/err" || fail "$c: message does not name $target: $(cat "$tmp/err")"
  done
  # Long names: 250 bytes of name work (the temporary name is short).
  long="$d/$(printf 'n%.0s' $(seq 250))"
  writers "$long" $c || fail "$c to a 250-byte name"
  [ -s "$long" ] || fail "$c: 250-byte name not written"
  [ "$(count "$d")" = 8 ] || fail "$c: stray files in $(ls -A "$d")"
done

# Inputs that are not regular files: refused at once, with the path and the reason on stderr.
mkfifo "$tmp/in-fifo"
for input in "$tmp/in-fifo" "$tmp" /dev/zero "$tmp/missing"; do
  for cmdline in "rvf-dump INPUT" "rvf-text INPUT" "rvf-resave INPUT $tmp/o" "pub-dump INPUT" \
                 "decompress INPUT $tmp/o" "compress --algo zlib --mode 1 INPUT $tmp/o"; do
    # shellcheck disable=SC2086
    timeout 20 "$tool" ${cmdline//INPUT/$input} > "$tmp/out" 2> "$tmp/err"
    rc=$?
    [ $rc = 124 ] && fail "'$cmdline' waits on $input"
    [ $rc = 1 ] || fail "'$cmdline' on $input exit $rc"
    [ -s "$tmp/out" ] && fail "'$cmdline' on $input printed to stdout"
    grep -q "\"$input\"" "$tmp/err" || fail "'$cmdline' on $input: message without the path: $(cat "$tmp/err")"
    grep -Eq "Not a regular file|Is a directory|No such file or directory" "$tmp/err" ||
      fail "'$cmdline' on $input: message without the reason: $(cat "$tmp/err")"
  done
done
[ -e "$tmp/o" ] && fail "an output was written from a bad input"
echo "no description" > "$tmp/bad.pubdesc"
"$tool" pub-build "$tmp/bad.pubdesc" "$tmp/o" 2> "$tmp/err" && fail "a bad description was built"
grep -q "\"$tmp/bad.pubdesc\": line 1" "$tmp/err" || fail "pub-build: $(cat "$tmp/err")"

# Standard output that cannot be written is an error, not a success.
if [ -w /dev/full ]; then
  printf 'abc' | "$tool" codepage --from 1252 --to 65001 > /dev/full 2> "$tmp/err"
  [ $? = 1 ] && grep -q "No space left on device" "$tmp/err" || fail "codepage to a full stdout: $(cat "$tmp/err")"
  "$tool" rvf-dump "$rvf" > /dev/full 2> "$tmp/err"
  [ $? = 1 ] && grep -q "No space left on device" "$tmp/err" || fail "rvf-dump to a full stdout: $(cat "$tmp/err")"
  "$tool" pub-dump "$tmp/compress/../pub-build/new" > /dev/full 2> "$tmp/err"
  [ $? = 1 ] && grep -q "No space left on device" "$tmp/err" || fail "pub-dump to a full stdout: $(cat "$tmp/err")"
fi

# Bounded standard input: an endless password line.
timeout 20 "$tool" pub-dump "$tmp/compress/new" --password-stdin < /dev/zero > /dev/null 2> "$tmp/err"
rc=$?
[ $rc = 1 ] || fail "pub-dump with an endless password line: exit $rc"
grep -q "password line is longer" "$tmp/err" || fail "password line: $(cat "$tmp/err")"

# A write that fails half-way keeps the old file: a file-size limit, and a full disk (a small
# tmpfs in a private mount namespace, where one can be made).
head -c 200000 /dev/urandom > "$tmp/random"
echo "old content" > "$tmp/keep"
(ulimit -f 16 && "$tool" compress --algo zlib --mode 1 "$tmp/random" "$tmp/keep") 2> "$tmp/err"
[ $? = 1 ] || fail "compress over a size limit did not exit 1"
[ "$(cat "$tmp/keep")" = "old content" ] || fail "a size limit destroyed the old file"
grep -q "File too large" "$tmp/err" || fail "size limit: $(cat "$tmp/err")"
# The same for the document converters and a printed page, whose output is larger than the limit.
"$tool" rtf-to-rvf "$tmp/in.rtf" "$tmp/big.rvf" || fail "rtf-to-rvf"
for cmdline in "rtf-to-rvf $tmp/in.rtf" "rvf-to-rtf $tmp/big.rvf" \
  "rvf-print $tmp/big.rvf --width-mm 210 --height-mm 297 --png 1"; do
  echo "old content" > "$tmp/keep"
  # shellcheck disable=SC2086
  (ulimit -f 16 && "$tool" $cmdline "$tmp/keep") > /dev/null 2> "$tmp/err"
  rc=$?
  [ $rc = 1 ] || fail "'$cmdline' over a size limit exit $rc"
  [ "$(cat "$tmp/keep")" = "old content" ] || fail "'$cmdline': a size limit destroyed the old file"
  grep -q "\"$tmp/keep\".*File too large" "$tmp/err" || fail "'$cmdline' size limit: $(cat "$tmp/err")"
  ls -A "$tmp" | grep -q '^\.fm' && fail "'$cmdline' left a temporary"
done
[ "$(stat -c %s "$tmp/big.rvf")" -gt 20000 ] || fail "the converted document is too small for the size limit"
mkdir "$tmp/small"
if unshare -rm true 2> /dev/null; then
  unshare -rm bash -c "mount -t tmpfs -o size=64k tmpfs '$tmp/small' &&
    echo 'old content' > '$tmp/small/keep' &&
    '$tool' compress --algo zlib --mode 1 '$tmp/random' '$tmp/small/keep' 2> '$tmp/err'
    echo \$? > '$tmp/rc'; cat '$tmp/small/keep' > '$tmp/after'; ls -A '$tmp/small' > '$tmp/left'"
  [ "$(cat "$tmp/rc")" = 1 ] || fail "compress onto a full disk did not exit 1"
  [ "$(cat "$tmp/after")" = "old content" ] || fail "a full disk destroyed the old file"
  [ "$(cat "$tmp/left")" = keep ] || fail "a full disk left $(cat "$tmp/left")"
  grep -q "No space left on device" "$tmp/err" || fail "full disk: $(cat "$tmp/err")"
else
  echo "note: no private mount namespace here; the full disk is covered by the size limit above"
fi

finish "fmtool edges: all passed"
