#!/usr/bin/env bash
# Replays the solution of every built-in level and checks that it reaches the
# next level (the last one ends the game with exit code 0), then plays all nine
# from start-up with all.keys; then plays each bonus level's solution on the
# level loaded by name, under --record, whose records must count its finish.
# Usage: levels_solutions.sh REPLAY-BINARY SOURCE-DIR
set -u
replay=$1
src=$2
names=(1-1 1-2 1-3 1-4 1-5 2-1 2-2 2-3 2-4)
source "$(dirname "$0")/common.bash"

# A fresh working directory: the LEVELS folder, a step time of 0 and, when
# given, the saved level number.
prepare() {
  rm -rf "$work/run"
  mkdir -p "$work/run/LEVELS"
  cp "$src"/levels/*.map "$src"/levels/*.mst "$work/run/LEVELS/"
  printf '0\r\n' >"$work/run/OPTIONS.DAT"
  if [ -n "${1:-}" ]; then
    printf '%s\r\n' "$1" >"$work/run/SAVE.DAT"
  fi
}

for i in "${!names[@]}"; do
  number=$((i + 1))
  name=${names[$i]}
  prepare "$number"
  (cd "$work/run" && "$replay" game "$src/levels/solutions/$name.keys" --trace) >"$work/out" 2>"$work/err"
  code=$?
  if [ "$number" -lt 9 ]; then
    grep -q "\"level\":$((number + 1)),\"custom\":0" "$work/out" ||
      fail "$name.keys does not reach level $((number + 1)) ($(tail -n 1 "$work/out"))"
  else
    tail -n 1 "$work/out" | grep -q '^{"end":"exit","code":0,' && [ "$code" -eq 0 ] ||
      fail "$name.keys does not end the game ($(tail -n 1 "$work/out"), exit $code)"
  fi
  # Frame 1 loads the level named by SAVE.DAT; the solution plays it from frame 2 on.
  first=$(grep -m 1 '"f":2,' "$work/out" | grep -o '"level":[0-9]*')
  [ "$first" = "\"level\":$number" ] || fail "$name.keys does not load level $number in frame 1"
done

# All nine from start-up, without SAVE.DAT.
prepare
(cd "$work/run" && "$replay" game "$src/levels/solutions/all.keys" --trace) >"$work/out" 2>"$work/err"
code=$?
tail -n 1 "$work/out" | grep -q '^{"end":"exit","code":0,' && [ "$code" -eq 0 ] ||
  fail "all.keys does not end the game ($(tail -n 1 "$work/out"), exit $code)"
seen=$(grep -o '"level":[0-9]*' "$work/out" | uniq | tr -dc '0-9')
[ "$seen" = "123456789" ] || fail "all.keys plays the levels in the order $seen"

# The bonus levels (levels/bonus.txt), each loaded by name.
for name in $(grep -v '^#' "$src/levels/bonus.txt"); do
  prepare
  (cd "$work/run" && "$replay" game "$src/levels/solutions/$name.keys" -- --record --load "LEVELS\\$name") \
    >"$work/out" 2>"$work/err"
  finishes=$(LEVEL="LEVELS\\$name" awk '{ sub(/\r$/, "") } $5 == ENVIRON["LEVEL"] { print $3 }' "$work/run/RECORDS/SUMMARY.TXT" 2>/dev/null)
  [ "${finishes:-0}" -ge 1 ] || fail "$name.keys does not finish LEVELS\\$name ($(tail -n 1 "$work/out"))"
done

finish "all level solutions pass"
