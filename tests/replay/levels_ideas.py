#!/usr/bin/env python3
"""Each built-in level needs its idea: written with the element it teaches taken
away (scripts/levelgen.py --without, as levels/ideas.txt names it), the level
cannot be finished. solve searches each such level: where the whole reachable
world is small enough it must prove there is no way (exit 3); elsewhere it
must find none in the time given (exit 1). A way found is reported with its
keys.

Usage: levels_ideas.py SOLVE SOURCE-DIR [--seconds N] [--threads N] [--memory MB] [NAME...]
The test command gives each search a few seconds; bench/levels_ideas.sh gives
each ten minutes.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# The levels whose taken-away version solve proves impossible in about a
# second: for them nothing less than a proof passes. 1-1, 1-2 and lavasteps
# are small enough for the search to go through every state; the others are
# proven by the bound on where the player can be. (1-3 and 2-2 are proven
# too, by the longer searches of bench/levels_ideas.py: a few million states
# each, minutes under the sanitizers.)
PROVEN = {'1-1', '1-2', 'lavasteps', '1-4', '2-1', 'lavalock', 'trapdrop', 'stepdrop'}
PROOF_SECONDS = 60
SOLVE_NO_WAY, SOLVE_CANNOT_FINISH = 1, 3


def read_ideas(src):
    """(name, element, idea) for each line of levels/ideas.txt."""
    with open(os.path.join(src, 'levels', 'ideas.txt')) as f:
        lines = [line.rstrip('\n') for line in f if line.strip() and not line.startswith('#')]
    return [tuple(part.strip() for part in line.split('|', 2)) for line in lines]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('solve')
    parser.add_argument('src')
    parser.add_argument('names', nargs='*')
    parser.add_argument('--seconds', type=int, default=4)
    parser.add_argument('--threads', type=int, default=4)
    parser.add_argument('--memory', type=int, default=1024)
    args = parser.parse_intermixed_args()
    src = os.path.abspath(args.src)
    work = tempfile.mkdtemp()
    failures = 0
    try:
        os.mkdir(os.path.join(work, 'LEVELS'))
        subprocess.run([sys.executable, os.path.join(src, 'scripts', 'levelgen.py'), '--without',
                        os.path.join(work, 'LEVELS')], check=True)
        with open(os.path.join(work, 'OPTIONS.DAT'), 'wb') as f:
            f.write(b'0\r\n')
        for name, element, _ in read_ideas(src):
            if args.names and name not in args.names:
                continue
            way = os.path.join(work, name + '.keys')
            run = subprocess.run([os.path.abspath(args.solve), 'LEVELS\\' + name, '--seconds',
                                  str(max(args.seconds, PROOF_SECONDS) if name in PROVEN else args.seconds),
                                  '--threads', str(args.threads), '--memory', str(args.memory), '--out', way],
                                 cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            said = (run.stderr.strip().splitlines() or [''])[-1]
            if run.returncode == SOLVE_CANNOT_FINISH:
                print(f'ok: {name} without {element} cannot be finished (proven): {said}')
            elif run.returncode == SOLVE_NO_WAY and name not in PROVEN:
                print(f'ok: {name} without {element}: no way found: {said}')
            else:
                failures += 1
                print(f'FAIL: {name} without {element}: solve exit {run.returncode}: {said}')
                if run.returncode == 0:
                    with open(way) as f:
                        print(f.read(), end='')
    finally:
        shutil.rmtree(work)
    if failures:
        sys.exit(1)
    print('every level needs its idea')


if __name__ == '__main__':
    main()
