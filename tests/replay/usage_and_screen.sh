#!/bin/bash
# replay's own interface: usage errors, and the --screen dump of a run.
# Usage: usage_and_screen.sh REPLAY SOURCE_DIR
set -u
replay="$1"
source "$(dirname "$0")/common.bash"

printf '0 x\n' >keys.txt
printf '0 x\n1\n0 y\n' >backwards.txt

# Every usage error: exit 64, one line on standard error, nothing on standard output.
usage_error() {
  "$replay" "$@" >out.txt 2>err.txt
  local status=$?
  [ "$status" -eq 64 ] || fail "$*: exit status $status, expected 64"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "$*: standard error is not one line: $(cat err.txt)"
  [ ! -s out.txt ] || fail "$*: standard output: $(cat out.txt)"
}
usage_error
usage_error editor
usage_error chess keys.txt
usage_error editor missing.txt
usage_error editor backwards.txt
usage_error editor keys.txt --bogus
usage_error editor keys.txt --frames
usage_error game keys.txt --frames ten
for number in inf nan 0x10 ' 1' 1.5x '' 1e300 -1e300; do
  usage_error setup keys.txt --sleep-factor "$number"
  usage_error setup keys.txt --sleep-extra "$number"
done
# Sizes the clock cannot take: beyond 1e13 for the factor, 1e18 for the extra.
usage_error setup keys.txt --sleep-factor 1.00001e13
usage_error setup keys.txt --sleep-extra -1.00001e18

# The screen after an editor pass: a door from (2,1) to (3,1) on the plate at
# (1,1), the cursor on the door's closed cell, so its open cell shows light
# green (text colour a) and its button green. Column 80 shows the grid as
# the others do; row 50 keeps what the start's clear left.
printf '0 b96d6d44d6\n' >door.txt
"$replay" editor door.txt --screen >out.json
status=$?
[ "$status" -eq 0 ] || fail "screen: exit status $status"
python3 - out.json <<'PY' || fail "screen dump"
import json, sys
end, screen = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert end == {"end": "input", "frames": 0}, end
assert list(screen) == ["text", "fg", "bg", "cursor"], list(screen)
for name in ("text", "fg", "bg"):
    assert len(screen[name]) == 50 and all(len(row) == 80 for row in screen[name]), name
assert all(set(row) <= set("0123456789abcdef") for row in screen["fg"])
assert all(set(row) <= set("01234567") for row in screen["bg"])
assert screen["text"][0] == " +\u2588" + " " * 7 + "\u2588" * 70, repr(screen["text"][0])
assert screen["fg"][0] == "74a" + "7" * 7 + "8" * 70, screen["fg"][0]
assert screen["bg"][0] == "2" + "0" * 79, screen["bg"][0]
assert screen["text"][40].startswith("000 ") and screen["text"][41].startswith("002 ")
assert screen["text"][49] == " " * 80 and screen["fg"][49] == "7" * 80
assert screen["cursor"] == [1, 50], screen["cursor"]
PY

finish "replay usage and screen: ok"
