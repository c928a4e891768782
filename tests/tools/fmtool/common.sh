# Sourced by the fmtool test scripts, called as SCRIPT TOOL [SOURCE_DIR]: the tool, the source
# tree, a temporary folder removed on exit, fail, which counts a failure, and finish, which
# ends the script: status 1 after any failure (a count could wrap to 0), else 0 and MESSAGE.
tool=$1
src=${2:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
  [ "$failures" -eq 0 ] || exit 1
  echo "$1"
  exit 0
}
