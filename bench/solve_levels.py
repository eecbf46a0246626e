#!/usr/bin/env python3
"""The solver on the nine built-in levels and on the full-size test levels of
tests/fixtures/solve/ (a detour to a switch, a cube set down to the left,
two plates with two dispensers, two portal hops through grille windows, and
levels that cannot be finished: a ledge too high, two doors on one switch, a
door on a plate nothing reaches, an exit walled in by portal-proof walls),
from their files alone: for each, whether a way was found (or the level was
proven impossible, as it should be), in what time, its length in frames and
keys and its slack, every way checked by replay reaching the next level. A
benchmark run by hand (it takes minutes), not by the tests:

    bench/solve_levels.py --build build [--seconds 60] [--threads 8] [--slack 0]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILT_IN = os.path.join(ROOT, "levels")
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "solve")
# (name, folder, the exit code it should give: 0 found, 3 cannot be finished)
LEVELS = [(name, BUILT_IN, 0) for name in ["1-1", "1-2", "1-3", "1-4", "1-5", "2-1", "2-2", "2-3", "2-4"]]
LEVELS += [(name, FIXTURES, 0) for name in ["detour", "leftput", "rightput", "twoplates", "twohops", "cubeplate", "portal"]]
LEVELS += [(name, FIXTURES, 3) for name in ["plateau", "twodoors", "deadplate", "walled"]]
VERDICT = re.compile(r"the exit in frame (\d+)(?: \([^)]*\))?, (\d+) keys.*?slack (\d+)")


def folder_with(level, source, base):
    """A working folder whose LEVELS\\1-1 is the level, the others built in."""
    work = os.path.join(base, level)
    os.makedirs(os.path.join(work, "LEVELS"))
    for name in os.listdir(BUILT_IN):
        if name.endswith((".map", ".mst")):
            shutil.copy(os.path.join(BUILT_IN, name), os.path.join(work, "LEVELS"))
    for ext in ("map", "mst"):
        shutil.copy(os.path.join(source, f"{level}.{ext}"), os.path.join(work, "LEVELS", f"1-1.{ext}"))
    with open(os.path.join(work, "OPTIONS.DAT"), "wb") as f:
        f.write(b"0\r\n")
    return work


def reaches_level_2(replay, work, script):
    done = subprocess.run([replay, "game", script, "--trace"], cwd=work, capture_output=True, text=True)
    return '"level":2' in done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--threads", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--slack", type=int, default=0)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    solve = os.path.join(build, "solve", "solve")
    replay = os.path.join(build, "tools", "replay", "replay")
    print(f"solve --seconds {args.seconds} --threads {args.threads} --slack {args.slack}")
    print(f"{'level':10} {'solved':8} {'time':>8} {'frames':>7} {'keys':>5} {'slack':>6}  checked by replay")
    base = tempfile.mkdtemp(prefix="solve-levels-")
    failed = 0
    try:
        for level, source, expected in LEVELS:
            work = folder_with(level, source, base)
            script = os.path.join(work, "way.keys")
            started = time.monotonic()
            done = subprocess.run([solve, "LEVELS\\1-1", "--seconds", str(args.seconds), "--threads",
                                   str(args.threads), "--slack", str(args.slack), "--out", script],
                                  cwd=work, capture_output=True, text=True)
            took = time.monotonic() - started
            found = VERDICT.search(done.stderr) if done.returncode in (0, 4) else None
            if expected == 3:
                failed += 0 if done.returncode == 3 else 1
                verdict = "cannot be finished" if done.returncode == 3 else f"NOT PROVEN, exit {done.returncode}"
                print(f"{level:10} {'proof':8} {took:7.1f}s {'-':>7} {'-':>5} {'-':>6}  {verdict}")
            elif found:
                checked = reaches_level_2(replay, work, script)
                failed += 0 if checked else 1
                frames, keys, slack = found.groups()
                print(f"{level:10} {'yes':8} {took:7.1f}s {frames:>7} {keys:>5} {slack:>6}  {'yes' if checked else 'NO'}")
            else:
                last = done.stderr.strip().splitlines()[-1] if done.stderr.strip() else ""
                failed += 1
                print(f"{level:10} {'no':8} {took:7.1f}s {'-':>7} {'-':>5} {'-':>6}  exit {done.returncode}: {last}")
    finally:
        shutil.rmtree(base)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
