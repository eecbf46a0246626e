#!/usr/bin/env bash
# cellquest solve keeps a found way as the level's proof beside the records
# (RECORDS/FILE.proof.keys, FILE as the records name it), and the proof
# replays to the exit with that level as the first one; watch --proof without
# a proof says how to make one. The player's folder has a path that the
# programs could misread: a backslash, a blank and a quote.
# Usage: launcher_proof.sh LAUNCHER REPLAY-BINARY SOURCE-DIR
set -u
launcher=$1
replay=$2
src=$3
source "$src/tests/replay/common.bash"
# A folder whose path holds a backslash, a blank and a quote.
export CELLQUEST_DIR=$work/'a\b c"d'/player
mkdir -p "$CELLQUEST_DIR"
printf '0\r\n' >"$CELLQUEST_DIR/OPTIONS.DAT"
cp "$src/tests/fixtures/solve/portal.map" "$CELLQUEST_DIR/My Level.MAP"
cp "$src/tests/fixtures/solve/portal.mst" "$CELLQUEST_DIR/my level.mst"

# LEVEL as given, the proof's file, the level's files in the player's folder.
cases=(
  "1-1|1-1|LEVELS/1-1"
  "LEVELS\\1-3|1-3|LEVELS/1-3"
  "My Level|my-my_level|My Level"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r level file files <<<"$entry"
  "$launcher" solve "$level" --threads 2 >"$work/out" 2>"$work/err" ||
    fail "cellquest solve '$level' failed: $(cat "$work/err")"
  proof=$CELLQUEST_DIR/RECORDS/$file.proof.keys
  [ -f "$proof" ] || { fail "no $proof: $(cat "$work/out")"; continue; }
  grep -qF "Proof: $proof" "$work/out" || fail "cellquest solve '$level' says: $(cat "$work/out")"
  head -n 2 "$proof" | tr -d '\r' | grep -qx "# level ${level#LEVELS\\}" || fail "$proof begins $(head -n 1 "$proof")"
  frames=$(sed -n 2p "$proof" | tr -dc '0-9')
  play=$work/play
  rm -rf "$play" && mkdir -p "$play/LEVELS"
  cp "$src"/levels/*.map "$src"/levels/*.mst "$play/LEVELS/"
  for ext in map mst; do
    cp "$CELLQUEST_DIR/$(cd "$CELLQUEST_DIR" && find . -maxdepth 2 -ipath "./$files.$ext")" "$play/LEVELS/1-1.$ext"
  done
  printf '0\r\n' >"$play/OPTIONS.DAT"
  (cd "$play" && "$replay" game "$proof" --trace) | grep -q "^{\"f\":$frames,.*\"level\":2," ||
    fail "the proof of $level does not reach the exit in frame $frames"
done

"$launcher" watch 2-2 --proof >/dev/null 2>"$work/err"
code=$?
[ "$code" -eq 1 ] && grep -q 'cellquest solve 2-2 makes one' "$work/err" ||
  fail "watch --proof without a proof exits $code: $(cat "$work/err")"
# A name alone that only LEVELS holds is that level: the advice names it so
# that it works, quoted for the shell; a bonus level is its LEVELS name.
mkdir -p "$CELLQUEST_DIR/LEVELS"
cp "$src/levels/1-1.map" "$CELLQUEST_DIR/LEVELS/mine.map"
cp "$src/levels/1-1.mst" "$CELLQUEST_DIR/LEVELS/mine.mst"
"$launcher" watch mine --proof >/dev/null 2>"$work/err"
grep -qF "cellquest solve 'LEVELS\mine' makes one" "$work/err" ||
  fail "watch mine --proof advises: $(cat "$work/err")"
"$launcher" watch lavalock --proof >/dev/null 2>"$work/err"
grep -qF "no proof of LEVELS\lavalock yet" "$work/err" || fail "watch lavalock --proof says: $(cat "$work/err")"
finish "cellquest solve keeps proofs that replay to the exit"
