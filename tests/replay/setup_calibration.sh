#!/bin/bash
# setup under replay: the virtual clock makes every calibration exact.
# Usage: setup_calibration.sh REPLAY SOURCE_DIR
set -u
replay="$1"
source "$(dirname "$0")/common.bash"

row() { printf '"%-80s"' "$1"; }

printf '# one key ends setup at its closing screen\n0 x\n' >keys.txt
printf '' >nokeys.txt

# Runs replay with the given options; stdout in out.json, exit status in $status.
run() {
  "$replay" setup "$@" >out.json
  status=$?
}

expect_options() {
  if ! printf "$1" | cmp -s - OPTIONS.DAT; then fail "$2: OPTIONS.DAT holds $(od -c OPTIONS.DAT | head -1)"; fi
}

expect_line() {
  if ! grep -qF -- "$1" out.json; then fail "$2: no $1 in $(head -c 300 out.json)"; fi
}

closing() {
  printf '"text":[%s,%s,%s,' "$(row 'Installation completed succesfully!')" "$(row 'Start game by running game.')" \
    "$(row "Your step-time is $1")"
}

# Pauses of 15 ms: both stages meet their target in their first run.
run keys.txt --sleep-factor 1.5 --screen
[ "$status" -eq 0 ] || fail "on target: exit status $status"
expect_line '{"end":"exit","code":0,"frames":0}' "on target"
expect_line "$(closing 10)" "on target"
expect_options '2\r\n' "on target"

# Pauses of d / 10 + 15 ms: stage 4 measures 25 (delay 4), stage 5 measures 31 (delay -1).
run keys.txt --sleep-factor 0.1 --sleep-extra 15 --screen
[ "$status" -eq 0 ] || fail "25 then 31: exit status $status"
expect_line "$(closing -1)" "25 then 31"
expect_options '0\r\n' "25 then 31"

# An exact clock: 10 ms pauses measure 16 and 20, 16 ms ones 25, and 15 ms ones meet stage 5's target.
run keys.txt --screen
expect_line "$(closing 15)" "exact clock"
expect_options '4\r\n' "exact clock"

# Every pause 15.625 ms whatever its length: 25 (delay 4), then 31 (delay -1).
run keys.txt --sleep-factor 0 --sleep-extra 15.625 --screen
expect_line "$(closing -1)" "15.625 ms pauses"
expect_options '0\r\n' "15.625 ms pauses"

# No key left for the closing screen: the run ends on input, the file is written.
rm -f OPTIONS.DAT
run nokeys.txt --sleep-factor 1.5 --screen
[ "$status" -eq 0 ] || fail "no key: exit status $status"
expect_line '{"end":"input","frames":0}' "no key"
expect_line "$(closing 10)" "no key"
expect_options '2\r\n' "no key"

# A folder in the place of OPTIONS.DAT: run-time error 21 (EISDIR) below the last progress screen.
rm -f OPTIONS.DAT
mkdir OPTIONS.DAT
run keys.txt --sleep-factor 1.5 --screen 2>/dev/null
[ "$status" -eq 21 ] || fail "folder: exit status $status"
expect_line '{"end":"exit","code":21,"frames":0}' "folder"
expect_line "$(row '                   Installation progress: 80%'),$(row ''),$(row "  [$(printf '|%.0s' {1..40})          ]"),\"Runtime error 21 at \$" "folder"

finish "setup replay runs: ok"
