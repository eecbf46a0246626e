#!/bin/bash
# The editor run headless by replay: build the file format's example level,
# save it into a LEVELS folder under a lower-case name, end with x.
set -eu
replay="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir LEVELS
cat > script.txt <<'KEYS'
# size 4 x 3, start at (1,1)
0 s4 3\r
0 p
# the exit at (4,2), the floor row
0 n2\r6662
0 5
0 n1\r25454545
# a plate at (2,2), a door from (3,2) to (3,1) on it
0 86b9
0 6d8d42d
0 qlevels\\ex\r
0 x
KEYS
out=$("$replay" editor script.txt --screen)
fail() { echo "editor_session: $1" >&2; exit 1; }
[ "$(echo "$out" | head -1)" = '{"end":"exit","code":0,"frames":0}' ] || fail "end line: $(echo "$out" | head -1)"
printf '1 0 4 3\r\n0 0 0 0 \r\n0 0 0 2 \r\n1 1 1 1 \r\n' | cmp - LEVELS/ex.map || fail "map bytes"
printf '1 1\r\n1\r\n2 2 1\r\n1\r\n1 3 2 3 1\r\n0\r\n' | cmp - LEVELS/ex.mst || fail "mst bytes"
# The screen after the last pass: counters brush 1, nextButton 2, nextDoor 2.
echo "$out" | sed -n 2p | grep -q '"001 *","002 *","002 *","000 *"' || fail "counters"
echo ok
