#!/usr/bin/env bash
# The player's folder as the launcher prepares it on every start, in a folder
# whose path holds a backslash, a blank and a quote: copies of built-in levels
# that killed launchers left are removed (a running launcher's stay), each
# built-in level is copied where the player has no file of its name in any
# letter case, and --reset-levels asks, then puts them back, with the save
# record of such a pair. watch --help tells its forms within 80 columns.
# Usage: folder.sh LAUNCHER SOURCE-DIR
set -u
launcher=$1
src=$2
source "$src/tests/replay/common.bash"
export CELLQUEST_DIR=$work/'a\b c"d'/player
levels=$CELLQUEST_DIR/LEVELS
mkdir -p "$levels"
true &
dead=$!
wait "$dead"
sleep 60 &
alive=$!
trap 'kill "$alive" 2>/dev/null; rm -rf "$work"' EXIT
for name in ".1-1.map.cellquest-copy$dead" ".2-4.mst.cellquest-copy$dead" ".1-2.map.cellquest-copy$alive" \
  ".notes.cellquest-copyabc"; do
  printf 'part' >"$levels/$name"
done
printf 'mine\r\n' >"$levels/1-3.MAP"
printf 'SAVE INTENT 1\r\n' >"$levels/2-2.jnl"

answer() { printf '%s\n' "$1" | "$launcher" --reset-levels >"$work/out" 2>"$work/err"; }
answer no || fail "--reset-levels, answered no: exit $?: $(cat "$work/err")"
grep -q 'Nothing changed.' "$work/out" || fail "no answer says: $(cat "$work/out")"
left=$(cd "$levels" && ls -A | grep cellquest-copy | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = ".1-2.map.cellquest-copy$alive .notes.cellquest-copyabc " ] || fail "copies left: $left"
for file in "$src"/levels/*.map "$src"/levels/*.mst; do
  name=${file##*/}
  [ "$name" = 1-3.map ] && continue
  cmp -s "$file" "$levels/$name" || fail "$name is not the built-in level"
done
[ ! -e "$levels/1-3.map" ] && [ "$(cat "$levels/1-3.MAP")" = $'mine\r' ] || fail "the player's 1-3.MAP was replaced"

answer y || fail "--reset-levels, answered y: exit $?: $(cat "$work/err")"
grep -q 'The built-in levels are back.' "$work/out" || fail "yes says: $(cat "$work/out")"
[ ! -e "$levels/1-3.MAP" ] && cmp -s "$src/levels/1-3.map" "$levels/1-3.map" || fail "1-3 is not back"
[ ! -e "$levels/2-2.jnl" ] || fail "the save record of 2-2 stayed"
"$launcher" watch --help >"$work/out" 2>&1 || fail "watch --help: exit $?"
grep -q -- 'LEVEL --mine' "$work/out" && [ "$(awk 'length($0) > 79' "$work/out")" = "" ] ||
  fail "watch --help says: $(cat "$work/out")"
finish "the player's folder is prepared and reset"
