#!/usr/bin/env python3
"""The long idea check: each built-in level with its element taken away
(levels/ideas.txt), searched by solve for ten minutes (or until its memory is
full), which must find no way. The test command runs the same check with a
few seconds per level; this one is run by hand:

    bench/levels_ideas.py --build build [--seconds 600] [--threads 4] [--memory 4096] [NAME...]
"""
import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'))
    parser.add_argument('--seconds', default='600')
    parser.add_argument('--threads', default='4')
    parser.add_argument('--memory', default='4096')
    parser.add_argument('names', nargs='*')
    args = parser.parse_args()
    check = os.path.join(ROOT, 'tests', 'replay', 'levels_ideas.py')
    sys.exit(subprocess.run([sys.executable, check, os.path.join(args.build, 'solve', 'solve'), ROOT,
                             '--seconds', args.seconds, '--threads', args.threads, '--memory', args.memory]
                            + args.names).returncode)


if __name__ == '__main__':
    main()
