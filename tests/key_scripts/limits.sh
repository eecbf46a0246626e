#!/bin/bash
# replay and watch take their key script only from a regular file of at most
# 64 MiB, and a byte 0 in it is a usage error naming its line: exit 64, one
# line on standard error, nothing on standard output, and nothing waited on.
# Usage: limits.sh REPLAY WATCH
set -u
replay="$1"
watch="$2"
source "$(dirname "$0")/../replay/common.bash"

limit=$((64 << 20))
mkfifo fifo
mkdir folder
truncate -s "$limit" at_limit.keys      # sparse: no disk is used
truncate -s $((limit + 1)) over_limit.keys
printf '1 d\0\n2 x\n' >nul.keys
printf '# a comment\n1 d\n\n5 \0\n' >nul_late.keys

# script, words standard error must hold
cases=(
  "fifo|is not a regular file"
  "/dev/zero|is not a regular file"
  "folder|is not a regular file"
  "over_limit.keys|is larger than 64 MiB"
  "at_limit.keys|script line 1 holds a byte 0"
  "nul.keys|script line 1 holds a byte 0"
  "nul_late.keys|script line 4 holds a byte 0"
)
for entry in "${cases[@]}"; do
  script=${entry%%|*}
  words=${entry#*|}
  for run in "$replay game" "$watch"; do
    # A FIFO with no writer would block a reader that opens it plainly.
    timeout 20 $run "$script" >out.txt 2>err.txt </dev/null
    status=$?
    name="${run##*/} $script"
    [ "$status" -eq 64 ] || fail "$name: exit status $status, expected 64"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "$name: standard error is not one line: $(cat err.txt)"
    grep -qF -- "$words" err.txt || fail "$name: expected '$words' in: $(cat err.txt)"
    [ ! -s out.txt ] || fail "$name: standard output: $(head -c 200 out.txt)"
  done
done

finish "key script limits: ok"
