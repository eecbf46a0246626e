#!/usr/bin/env python3
"""Plays recorded terminal bytes into the pane it runs in, stopping at marks.

Usage: feed.py STREAM CONTROL_DIR
CONTROL_DIR/offsets holds one byte offset a line. For the N-th offset the
bytes up to it are written, then CONTROL_DIR/at.N appears, and the feeder
waits for CONTROL_DIR/go.N before it goes on.
"""
import os
import sys
import time

stream, control = sys.argv[1], sys.argv[2]
data = open(stream, "rb").read()
offsets = [int(line) for line in open(os.path.join(control, "offsets"))]
written = 0
for n, offset in enumerate(offsets):
    while written < offset:
        written += os.write(1, data[written:offset])
    open(os.path.join(control, f"at.{n}"), "w").close()
    while not os.path.exists(os.path.join(control, f"go.{n}")):
        time.sleep(0.002)
