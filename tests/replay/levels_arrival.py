#!/usr/bin/env python3
"""Every built-in level forgives the way a player arrives in it.

A level load keeps the motion the player had, so a player who reaches an exit
walking left, walking right or falling comes into the next level still moving,
and often presses the walk key (or a jump) once more as the new level shows.
Each level must let such a player live through its first two seconds with no
further key: no hazard, no fall into one.

Each level N is entered from a small level of its own standing as level N - 1
(built-in mode, so its exit loads level N): a corridor with the exit at its
left or right end, or a tall shaft with the exit at its foot. Level 1-1 follows
no level, so it is entered by the m key typed in the small level, which loads
it with the motion the player has as well. The key comes in the frame of the
load or a few frames after it; a run passes when the records count no death
on the level within two seconds (125 frames) of its load.

Usage: levels_arrival.py REPLAY-BINARY SOURCE-DIR [NAME...]
"""
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

NAMES = ['1-1', '1-2', '1-3', '1-4', '1-5', '2-1', '2-2', '2-3', '2-4']
BONUS = []
WIDTH, HEIGHT = 80, 40
# Two seconds at 62.5 frames a second.
SURVIVE_FRAMES = 125
# Frames after the load in which the one key comes.
KEY_DELAYS = [0, 1, 3, 6]
# The key pressed once more for each way of arriving ('' for none).
KEYS = {'left': ['', 'a', 'w'], 'right': ['', 'd', 'w'], 'fall': ['', 'a', 'd', 'w']}
# Frames the small level may take to bring the player to its exit.
APPROACH_FRAMES = 600
# Cells the player walks along the small level's corridor to its exit.
CORRIDOR = 30


def exit_cell(src, name):
    """The exit cell (column, row) of a level file, the first one found."""
    with open(os.path.join(src, 'levels', name + '.map')) as f:
        rows = [line.split() for line in f.read().splitlines()[1:]]
    return next((x, y) for y, row in enumerate(rows, 1) for x, code in enumerate(row, 1) if code == '2')


def small_level(cell, way):
    """The .map and .mst text of the small level whose exit is at CELL, reached
    walking left or right along a corridor, or falling down a shaft; None when
    the exit cannot be reached that way there (no room beside it)."""
    x, y = cell
    rows = [[1] * WIDTH for _ in range(HEIGHT)]
    if way == 'fall':
        for row in range(2, HEIGHT):
            rows[row - 1][x - 1] = 0
        start = (x, 2)
    else:
        side = 1 if way == 'left' else -1
        start = (min(max(x + side * CORRIDOR, 2), WIDTH - 1), y)
        if abs(start[0] - x) < 2 or y + 2 > HEIGHT:
            return None
        for column in range(min(x, start[0]), max(x, start[0]) + 1):
            rows[y - 1][column - 1] = rows[y][column - 1] = 0
    rows[y - 1][x - 1] = 2
    tiles = ''.join(''.join(f'{code} ' for code in row) + '\r\n' for row in rows)
    return f'0 0 {WIDTH} {HEIGHT}\r\n' + tiles, f'{start[0]} {start[1]}\r\n0\r\n0\r\n0\r\n'


def approach(way):
    """The keys that take the player into the small level's exit."""
    return {'left': [(2, 'a')], 'right': [(2, 'd')], 'fall': []}[way]


def prepare(src, folder, number, small):
    """A working folder with the levels, the small level standing as level
    number - 1 (or as LEVELS\\ARRIVE for level 1) and SAVE.DAT naming it."""
    levels = os.path.join(folder, 'LEVELS')
    os.makedirs(levels)
    for entry in os.listdir(os.path.join(src, 'levels')):
        if entry.endswith(('.map', '.mst')):
            shutil.copy(os.path.join(src, 'levels', entry), levels)
    for ext, text in zip(('.map', '.mst'), small):
        with open(os.path.join(levels, (NAMES[number - 2] if number > 1 else 'ARRIVE') + ext), 'wb') as f:
            f.write(text.encode('ascii'))
    with open(os.path.join(folder, 'OPTIONS.DAT'), 'wb') as f:
        f.write(b'0\r\n')
    with open(os.path.join(folder, 'SAVE.DAT'), 'wb') as f:
        f.write(b'%d\r\n' % max(number - 1, 1))


