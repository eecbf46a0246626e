#!/usr/bin/env bash
# The hint key in the middle of a level's solution: every frame's trace and
# picture after it are those of the run without it, and the level is still
# finished.
# Usage: hint_keeps_frames.sh REPLAY-BINARY SOURCE-DIR
set -u
replay=$1
src=$2
source "$(dirname "$0")/common.bash"

mkdir -p "$work/LEVELS"
cp "$src"/levels/*.map "$src"/levels/*.mst "$work/LEVELS/"
printf '0\r\n' >"$work/OPTIONS.DAT"

# Level 1-1 from start-up, 1-5 with a cube and 2-4 with portals, each from
# its saved number; the h comes in the middle of the way.
for name in 1-1 1-5 2-4; do
  number=$(( $(printf '%s' "$name" | cut -c1) == 1 ? $(printf '%s' "$name" | cut -c3) : $(printf '%s' "$name" | cut -c3) + 5 ))
  printf '%s\r\n' "$number" >"$work/SAVE.DAT"
  keys="$src/levels/solutions/$name.keys"
  last=$(grep -E '^[0-9]+' "$keys" | tail -1 | cut -d' ' -f1)
  middle=$((last / 2))
  awk -v at="$middle" '!done && $1 ~ /^[0-9]+$/ && $1 + 0 > at { print at " h"; done = 1 } { print }' \
    "$keys" >"$work/hinted.keys"
  grep -q "^$middle h\$" "$work/hinted.keys" || fail "$name: no h inserted at frame $middle"
  "$replay" game "$keys" --trace --screen >"$work/plain.out" 2>&1
  "$replay" game "$work/hinted.keys" --trace --screen >"$work/hinted.out" 2>&1
  cmp -s "$work/plain.out" "$work/hinted.out" || fail "$name: the frames after the hint at $middle differ"
  [ "$(wc -l <"$work/plain.out")" -gt "$middle" ] || fail "$name: the run is shorter than the hint's frame"
done

finish "the hint leaves every frame as it was"
