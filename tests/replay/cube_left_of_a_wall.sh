#!/usr/bin/env bash
# A pit whose only way out is a cube set down to the left of the player while
# a wall stands on its right: the ledge on the left is two rows high, and a
# low roof over the right column of the pit stops a jump from a cube there.
# The key script must put the cube down on the left and reach the exit.
# Usage: cube_left_of_a_wall.sh REPLAY-BINARY SOURCE-DIR
set -u
replay=$1
fixtures=$2/tests/fixtures/game
source "$(dirname "$0")/common.bash"

mkdir LEVELS
for name in 1-1 1-2; do
  cp "$fixtures/leftstep.map" "LEVELS/$name.MAP"
  cp "$fixtures/leftstep.mst" "LEVELS/$name.MST"
done
printf '0\r\n' >OPTIONS.DAT
"$replay" game "$fixtures/leftstep.keys" --trace >out.json || fail "replay ended with $?"
python3 - out.json <<'PY' || fail "the cube set down on the left, then the exit"
import json, sys
frames = [json.loads(line) for line in open(sys.argv[1]) if line.startswith('{"f"')]
# Frame 76 puts the cube down: the player stands in the right column of the
# pit against the wall, the cube lands in the cell left of its body.
player, cube = frames[75]["ents"][0], frames[75]["ents"][1]
assert (player[2], player[3]) == (6, 7), player
assert (cube[0], cube[1]) == (5, 8), cube
assert frames[75]["hand"] == 0, frames[75]["hand"]
assert any(f["level"] == 2 for f in frames), "the exit is never reached"
PY
finish "a cube set down left of a wall opens the way out"