def trace(replay, folder, lines, frames, options):
    script = os.path.join(folder, 'keys')
    with open(script, 'w') as f:
        f.writelines(f'{frame} {keys}\n' for frame, keys in lines)
    run = subprocess.run([replay, 'game', script, '--trace', '--frames', str(frames), '--', '--record'] + options,
                         cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return run.stdout.splitlines()


def frame_of(out, test):
    """The first traced frame whose JSON passes TEST, or 0."""
    for line in out:
        if line.startswith('{"f":') and test(json.loads(line)):
            return json.loads(line)['f']
    return 0


def deaths(folder, name):
    path = os.path.join(folder, 'RECORDS', 'SUMMARY.TXT')
    with open(path) as f:
        for line in f.read().splitlines()[1:]:
            fields = line.split(' ', 4)
            if len(fields) == 5 and fields[4] == name:
                return int(fields[1])
    return 0


def arrival(replay, folder, number, way, small_exit):
    """The key lines that bring the player into level NUMBER one way, the
    frame of that load and the game's options."""
    if number > 1:
        lines = [(1, ']')] + approach(way)
        out = trace(replay, folder, lines, APPROACH_FRAMES, [])
        return lines, frame_of(out, lambda f: f['level'] == number), []
    # m, typed as the player comes near the small level's exit, loads 1-1 by name.
    options = ['--load', 'LEVELS\\ARRIVE']
    out = trace(replay, folder, approach(way), APPROACH_FRAMES, options)
    near = frame_of(out, lambda f: tuple(f['ents'][0][2:4]) == small_exit) - 3
    return approach(way) + [(near, 'mLEVELS\\\\1-1\\r')], near if near > 0 else 0, options


def run_case(replay, src, work, number, way):
    """The failures of level NUMBER entered one way, with every key and delay."""
    name = NAMES[number - 1]
    # Level N is entered at the cell of level N - 1's exit, which the load's
    # hazard test still looks at; 1-1 (by m) at the cell of the last level's.
    cell = exit_cell(src, NAMES[number - 2])
    small = small_level(cell, way)
    if small is None:
        return []
    failures = []
    for key in KEYS[way]:
        for delay in (KEY_DELAYS if key else [0]):
            folder = os.path.join(work, f'{name}-{way}-{key or "none"}-{delay}')
            prepare(src, folder, number, small)
            lines, loaded, options = arrival(replay, folder, number, way, cell)
            if not loaded:
                return [f'{name} {way}: the small level never brings the player to its exit']
            shutil.rmtree(os.path.join(folder, 'RECORDS'), ignore_errors=True)
            if key:
                # After m the key comes in the frames after the prompt.
                lines.append((loaded + delay + (1 if number == 1 else 0), key))
            trace(replay, folder, lines, loaded + SURVIVE_FRAMES, options)
            if deaths(folder, name):
                failures.append(f'{name} entered {way} at {cell}, key {key or "none"} {delay} frames '
                                'after the load: the player dies within two seconds')
            shutil.rmtree(folder)
    return failures


def main():
    replay, src = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    names = sys.argv[3:] or NAMES
    work = tempfile.mkdtemp()
    try:
        with concurrent.futures.ThreadPoolExecutor(min(4, os.cpu_count() or 1)) as pool:
            jobs = [pool.submit(run_case, replay, src, work, NAMES.index(name) + 1, way)
                    for name in names for way in KEYS]
            failures = [failure for job in jobs for failure in job.result()]
    finally:
        shutil.rmtree(work)
    for failure in failures:
        print('FAIL:', failure)
    if failures:
        sys.exit(1)
    print('every level forgives an arrival walking or falling, with a key pressed once more')


if __name__ == '__main__':
    main()
