#!/usr/bin/env bash
# Every built-in level's solution still finishes the level with each key
# pressed up to 3 frames early or late (levels_jitter.py tells how).
# Usage: levels_jitter.sh REPLAY-BINARY SOURCE-DIR
exec python3 "$(dirname "$0")/levels_jitter.py" "$@"
