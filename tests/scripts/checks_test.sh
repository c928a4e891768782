#!/usr/bin/env bash
# The tree's own checks catch what they are there for: each runs on a copy of the tree, passes
# as it is, and fails once the copy holds the fault it looks for.
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A copy of the sources the checks read, as hard links: a file to change is copied first.
fresh() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  for d in scripts docs README.md app platform richdoc dbengine search controls noteobjects tools tests; do
    # Hard links where the folders share a file system, else a copy.
    cp -al "$src/$d" "$work/tree/" 2>/dev/null || cp -a "$src/$d" "$work/tree/"
  done
}
own() { cp --remove-destination "$src/$1" "$work/tree/$1"; }

# check-layers: a widget header reached through another header of the reader's session.
fresh
"$work/tree/scripts/check-layers" >/dev/null || fail "check-layers fails on the tree as it is"
sed -i 's|^#include "app/NoteHistory.h"|#include "app/NoteHistory.h"\n#include "app/Widgetish.h"|' "$work/tree/app/ReaderSession.h"
printf '#pragma once\n#include "richdoc/widget/RichPane.h"\n' >"$work/tree/app/Widgetish.h"
out=$("$work/tree/scripts/check-layers" 2>&1) && fail "check-layers passes a widget header reached through app/Widgetish.h"
grep -q 'app/ReaderSession.h reaches "richdoc/widget/RichPane.h"' <<<"$out" || fail "check-layers names the chain: $out"
# ... and a Qt Widgets header reached two headers down.
fresh
sed -i 's|^#include "app/NoteHistory.h"|#include "app/NoteHistory.h"\n#include "app/Outer.h"|' "$work/tree/app/ReaderSession.h"
printf '#pragma once\n#include "app/Inner.h"\n' >"$work/tree/app/Outer.h"
printf '#pragma once\n#include <QWidget>\n' >"$work/tree/app/Inner.h"
"$work/tree/scripts/check-layers" >/dev/null 2>&1 && fail "check-layers passes <QWidget> two headers down"

# ... and an include up the engine core's order (storage reaching into tables).
fresh
own dbengine/core/storage/ACRPage.cpp
sed -i '0,/^#include "dbengine\/core\/storage\/ACRPage.h"/s||#include "dbengine/core/storage/ACRPage.h"\n#include "dbengine/core/tables/ACRTableData.h"|' "$work/tree/dbengine/core/storage/ACRPage.cpp"
out=$("$work/tree/scripts/check-layers" 2>&1) && fail "check-layers passes storage including tables"
grep -q 'ACRPage.cpp includes dbengine/core/tables/ACRTableData.h' <<<"$out" || fail "check-layers names the arrow up: $out"

# check-docs: a test named in the docs that does not exist.
fresh
"$work/tree/scripts/check-docs" >/dev/null || fail "check-docs fails on the tree as it is"
own docs/development.md
printf '\nPinned by `ReaderSettings.NoSuchTest` and `NoSuchSuite.NorThis`.\n' >>"$work/tree/docs/development.md"
out=$("$work/tree/scripts/check-docs" 2>&1) && fail "check-docs passes a missing test"
grep -q 'ReaderSettings.NoSuchTest' <<<"$out" || fail "check-docs names the missing test: $out"
grep -q 'NoSuchSuite.NorThis' <<<"$out" || fail "check-docs names a test of a missing suite: $out"
# ... and a suite of a test program (its ctest name) that does not exist, next to one that does.
own docs/development.md
printf '
Run `ctest -R dbengine_core.NoSuchSuite` and `ctest -R dbengine_core.Compression`.
' >>"$work/tree/docs/development.md"
out=$("$work/tree/scripts/check-docs" 2>&1) && fail "check-docs passes a missing suite of a test program"
grep -q 'dbengine_core.NoSuchSuite' <<<"$out" || fail "check-docs names the missing suite: $out"
grep -q 'dbengine_core.Compression' <<<"$out" && fail "check-docs refuses a suite that exists: $out"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "checks: all passed"
