#!/usr/bin/env python3
"""Writes levels/solutions/all.keys, which plays the whole game from start-up,
out of the nine solutions levels/solutions/<name>.keys.

A level's own solution loads the saved level in frame 1 ("1 ]") and plays it
from frame 2 on. In all.keys the first level is there from frame 1, and each
later level from the frame in which the exit loads it; replay finds that
frame, so every solution is shifted to start there.

Usage: scripts/join-solutions.py REPLAY-BINARY
"""
import os
import shutil
import subprocess
import sys
import tempfile

NAMES = ['1-1', '1-2', '1-3', '1-4', '1-5', '2-1', '2-2', '2-3', '2-4']
HERE = os.path.dirname(os.path.abspath(__file__))
LEVELS = os.path.join(HERE, '..', 'levels')
# Frames a level's last key may take to reach the exit, at most.
END_MARGIN = 1000


def solution(name):
    """The (frame, keys) lines of a solution without the load line, and its end frame."""
    lines, end = [], 0
    with open(os.path.join(LEVELS, 'solutions', name + '.keys')) as f:
        for line in f:
            line = line.rstrip('\r\n')
            if not line or line.startswith('#'):
                continue
            frame, _, keys = line.partition(' ')
            end = int(frame)
            if keys and (int(frame), keys) != (1, ']'):
                lines.append((int(frame), keys))
    return lines, end


def loaded_at(replay, folder, lines, number, frames):
    """The first frame in which level NUMBER is being played."""
    script = os.path.join(folder, 'keys')
    with open(script, 'w') as f:
        f.writelines(f'{frame} {keys}\n' for frame, keys in lines)
    out = subprocess.run([replay, 'game', script, '--trace', '--frames', str(frames)], cwd=folder,
                         stdout=subprocess.PIPE, text=True).stdout
    wanted = f'"level":{number},"custom":0'
    for line in out.splitlines():
        if wanted in line:
            return int(line.split(',', 1)[0].split(':')[1])
    sys.exit(f'level {number} is never reached')


def main():
    replay = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp()
    try:
        os.mkdir(os.path.join(folder, 'LEVELS'))
        for entry in os.listdir(LEVELS):
            if entry.endswith(('.map', '.mst')):
                shutil.copy(os.path.join(LEVELS, entry), os.path.join(folder, 'LEVELS'))
        with open(os.path.join(folder, 'OPTIONS.DAT'), 'wb') as f:
            f.write(b'0\r\n')
        joined, start, end = [], 1, 0
        for number, name in enumerate(NAMES, 1):
            if number > 1:
                start = loaded_at(replay, folder, joined, number, end + END_MARGIN)
            lines, last = solution(name)
            joined += [(frame - 2 + start, keys) for frame, keys in lines]
            end = last - 2 + start
    finally:
        shutil.rmtree(folder)
    with open(os.path.join(LEVELS, 'solutions', 'all.keys'), 'w') as f:
        f.writelines(f'{frame} {keys}\n' for frame, keys in joined)
        f.write(f'{end}\n')


if __name__ == '__main__':
    main()
