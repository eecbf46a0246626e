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
# lava.
cases=(
  "levels\\cubeplate|0|the exit in frame|"
  "LEVELS\\PORTAL|0|the exit in frame|"
  "LEVELS\\1-1|0|the exit in frame|"
  "LEVELS\\1-3|0|the exit in frame|"
  "LEVELS\\2-3|0|the exit in frame|"
  "LEVELS\\steer|0|the exit in frame|"
  "LEVELS\\sealed|3|cannot be finished: every state|"
  "LEVELS\\noexit|3|cannot be finished: it has no exit tile|"
  "LEVELS\\inwall|3|is inside a wall|"
  "LEVELS\\nothere|2|Runtime error 2: LEVELS\\nothere.MAP|"
  "nofolder\\x|2|Runtime error 3|"
  "LEVELS\\2-4|1|no way found (time is up|--seconds 0.5 --weight 0 --threads 1"
  "LEVELS\\1-1|2|threads must be|--threads 0"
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
  grep -qF -- "$words" "$work/err" || fail "solve '$name' says: $(cat "$work/err")"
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

# The slack a script states is a promise: each key moved alone that many
# frames either way still finishes the level (within the margin the levels'
# own jitter test gives, 300 frames after the planned exit). How much room
# the search finds in its time depends on the machine's speed, so what is
# checked is that the room it states is true.
(cd "$work/run" && "$solve" 'LEVELS\1-3' --threads 2 --slack 1 --seconds 30 --out "$work/slack.keys") 2>"$work/err" ||
  fail "solve --slack 1 on 1-3 failed: $(cat "$work/err")"
slack=$(sed -n '1s/^# .*slack \([0-9]*\).*$/\1/p' "$work/slack.keys")
[ -n "$slack" ] || fail "the --slack 1 script states no slack: $(head -n 1 "$work/slack.keys")"
mapfile -t lines < <(grep -v '^#' "$work/slack.keys" | tr -d '\r')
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
    [ -n "$(exit_frame 1-3 "$work/moved.keys" $((${lines[$last]} + 300)))" ] || fail "1-3 is not finished with key $((i + 1)) moved by $offset"
  done
done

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
