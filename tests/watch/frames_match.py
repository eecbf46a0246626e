#!/usr/bin/env python3
"""The watched game shows the same frames as replay: for every solution, the
hashes of the pictures `watch --hash-frames` reads back from its screen model
equal the "frame" hashes of `replay game SCRIPT --trace`, frame for frame,
and both runs end with the same exit code. So do the recordings of all.keys's
levels, runs entered in motion by the exit of the level before: watch takes
the game options of a recording's first line as replay takes them after
"--". watch runs on a pseudo-terminal of 80 x 50 whose output is drained and
dropped.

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


def replay_hashes(replay, script, work, *options):
    args = [replay, "game", script, "--trace"] + (["--"] + list(options) if options else [])
    run = subprocess.run(args, cwd=work, capture_output=True, text=True, timeout=WAIT_SECONDS)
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


def recordings(replay, src, tmp):
    """The recordings all.keys leaves under --record, with their game options."""
    work = os.path.join(tmp, "recorded")
    prepare(work, src, 1)
    subprocess.run([replay, "game", os.path.join(src, "levels", "solutions", "all.keys"), "--", "--record"],
                   cwd=work, capture_output=True, timeout=WAIT_SECONDS)
    found = []
    for name in ("1-3", "2-3"):
        path = os.path.join(tmp, f"{name}.recording.keys")
        shutil.copy(os.path.join(work, "RECORDS", f"{name}.keys"), path)
        with open(path, newline="") as f:
            first = f.readline().rstrip("\r\n")
        found.append((f"recording {name}", path, LEVELS.index(name) + 1, first.split(" ")[2:]))
    return found


def main():
    watch, replay, src = (os.path.abspath(a) for a in sys.argv[1:4])
    names = sys.argv[4:] or LEVELS + ["all"]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="watch-frames-") as tmp:
        work = os.path.join(tmp, "run")
        runs = [(name, os.path.join(src, "levels", "solutions", f"{name}.keys"),
                 LEVELS.index(name) + 1 if name in LEVELS else 1, []) for name in names]
        if not sys.argv[4:]:
            runs += recordings(replay, src, tmp)
        for name, script, level, options in runs:
            prepare(work, src, level)
            expected, replay_code = replay_hashes(replay, script, work, *options)
            prepare(work, src, level)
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
