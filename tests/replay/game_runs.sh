#!/bin/bash
# game under replay: trace lines, the ways a run ends, and the world dump.
# Usage: game_runs.sh REPLAY SOURCE_DIR
set -u
replay="$1"
fixtures="$2/tests/fixtures/game"
source "$(dirname "$0")/common.bash"

mkdir LEVELS
cp "$fixtures/plate.map" LEVELS/1-1.MAP
cp "$fixtures/plate.mst" LEVELS/1-1.MST
printf '0\r\n' >OPTIONS.DAT

# Runs replay game with a script text; stdout in out.json, exit status in $status.
run() {
  printf "$1" >script.txt
  shift
  "$replay" game script.txt "$@" >out.json
  status=$?
}

expect_end() {
  local last
  last=$(grep '"end"' out.json)
  [ "$last" = "$1" ] || fail "$2: end line $last, expected $1"
  [ "$status" -eq "$3" ] || fail "$2: exit status $status, expected $3"
}

# Walking right from frame 2; traced frames, then the grids.
run '2 d\n' --frames 5 --trace --world
expect_end '{"end":"frames","frames":5}' "five frames" 0
python3 - out.json <<'PY' || fail "trace and world lines"
import json, re, sys
raw = open(sys.argv[1]).read().splitlines()
lines = [json.loads(line) for line in raw]
traces, end, world = lines[:5], lines[5], lines[6]
keys = ["f", "tick", "level", "custom", "hand", "carried", "walk", "lastKey", "ents", "portals", "buttons",
        "doors", "disp", "grid", "frame"]
for number, trace in enumerate(traces, 1):
    assert list(trace) == keys, list(trace)
    assert trace["f"] == number and trace["tick"] == number
    assert len(trace["ents"]) == 1 and len(trace["ents"][0]) == 14
    assert re.fullmatch("[0-9a-f]{16}", trace["grid"]) and re.fullmatch("[0-9a-f]{16}", trace["frame"])
assert traces[0]["walk"] == [0, 0] and traces[1]["walk"] == [0, 1] and traces[1]["lastKey"] == 100
assert traces[0]["ents"][0][:4] == [8, 6, 8, 6], traces[0]["ents"][0]
assert abs(traces[4]["ents"][0][0] - 8.3) < 1e-9  # three frames of walking
# Doubles in their shortest round-trip form: 8.299999999999999, 0.5, 6.
for token in re.findall(r"-?[0-9][0-9.e+-]*", raw[4].split('"ents":')[1].split('"portals"')[0]):
    value = float(token)
    assert token == (str(int(value)) if value.is_integer() else repr(value)), token
assert traces[0]["buttons"] == [[0, 3, 7, 1]] and traces[0]["portals"] == [[0, 0, 0], [0, 0, 0]]
assert world["width"] == 12 and world["height"] == 8
assert len(world["tiles"]) == 8 and all(len(row) == 12 for row in world["tiles"])
assert world["tiles"][0] == [1] * 12 and world["objects"][6][2] == 1
# The grid hash: FNV-1a 64 over x = 1..100, y = 1..100, the tile then the id, little-endian.
h = 14695981039346656037
for x in range(1, 101):
    for y in range(1, 101):
        tile = world["tiles"][y - 1][x - 1] if x <= 12 and y <= 8 else 0
        obj = (world["objects"][y - 1][x - 1] if x <= 12 and y <= 8 else 0) & 0xFFFF
        for byte in (tile, obj & 0xFF, obj >> 8):
            h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
assert traces[4]["grid"] == "%016x" % h, (traces[4]["grid"], "%016x" % h)
PY

# Without --frames: the run ends after the first frame at or past the last
# line's frame once no key is left (the keys of frame 3 take frames 3 and 4).
run '# walk\n1\n3 dd\n'
expect_end '{"end":"frames","frames":4}' "end of script" 0
run ''
expect_end '{"end":"frames","frames":1}' "empty script" 0

# The quit key ends the program in the frame that handles it.
run '2 x\n' --trace
expect_end '{"end":"exit","code":0,"frames":1}' "quit" 0
[ "$(grep -c '"f":' out.json)" -eq 1 ] || fail "quit: the ending frame has no trace line"

# A level name prompt with no keys left ends the run as "input".
run '1 m\n'
expect_end '{"end":"input","frames":0}' "prompt without keys" 0

# A run-time error at start-up: no frame is complete.
rm OPTIONS.DAT
run '1 d\n' --trace
expect_end '{"end":"exit","code":2,"frames":0}' "no OPTIONS.DAT" 2

finish "game replay runs: ok"
