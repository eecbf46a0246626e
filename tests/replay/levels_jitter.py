#!/usr/bin/env python3
"""Replays every built-in level's solution with each key moved by its own
random offset of -5 to +5 frames (keys keep their order), 20 times per level
from fixed seeds, and checks that the level is finished in all 20 runs; then
moves every key alone by each offset from -5 to +5 and checks the same. A
person pressing keys about 80 ms early or late at 62.5 frames a second can
finish every level. The bonus levels (levels/bonus.txt) are held to 3 frames.

The leading "1 ]" of a solution loads the saved level before play starts; it
is not a timed action and stays in frame 1. The solution's last line (a frame
alone) only says when the run ends; each run instead stops a fixed margin
after the last key.

Finished means: the game's records (--record) count an exit of the level.

Usage: levels_jitter.py REPLAY-BINARY SOURCE-DIR [NAME...]
"""
import collections
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

RUNS = 20
# A built-in level is started from SAVE.DAT (its solution begins "1 ]"), a
# bonus level with --load (its solution has no load key); the records name it.
Level = collections.namedtuple('Level', 'name number options record_name offset seed_base')
NINE = ['1-1', '1-2', '1-3', '1-4', '1-5', '2-1', '2-2', '2-3', '2-4']
NINE_OFFSET, BONUS_OFFSET = 5, 3


def read_bonus():
    with open(os.path.join(os.path.dirname(__file__), '..', '..', 'levels', 'bonus.txt')) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith('#')]


BONUS = read_bonus()
LEVELS = ([Level(name, n, [], name, NINE_OFFSET, n * 1000) for n, name in enumerate(NINE, 1)]
          + [Level(name, 0, ['--load', 'LEVELS\\' + name], 'LEVELS\\' + name, BONUS_OFFSET, (20 + n) * 1000)
             for n, name in enumerate(BONUS, 1)])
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


def is_load(frame, key):
    return frame == 1 and key == ']'


def in_order(keys):
    """The keys with none before the key ahead of it, none before frame 1."""
    moved, last = [], 1
    for frame, key in keys:
        last = max(frame, last)
        moved.append((last, key))
    return moved


def jittered(keys, rng, offset):
    """The keys moved by up to OFFSET frames each. The load key of frame 1 stays."""
    return in_order([(frame if is_load(frame, key) else frame + rng.randint(-offset, offset), key)
                     for frame, key in keys])


def moved_alone(keys, index, offset):
    """The keys with the one at INDEX moved by OFFSET frames, the rest kept
    in order behind it."""
    return in_order([(frame + offset if i == index else frame, key) for i, (frame, key) in enumerate(keys)])


def finishes(folder, record_name):
    """The finishes the records count for a level."""
    try:
        with open(os.path.join(folder, 'RECORDS', 'SUMMARY.TXT')) as f:
            lines = f.read().splitlines()[1:]
    except FileNotFoundError:
        return 0
    fields = [line.split(' ', 4) for line in lines]
    return sum(int(f[2]) for f in fields if len(f) == 5 and f[4] == record_name)


def prepare(src, folder, level):
    os.makedirs(os.path.join(folder, 'LEVELS'))
    for entry in os.listdir(os.path.join(src, 'levels')):
        if entry.endswith(('.map', '.mst')):
            shutil.copy(os.path.join(src, 'levels', entry), os.path.join(folder, 'LEVELS'))
    with open(os.path.join(folder, 'OPTIONS.DAT'), 'wb') as f:
        f.write(b'0\r\n')
    if level.number:
        with open(os.path.join(folder, 'SAVE.DAT'), 'wb') as f:
            f.write(b'%d\r\n' % level.number)


def finished(replay, src, folder, level, keys, end):
    """Whether the keys finish the level: the records count its exit."""
    prepare(src, folder, level)
    script = os.path.join(folder, 'keys')
    with open(script, 'w') as f:
        f.writelines(f'{frame} {key}\n' for frame, key in keys)
    frames = max(end, keys[-1][0]) + END_MARGIN
    subprocess.run([replay, 'game', script, '--frames', str(frames), '--', '--record'] + level.options,
                   cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    done = finishes(folder, level.record_name) > 0
    shutil.rmtree(folder)
    return done


def variants(keys, level):
    """Every way the keys are moved: RUNS random jitters, then each key alone
    by each offset; (label, keys) pairs."""
    for seed in range(1, RUNS + 1):
        yield f'seed {seed}', jittered(keys, random.Random(level.seed_base + seed), level.offset)
    for index, (frame, key) in enumerate(keys):
        if is_load(frame, key):
            continue
        for offset in range(-level.offset, level.offset + 1):
            if offset:
                yield f'{key!r} of frame {frame} by {offset:+d}', moved_alone(keys, index, offset)


def check(replay, src, work, level, pool):
    keys, end = read_solution(os.path.join(src, 'levels', 'solutions', level.name + '.keys'))
    jobs = [(label, pool.submit(finished, replay, src, os.path.join(work, f'{level.name}-{n}'), level, moved, end))
            for n, (label, moved) in enumerate(variants(keys, level))]
    return [label for label, job in jobs if not job.result()]


def main():
    replay, src = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    levels = [level for level in LEVELS if level.name in sys.argv[3:] or len(sys.argv) == 3]
    work = tempfile.mkdtemp()
    failures = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(min(4, os.cpu_count() or 1)) as pool:
            for level in levels:
                missed = check(replay, src, work, level, pool)
                failures += bool(missed)
                print(f'{"FAIL" if missed else "ok"}: {level.name} with keys moved by up to {level.offset} frames'
                      + (f', not finished with: {", ".join(missed)}' if missed else ''))
    finally:
        shutil.rmtree(work)
    if failures:
        sys.exit(1)
    print('every level survives keys pressed early or late')


if __name__ == '__main__':
    main()
