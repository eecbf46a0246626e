# Sourced by the replay test scripts: an empty temporary working directory,
# made the current one and removed at exit, and a count of failures that
# finish turns into the exit status.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Exits 1 when anything failed, else prints the message and exits 0.
finish() {
  [ "$failures" -eq 0 ] || exit 1
  echo "$1"
}
