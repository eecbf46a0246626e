#!/usr/bin/env python3
"""The watched game shows the same frames as replay: for every solution, the
hashes of the pictures `watch --hash-frames` reads back from its screen model
equal the "frame" hashes of `replay game SCRIPT --trace`, frame for frame,
and both runs end with the same exit code. watch runs on a pseudo-terminal of
80 x 50 whose output is drained and dropped.

Usage: frames_match.py WATCH-BINARY REPLAY-BINARY SOURCE-DIR [NAME ...]
"""
import fcntl
import json
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios

LEVELS = ["1-1", "1-2", "1-3", "1-4", "1-5", "2-1", "2-2", "2-3", "2-4"]
WAIT_SECONDS = 240  # a bound for one run, not a measure of speed


def prepare(work, src, level_number):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "LEVELS"))
    for name in os.listdir(os.path.join(src, "levels")):
        if name.endswith((".map", ".mst")):
            shutil.copy(os.path.join(src, "levels", name), os.path.join(work, "LEVELS"))
    with open(os.path.join(work, "OPTIONS.DAT"), "w", newline="") as f:
        f.write("4\r\n")
    with open(os.path.join(work, "SAVE.DAT"), "w", newline="") as f:
        f.write(f"{level_number}\r\n")


def replay_hashes(replay, script, work):
    run = subprocess.run([replay, "game", script, "--trace"], cwd=work, capture_output=True, text=True,
                         timeout=WAIT_SECONDS)
    hashes = [json.loads(line)["frame"] for line in run.stdout.splitlines() if line.startswith('{"f":')]
    return hashes, run.returncode


def watch_hashes(watch, script, work):
    """Runs watch on a fresh pseudo-terminal until it ends."""
    out = os.path.join(work, "hashes.txt")
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execv(watch, [watch, script, "--hash-frames", out])
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 80, 0, 0))
    status = None
    try:
        while True:
            ready, _, _ = select.select([master], [], [], WAIT_SECONDS)
            if not ready:
                raise AssertionError("watch did not end")
            try:
                if not os.read(master, 65536):
                    break
            except OSError:  # the terminal's other side is gone: the program ended
                break
    finally:
        if status is None:
            _, status = os.waitpid(pid, 0)
        os.close(master)
    code = os.waitstatus_to_exitcode(status)
    with open(out) as f:
        return f.read().split(), code


def main():
    watch, replay, src = (os.path.abspath(a) for a in sys.argv[1:4])
    names = sys.argv[4:] or LEVELS + ["all"]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="watch-frames-") as tmp:
        work = os.path.join(tmp, "run")
        for name in names:
            script = os.path.join(src, "levels", "solutions", f"{name}.keys")
            prepare(work, src, LEVELS.index(name) + 1 if name in LEVELS else 1)
            expected, replay_code = replay_hashes(replay, script, work)
            prepare(work, src, LEVELS.index(name) + 1 if name in LEVELS else 1)
            seen, watch_code = watch_hashes(watch, script, work)
            problem = None
            if not expected:
                problem = "replay gave no frames"
            elif seen != expected:
                first = next((i for i, (a, b) in enumerate(zip(seen, expected)) if a != b),
                             min(len(seen), len(expected)))
                problem = (f"frame {first + 1} differs ({len(seen)} watched frames, {len(expected)} replayed)")
            elif watch_code != replay_code:
                problem = f"watch ends with {watch_code}, replay with {replay_code}"
            if problem:
                failures += 1
                print(f"FAIL {name}: {problem}")
            else:
                print(f"ok   {name}: {len(seen)} frames")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
