#!/usr/bin/env bash
# scripts/run as a user calls it without a display: from another folder with a relative FILE
# after a switch, then Ctrl+C. The reader gets the file by its full name, and Ctrl+C ends the
# reader and the virtual screen cleanly with exit status 0.
set -u
src=$1
build=$2
pub=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cp "$pub" "$tmp/book.fmp"
mkdir -p "$tmp/cfg" "$tmp/rt" "$tmp/elsewhere"
chmod 700 "$tmp/rt"
cd "$tmp/elsewhere"
# As from a terminal: a job of its own (its own process group, SIGINT not ignored, as a
# background command of a shell without job control would have it).
set -m
env -u DISPLAY -u WAYLAND_DISPLAY FMREADER_RUN_BUILT=1 BUILD_DIR="$build" XDG_CONFIG_HOME="$tmp/cfg" \
  XDG_RUNTIME_DIR="$tmp/rt" XDG_DATA_HOME="$tmp/data" FMREADER_SCREENSHOT="$tmp/screen.png" \
  bash "$src/scripts/run" -nosplash ../book.fmp > "$tmp/out" 2>&1 < /dev/null &
run=$!
set +m
registry="$tmp/cfg/Zerb eBooks/Registry.ini"
for _ in $(seq 300); do
  grep -q "press Ctrl+C" "$tmp/out" && [ -f "$registry" ] && break
  kill -0 "$run" 2>/dev/null || break
  sleep 0.1
done
grep -q "press Ctrl+C" "$tmp/out" || fail "the reader was not started: $(cat "$tmp/out")"
grep -qF "LastParams=\"-nosplash $tmp/book.fmp \"" "$registry" || fail "the reader did not get the file by its full name: $(cat "$registry" 2>/dev/null)"
# Ctrl+C in the terminal: SIGINT to the script's process group.
kill -INT -- "-$run"
status=0
wait "$run" || status=$?
[ "$status" -eq 0 ] || fail "Ctrl+C ended with status $status: $(cat "$tmp/out")"
grep -q "X11 connection" "$tmp/out" && fail "the screen went before the reader: $(cat "$tmp/out")"
sleep 0.5
pgrep -f "$tmp/book.fmp" > /dev/null && fail "the reader is still running"
# The reader was closed as a user closes it: its settings are saved.
tr -d '\r' < "$tmp/cfg/Zerb eBooks/fmreader.ini" | grep -qxF "OpenFilename=$tmp/book.fmp" ||
  fail "Ctrl+C lost the settings: $(cat "$tmp/cfg/Zerb eBooks/fmreader.ini" 2>&1)"

