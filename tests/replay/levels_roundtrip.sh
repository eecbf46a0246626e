#!/usr/bin/env bash
# Loads every built-in level and bonus level in the editor and saves it again under another
# name: the files written must be byte for byte the level's own, the header's
# portal gun setting included (0 in the levels without the gun).
# Usage: levels_roundtrip.sh REPLAY-BINARY SOURCE-DIR
set -u
replay=$1
src=$2
source "$(dirname "$0")/common.bash"

# The file in the working directory whose name is $1, in any letter case.
find_file() {
  ls | grep -i -x -F "$1" | head -n 1
}

for name in 1-1 1-2 1-3 1-4 1-5 2-1 2-2 2-3 2-4 $(grep -v "^#" "$src/levels/bonus.txt"); do
  rm -rf "$work/run"
  mkdir -p "$work/run/LEVELS"
  cp "$src"/levels/*.map "$src"/levels/*.mst "$work/run/LEVELS/"
  # w and the level's name load it, q and OUT save it, x ends the editor.
  printf '0 wLEVELS\\\\%s\\rqOUT\\rx\n' "$name" >"$work/script"
  end=$(cd "$work/run" && "$replay" editor "$work/script")
  if [ "$end" != '{"end":"exit","code":0,"frames":0}' ]; then
    fail "$name: editor run ended with $end"
    continue
  fi
  cd "$work/run"
  out_map=$(find_file OUT.map)
  out_mst=$(find_file OUT.mst)
  cd - >/dev/null
  if [ -z "$out_map" ] || [ -z "$out_mst" ]; then
    fail "$name: the editor wrote no OUT.map / OUT.mst"
    continue
  fi
  cmp -s "$work/run/$out_map" "$src/levels/$name.map" || fail "$name.map differs from the editor's"
  cmp -s "$work/run/$out_mst" "$src/levels/$name.mst" || fail "$name.mst differs from the editor's"
done

finish "all levels load and save unchanged in the editor"
