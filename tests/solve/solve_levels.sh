#!/usr/bin/env bash
# solve on small levels with a known answer: every script it writes is played
# by replay in a game that starts on that level (the level in place of
# LEVELS\1-1) and must reach the exit, that is load level 2. Levels that
# cannot be finished, bad levels and bad options give their exit codes.
# Usage: solve_levels.sh SOLVE-BINARY REPLAY-BINARY SOURCE-DIR
set -u
solve=$1
replay=$2
src=$3
fixtures=$src/tests/fixtures/solve
source "$src/tests/replay/common.bash"

mkdir -p "$work/run/LEVELS"
cp "$src"/levels/*.map "$src"/levels/*.mst "$fixtures"/*.map "$fixtures"/*.mst "$work/run/LEVELS/"
printf '0\r\n' >"$work/run/OPTIONS.DAT"

# Plays SCRIPT with level NAME as the first level (to its end, or for
# FRAMES frames); prints the frame in which level 2 loads, or nothing.
exit_frame() {
  local name=$1 script=$2 frames=${3:-} play=$work/play
  rm -rf "$play" && mkdir -p "$play/LEVELS"
  cp "$src"/levels/*.map "$src"/levels/*.mst "$play/LEVELS/"
  cp "$work/run/LEVELS/$name.map" "$play/LEVELS/1-1.map"
  cp "$work/run/LEVELS/$name.mst" "$play/LEVELS/1-1.mst"
  printf '0\r\n' >"$play/OPTIONS.DAT"
  (cd "$play" && "$replay" game "$script" --trace ${frames:+--frames "$frames"}) | grep -m 1 -o '"f":[0-9]*,"tick":[0-9]*,"level":2' |
    grep -o '^"f":[0-9]*' | tr -dc '0-9'
}

# NAME (as typed, any letter case), expected exit code, expected words in
# the message, then options. 2-3 needs two trips through portals, each mouth
# shot from where the player stands, and steer (2-4 as it was drawn before
# its cube could no longer be skipped) a fall steered onto ground beside the
# lava. Full size: detour opens its door with a switch behind the start,
# leftput with a cube set down to the left into a slot at the wall (and
# rightput, the same mirrored),
# twoplates two doors with a cube on each door's plate, twohops two trips
# through portals shot through grille windows. The full-size levels that
# cannot be finished (a ledge higher than any jump, two doors on one switch
# that are never open together, a door on a plate nothing reaches, an exit
# walled in where every wall the gun reaches is portal-proof) are proven so
# before any search.
cases=(
  "levels\\cubeplate|0|the exit in frame|"
  "LEVELS\\PORTAL|0|the exit in frame|"
  "LEVELS\\1-1|0|the exit in frame|"
  "LEVELS\\1-3|0|the exit in frame|"
  "LEVELS\\2-3|0|the exit in frame|"
  "LEVELS\\steer|0|the exit in frame|"
  "LEVELS\\detour|0|the exit in frame|"
  "LEVELS\\leftput|0|the exit in frame|"
  "LEVELS\\rightput|0|the exit in frame|"
  "LEVELS\\twoplates|0|the exit in frame|"
  "LEVELS\\twohops|0|the exit in frame|"
  "LEVELS\\sealed|3|cannot be finished|"
  "LEVELS\\plateau|3|reaches row 33. The exit's ledge is at row 27, out of that reach.|"
  "LEVELS\\twodoors|3|Doors 1 and 2 both follow switch 1: one is shut while the other is open.|"
  "LEVELS\\deadplate|3|Door 1 is at column 40, row 38. Door 1 never opens: nothing the player moves weighs its plate (22, 11).|"
  "LEVELS\\walled|3|every wall a shot can reach is portal-proof|"
  "LEVELS\\noexit|3|cannot be finished: it has no exit tile The level has no exit tile.|"
  "LEVELS\\inwall|3|is inside a wall|"
  "LEVELS\\nothere|2|Runtime error 2: LEVELS\\nothere.MAP|"
  "nofolder\\x|2|Runtime error 3|"
  "LEVELS\\2-4|1|no way found (time is up|--seconds 0.5 --weight 0 --threads 1"
  "LEVELS\\1-1|2|threads must be|--threads 0"
  "LEVELS\\1-1|2|more than this machine's memory|--memory 100000000"
  "LEVELS\\1-1|2|memory must be at least 16 MB|--memory 8"
  "LEVELS\\1-1|2|unknown option|--fast"
  "|2|no level named|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name want words options <<<"$entry"
  rm -f "$work/out.keys"
  # shellcheck disable=SC2086 # the options are words
  (cd "$work/run" && "$solve" ${name:+"$name"} --threads 2 --seconds 120 --out "$work/out.keys" $options) \
    2>"$work/err"
  code=$?
  [ "$code" -eq "$want" ] || fail "solve '$name' $options exits $code, not $want: $(cat "$work/err")"
  # The why lines are one text, wrapped at blanks into lines of 80 columns.
  sed 's/^why: //' "$work/err" | tr '\n' ' ' | grep -qF -- "$words" || fail "solve '$name' says: $(cat "$work/err")"
  ! grep '^why: ' "$work/err" | grep -q '.\{81\}' || fail "solve '$name' writes a why line over 80 columns"
  if [ "$want" -eq 0 ]; then
    base=${name##*\\}
    planned=$(grep -v '^#' "$work/out.keys" | tail -n 1 | tr -d '\r')
    reached=$(exit_frame "$(echo "$base" | tr 'A-Z' 'a-z')" "$work/out.keys")
    [ -n "$reached" ] && [ "$reached" = "$planned" ] ||
      fail "the script for $name reaches level 2 in frame '${reached}', planned $planned"
  else
    [ ! -e "$work/out.keys" ] || fail "solve '$name' wrote a script though it exits $code"
  fi
done

# The cube fixture is finished only through its plate: the script picks the
# cube up and puts it down. Its exit lies just behind the door the plate
# opens, which the distance to the exit does not see; one thread searches in
# a fixed order, and the way is found within a bound of states (a search
# kept in front of the door by the distance expands some 74,000).
(cd "$work/run" && "$solve" 'LEVELS\cubeplate' --threads 1 --stats --out "$work/cube.keys") 2>"$work/err"
expanded=$(grep -o '^solve: [0-9]* states expanded' "$work/err" | tr -dc '0-9')
[ -n "$expanded" ] && [ "$expanded" -le 10000 ] ||
  fail "the cube fixture took ${expanded:-?} states, more than 10000: $(cat "$work/err")"
tr -d '\r' <"$work/cube.keys" >"$work/cube.txt"
grep -q ' e$' "$work/cube.txt" && grep -Eq ' e[ad]$' "$work/cube.txt" ||
  fail "the cube fixture was finished without carrying its cube: $(cat "$work/cube.keys")"

# NAME SCRIPT LEAST: SCRIPT states a slack of at least LEAST, and every key
# of it moved alone that many frames either way still finishes the level NAME.
check_slack() {
  local name=$1 script=$2 least=$3 slack lines last i j offset line frame
  slack=$(sed -n '1s/^# .*slack \([0-9]*\).*$/\1/p' "$script")
  [ -n "$slack" ] && [ "$slack" -ge "$least" ] ||
    fail "the script for $name states no slack of $least: $(head -n 1 "$script")"
  mapfile -t lines < <(grep -v '^#' "$script" | tr -d '\r')
  last=$((${#lines[@]} - 1))
  for ((i = 0; i < last; i++)); do
    for offset in $((-${slack:-0})) ${slack:-0}; do
      [ "$offset" -ne 0 ] || continue
      : >"$work/moved.keys"
      for ((j = 0; j <= last; j++)); do
        line=${lines[$j]}
        if [ "$j" -eq "$i" ]; then
          frame=$((${line%% *} + offset))
          [ "$frame" -ge 1 ] || frame=1
          line="$frame ${line#* }"
        fi
        printf '%s\n' "$line" >>"$work/moved.keys"
      done
      # Keys keep their order: a moved key that would pass a neighbour is skipped.
      sort -n -c -k1,1 "$work/moved.keys" 2>/dev/null || continue
      [ -n "$(exit_frame "$name" "$work/moved.keys" $((${lines[$last]} + 300)))" ] ||
        fail "$name is not finished with key $((i + 1)) moved by $offset"
    done
  done
}

# The slack a script states is a promise: each key moved alone that many
# frames either way still finishes the level (within the margin the levels'
# own jitter test gives, 300 frames after the planned exit). How much room
# the search finds in its time depends on the machine's speed, so what is
# checked is that the room it states is true. One thread searches the same
# way every run, so whether the slack asked for is reached does not depend on
# how the threads of a loaded machine take turns.
(cd "$work/run" && "$solve" 'LEVELS\1-3' --threads 1 --slack 1 --seconds 30 --out "$work/slack.keys") 2>"$work/err" ||
  fail "solve --slack 1 on 1-3 failed: $(cat "$work/err")"
check_slack 1-3 "$work/slack.keys" 0

# The first ways found on the ledge fixture and on twoplates press keys in
# the one frame they work; the slack asked for is reached by giving them room
# (a wait before a key, the keys after it later, or another way on from just
# before it), and the way then finishes with each key moved alone that far.
# One thread: the same way every run.
for entry in "ledge 5" "twoplates 3"; do
  read -r name want <<<"$entry"
  (cd "$work/run" && "$solve" "LEVELS\\$name" --threads 1 --out "$work/tight.keys") 2>"$work/err" ||
    fail "solve on $name failed: $(cat "$work/err")"
  head -n 1 "$work/tight.keys" | tr -d '\r' | grep -q 'slack 0$' ||
    fail "the first way on $name has room: $(head -n 1 "$work/tight.keys")"
  for run in 1 2; do
    (cd "$work/run" && "$solve" "LEVELS\\$name" --threads 1 --slack "$want" --seconds 120 --out "$work/room$run.keys") \
      2>"$work/err" || fail "solve --slack $want on $name exits $?: $(cat "$work/err")"
  done
  cmp -s "$work/room1.keys" "$work/room2.keys" || fail "two runs with --slack on one thread give different ways on $name"
  planned=$(grep -v '^#' "$work/room1.keys" | tail -n 1 | tr -d '\r')
  [ "$(exit_frame "$name" "$work/room1.keys")" = "$planned" ] ||
    fail "the way with room on $name does not reach the exit in frame $planned"
  check_slack "$name" "$work/room1.keys" "$want"
done

# A slack that is not reached has its own exit code; the way found is still
# written, with the slack it has, and it finishes the level.
(cd "$work/run" && "$solve" 'LEVELS\cubeplate' --threads 2 --slack 30 --seconds 2 --out "$work/short.keys") 2>"$work/err"
code=$?
[ "$code" -eq 4 ] && grep -q 'less than the 30 asked for' "$work/err" ||
  fail "an unreached --slack exits $code: $(cat "$work/err")"
[ -n "$(exit_frame cubeplate "$work/short.keys")" ] || fail "the way written for an unreached --slack does not finish"

# One thread searches in a fixed order: the same way every run.
for run in 1 2; do
  (cd "$work/run" && "$solve" 'LEVELS\1-3' --threads 1 --out "$work/one$run.keys") 2>"$work/err" ||
    fail "solve --threads 1 failed: $(cat "$work/err")"
done
cmp -s "$work/one1.keys" "$work/one2.keys" || fail "two runs on one thread give different ways"

# --after: the rest of the way from where a script leaves the game; the
# script and the rest together finish the level in the frame the rest names.
grep -v '^#' "$work/one1.keys" | tr -d '\r' | head -n 5 >"$work/first.keys"
(cd "$work/run" && "$solve" 'LEVELS\1-3' --threads 2 --after "$work/first.keys" --out "$work/rest.keys") \
  2>"$work/err" || fail "solve --after failed: $(cat "$work/err")"
after=$(tail -n 1 "$work/first.keys" | cut -d' ' -f1)
first=$(grep -v '^#' "$work/rest.keys" | head -n 1 | cut -d' ' -f1)
[ "$first" -gt "$after" ] || fail "the rest of the way begins in frame $first, not after $after"
cat "$work/first.keys" "$work/rest.keys" >"$work/whole.keys"
planned=$(grep -v '^#' "$work/rest.keys" | tail -n 1 | tr -d '\r')
[ "$(exit_frame 1-3 "$work/whole.keys")" = "$planned" ] || fail "the script and the rest do not reach the exit in frame $planned"
printf '5 x\n' >"$work/quit.keys"
(cd "$work/run" && "$solve" 'LEVELS\1-3' --after "$work/quit.keys") 2>"$work/err"
[ $? -eq 2 ] && grep -q 'leaves the level with the key x' "$work/err" || fail "an --after script that quits: $(cat "$work/err")"

# Ctrl-C stops the search at once with what it reached.
(cd "$work/run" && exec "$solve" 'LEVELS\2-4' --threads 2 --weight 0 --seconds 100 --out "$work/int.keys") \
  2>"$work/err" &
pid=$!
sleep 1
kill -INT "$pid"
wait "$pid"
code=$?
[ "$code" -eq 1 ] && grep -q 'stopped by Ctrl-C' "$work/err" ||
  fail "Ctrl-C gives exit $code: $(cat "$work/err")"

finish "solve finds, checks and refuses as it should"