# The reader gets every argument as given, the FILE among them by its full name wherever it
# stands (the first argument that is neither a switch nor a switch's value, as the reader takes
# it), and the sample publication in front only when there is no FILE. A stand-in reader in a
# stand-in build prints what it was given.
fake="$tmp/fake-build"
mkdir -p "$fake/app" "$fake/samples"
printf '#!/bin/sh\nprintf "%%s|" "$@"\n' > "$fake/app/fmreader"
chmod +x "$fake/app/fmreader"
: > "$fake/samples/sample.fmp"
: > "$tmp/elsewhere/-dash.fmp"
sample="$fake/samples/sample.fmp"
while IFS=';' read -r given expected; do
  read -r -a words <<<"$given"
  got=$(DISPLAY=:fake FMREADER_RUN_BUILT=1 BUILD_DIR="$fake" XDG_RUNTIME_DIR="$tmp/rt" bash "$src/scripts/run" \
    "${words[@]}" 2>&1 < /dev/null)
  expected=${expected//@T/$tmp}
  expected=${expected//@S/$sample}
  [ "$got" = "$expected" ] || fail "scripts/run $given: the reader got \"$got\", not \"$expected\""
done <<'CASES'
../book.fmp -nosplash;@T/book.fmp|-nosplash|
-nosplash ../book.fmp;-nosplash|@T/book.fmp|
-search water ../book.fmp -canexe;-search|water|@T/book.fmp|-canexe|
-goto ../book.fmp;@S|-goto|../book.fmp|
-style fusion ../book.fmp;-style|fusion|@T/book.fmp|
--style=fusion -reverse -nosplash missing.fmp;--style=fusion|-reverse|-nosplash|@T/elsewhere/missing.fmp|
-x -nosplash -dash.fmp;-x|-nosplash|@T/elsewhere/-dash.fmp|
-nosplash -- -missing.fmp;-nosplash|--|@T/elsewhere/-missing.fmp|
-nosplash -missing.fmp;@S|-nosplash|-missing.fmp|
-search -- ../book.fmp;-search|--|@T/book.fmp|
-nosplash;@S|-nosplash|
;@S|
CASES

# "-h" and "-help" print the start switches without a screen, as "--help" does.
for h in -h -help; do
  env -u DISPLAY -u WAYLAND_DISPLAY FMREADER_RUN_BUILT=1 BUILD_DIR="$build" XDG_CONFIG_HOME="$tmp/cfg" \
    XDG_RUNTIME_DIR="$tmp/rt" timeout 30 bash "$src/scripts/run" "$h" > "$tmp/help.out" 2>&1 < /dev/null
  grep -q "^Usage: fmreader" "$tmp/help.out" && ! grep -q "virtual screen" "$tmp/help.out" ||
    fail "$h did not print the switches: $(cat "$tmp/help.out")"
done

# A reader already runs for the same user (here without a screen of its own): the script's
# reader hands the file over and ends, and the script says so instead of claiming a reader on
# its virtual screen.
rm -f "$registry"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$tmp/cfg" XDG_RUNTIME_DIR="$tmp/rt" \
  XDG_DATA_HOME="$tmp/data" "$build/app/fmreader" "$tmp/book.fmp" -nosplash > "$tmp/first.out" 2>&1 < /dev/null &
first=$!
for _ in $(seq 300); do
  [ -f "$registry" ] && break
  sleep 0.1
done
sleep 2
env -u DISPLAY -u WAYLAND_DISPLAY FMREADER_RUN_BUILT=1 BUILD_DIR="$build" XDG_CONFIG_HOME="$tmp/cfg" \
  XDG_RUNTIME_DIR="$tmp/rt" XDG_DATA_HOME="$tmp/data" FMREADER_SCREENSHOT="$tmp/screen2.png" \
  timeout 60 bash "$src/scripts/run" ../book.fmp -nosplash > "$tmp/out2" 2>&1 < /dev/null
status=$?
[ "$status" -eq 0 ] || fail "the hand-over ended with status $status: $(cat "$tmp/out2")"
grep -q "a reader already runs for this user" "$tmp/out2" || fail "the hand-over was not told: $(cat "$tmp/out2")"
grep -q "runs on the virtual screen" "$tmp/out2" && fail "a reader on the virtual screen was claimed: $(cat "$tmp/out2")"
[ -f "$tmp/screen2.png" ] && fail "a picture was taken of a screen with no reader"
kill -0 "$first" 2>/dev/null || fail "the running reader is gone: $(cat "$tmp/first.out")"
# Without FILE, while that reader runs: the switches alone are handed over (no sample publication
# in front of them), and the reader keeps the publication it shows.
rm -f "$registry"
env -u DISPLAY -u WAYLAND_DISPLAY FMREADER_RUN_BUILT=1 BUILD_DIR="$build" XDG_CONFIG_HOME="$tmp/cfg" \
  XDG_RUNTIME_DIR="$tmp/rt" XDG_DATA_HOME="$tmp/data" FMREADER_SCREENSHOT="$tmp/screen4.png" \
  timeout 60 bash "$src/scripts/run" -goto Tomatoes > "$tmp/out4" 2>&1 < /dev/null
status=$?
[ "$status" -eq 0 ] || fail "the hand-over of -goto ended with status $status: $(cat "$tmp/out4")"
grep -q "a reader already runs for this user" "$tmp/out4" || fail "the -goto hand-over was not told: $(cat "$tmp/out4")"
grep -qF 'LastParams="-goto Tomatoes "' "$registry" ||
  fail "the running reader was handed more than -goto: $(cat "$registry" 2>/dev/null)"
# The stand-in reader, while the reader runs: the sample publication is never put in front.
while IFS=';' read -r given expected; do
  read -r -a words <<<"$given"
  got=$(DISPLAY=:fake FMREADER_RUN_BUILT=1 BUILD_DIR="$fake" XDG_RUNTIME_DIR="$tmp/rt" bash "$src/scripts/run" \
    "${words[@]}" 2>&1 < /dev/null)
  expected=${expected//@T/$tmp}
  [ "$got" = "$expected" ] || fail "scripts/run $given beside a running reader: the reader got \"$got\", not \"$expected\""
done <<'CASES'
-goto Tomatoes;-goto|Tomatoes|
-search water -nosplash;-search|water|-nosplash|
../book.fmp -nosplash;@T/book.fmp|-nosplash|
;|
CASES
sleep 1
kill -0 "$first" 2>/dev/null || fail "the running reader is gone: $(cat "$tmp/first.out")"
kill -TERM "$first" 2>/dev/null
wait "$first" 2>/dev/null
tr -d '\r' < "$tmp/cfg/Zerb eBooks/fmreader.ini" | grep -qxF "OpenFilename=$tmp/book.fmp" ||
  fail "the running reader's publication was replaced: $(grep OpenFilename "$tmp/cfg/Zerb eBooks/fmreader.ini" 2>&1)"

# A file whose name begins with a dash, named after "--" from another folder: the reader gets
# it by its full name, and no sample publication beside it.
cp "$pub" "$tmp/-dash.fmp"
rm -f "$registry"
set -m
env -u DISPLAY -u WAYLAND_DISPLAY FMREADER_RUN_BUILT=1 BUILD_DIR="$build" XDG_CONFIG_HOME="$tmp/cfg" \
  XDG_RUNTIME_DIR="$tmp/rt" XDG_DATA_HOME="$tmp/data" FMREADER_SCREENSHOT="$tmp/screen3.png" \
  bash "$src/scripts/run" -nosplash -- ../-dash.fmp > "$tmp/out3" 2>&1 < /dev/null &
run=$!
set +m
for _ in $(seq 300); do
  grep -q "press Ctrl+C" "$tmp/out3" && [ -f "$registry" ] && break
  kill -0 "$run" 2>/dev/null || break
  sleep 0.1
done
grep -qF "LastParams=\"-nosplash -- $tmp/-dash.fmp \"" "$registry" ||
  fail "the reader did not get the dash file after --: $(cat "$registry" 2>/dev/null) $(cat "$tmp/out3")"
kill -INT -- "-$run"
wait "$run" 2>/dev/null

# FMREADER_JOBS is how many jobs the scripts run at once (scripts/jobs; without it one a CPU),
# and scripts/build hands it to the build; anything but a whole number from 1 stops it with the
# reason, before it builds. A stand-in cmake records what it is asked.
[ "$(FMREADER_JOBS=3 bash "$src/scripts/jobs")" = 3 ] || fail "FMREADER_JOBS=3 was not taken"
[ "$(env -u FMREADER_JOBS bash "$src/scripts/jobs")" = "$(nproc)" ] || fail "without FMREADER_JOBS: not one job a CPU"
mkdir -p "$tmp/bin"
printf '#!/bin/sh\necho "$*" >> "%s"\n' "$tmp/cmake.calls" > "$tmp/bin/cmake"
chmod +x "$tmp/bin/cmake"
PATH="$tmp/bin:$PATH" FMREADER_JOBS=3 BUILD_DIR="$tmp/jobs-build" bash "$src/scripts/build" > /dev/null 2>&1
grep -qx -- "--build $tmp/jobs-build -j 3" "$tmp/cmake.calls" || fail "scripts/build did not build with 3 jobs: $(cat "$tmp/cmake.calls")"
for bad in 0 -2 two 1.5 " 3"; do
  rm -f "$tmp/cmake.calls"
  if out=$(PATH="$tmp/bin:$PATH" FMREADER_JOBS="$bad" BUILD_DIR="$tmp/jobs-build" bash "$src/scripts/build" 2>&1); then
    fail "scripts/build took FMREADER_JOBS=\"$bad\""
  fi
  grep -q 'FMREADER_JOBS must be a whole number from 1' <<<"$out" || fail "FMREADER_JOBS=\"$bad\": no reason: $out"
  grep -q -- "--build" "$tmp/cmake.calls" 2>/dev/null && fail "FMREADER_JOBS=\"$bad\" built: $(cat "$tmp/cmake.calls")"
done

[ "$failures" -eq 0 ] && echo "run_script_test: 7 passed, 0 failed"
exit "$failures"
