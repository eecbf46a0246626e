#!/usr/bin/env python3
"""Replays every built-in level's solution with each key moved by its own
random offset of -3 to +3 frames (keys keep their order), 20 times per level
from fixed seeds, and checks that the level is still finished in at least 18
of the 20 runs: a person pressing keys about 50 ms early or late at 62.5
frames a second can finish every level.

The leading "1 ]" of a solution loads the saved level before play starts; it
is not a timed action and stays in frame 1. The solution's last line (a frame
alone) only says when the run ends; each run instead stops a fixed margin
after the last key.

Finished means: the trace shows the next level, or for the last level the
game ends by itself with exit code 0.

Usage: levels_jitter.py REPLAY-BINARY SOURCE-DIR [NAME...]
"""
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

NAMES = ['1-1', '1-2', '1-3', '1-4', '1-5', '2-1', '2-2', '2-3', '2-4']
RUNS = 20
NEEDED = 18
MAX_OFFSET = 3
# Frames the run goes on after the last planned key before it counts as failed.
END_MARGIN = 300
KEY_TOKEN = re.compile(r'\\x[0-9A-Fa-f]{2}|\\.|.')


def read_solution(path):
    """The keys of a solution as (frame, key) pairs, and its end frame."""
    keys, end = [], 0
    with open(path) as f:
        for line in f:
            line = line.rstrip('\r\n')
            if not line or line.startswith('#'):
                continue
            frame, _, text = line.partition(' ')
            end = int(frame)
            keys += [(int(frame), key) for key in KEY_TOKEN.findall(text)]
    return keys, end


def jittered(keys, rng):
    """The keys moved by -3..+3 frames each, never before the key ahead of them.
    The load key of frame 1 stays where it is."""
    moved, last = [], 1
    for frame, key in keys:
        if not (frame == 1 and key == ']'):
            frame = max(frame + rng.randint(-MAX_OFFSET, MAX_OFFSET), 1)
        last = max(frame, last)
        moved.append((last, key))
    return moved


def finished(replay, folder, number, keys, end):
    script = os.path.join(folder, 'keys')
    with open(script, 'w') as f:
        f.writelines(f'{frame} {key}\n' for frame, key in keys)
    frames = max(end, keys[-1][0]) + END_MARGIN
    proc = subprocess.Popen([replay, 'game', script, '--trace', '--frames', str(frames)],
                            cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    wanted = f'"level":{number + 1},"custom":0'
    reached = False
    for line in proc.stdout:
        if number < len(NAMES) and wanted in line:
            reached = True
            break
        if line.startswith('{"end":"exit","code":0,'):
            reached = number == len(NAMES)
    proc.stdout.close()
    proc.kill()
    code = proc.wait()
    return reached and (number < len(NAMES) or code == 0)


def run(replay, src, work, name, seed):
    number = NAMES.index(name) + 1
    folder = os.path.join(work, f'{name}-{seed}')
    os.makedirs(os.path.join(folder, 'LEVELS'))
    for entry in os.listdir(os.path.join(src, 'levels')):
        if entry.endswith(('.map', '.mst')):
            shutil.copy(os.path.join(src, 'levels', entry), os.path.join(folder, 'LEVELS'))
    with open(os.path.join(folder, 'OPTIONS.DAT'), 'wb') as f:
        f.write(b'0\r\n')
    with open(os.path.join(folder, 'SAVE.DAT'), 'wb') as f:
        f.write(b'%d\r\n' % number)
    keys, end = read_solution(os.path.join(src, 'levels', 'solutions', name + '.keys'))
    rng = random.Random(number * 1000 + seed)
    return finished(replay, folder, number, jittered(keys, rng), end)


def main():
    replay, src = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    names = sys.argv[3:] or NAMES
    work = tempfile.mkdtemp()
    try:
        with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 1)) as pool:
            jobs = {(name, seed): pool.submit(run, replay, src, work, name, seed)
                    for name in names for seed in range(1, RUNS + 1)}
            failures = 0
            for name in names:
                missed = [seed for seed in range(1, RUNS + 1) if not jobs[name, seed].result()]
                passed = RUNS - len(missed)
                verdict = 'ok' if passed >= NEEDED else 'FAIL'
                failures += verdict == 'FAIL'
                print(f'{verdict}: {name} finished in {passed} of {RUNS} jittered runs'
                      + (f' (missed seeds {missed})' if missed else ''))
    finally:
        shutil.rmtree(work)
    if failures:
        sys.exit(1)
    print('every level survives jittered keys')


if __name__ == '__main__':
    main()
