#!/usr/bin/env bash
# The game's records and recordings under --record (records.py tells what is
# checked).
# Usage: records.sh REPLAY-BINARY SOURCE-DIR
exec python3 "$(dirname "$0")/records.py" "$@"
