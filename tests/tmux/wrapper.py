#!/usr/bin/env python3
"""Runs one program in the tmux pane and records what the tests need.

Usage: wrapper.py RECORD_DIR PROGRAM
Writes into RECORD_DIR: stty.before and stty.after (`stty -g` around the run),
pid (the program's), stderr, code (its exit code, 128+N for a signal N) and
finished. The pane is kept afterwards so that the picture can be read.
"""
import os
import signal
import subprocess
import sys
import time

record, program = sys.argv[1], sys.argv[2:]


def stty():
    return subprocess.run(["stty", "-g"], capture_output=True, text=True, stdin=sys.stdin).stdout.strip()


def write(name, text):
    with open(os.path.join(record, name + ".tmp"), "w") as f:
        f.write(text)
    os.rename(os.path.join(record, name + ".tmp"), os.path.join(record, name))


write("stty.before", stty())
with open(os.path.join(record, "stderr"), "w") as err:
    child = subprocess.Popen(program, stderr=err)
    write("pid", str(child.pid))
    # Ctrl-C and the like are the program's to handle, not the wrapper's.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGQUIT, signal.SIG_IGN)
    status = child.wait()
code = status if status >= 0 else 128 - status
write("stty.after", stty())
write("code", str(code))
write("finished", "yes")
while True:
    time.sleep(60)
