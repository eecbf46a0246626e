#!/usr/bin/env python3
"""The game's records under --record (RECORDS/ in the working folder).

- Round trip: each built-in level's solution is played through
  `replay game SOLUTION --trace -- --record`; the recording it leaves of the
  level, replayed on its own in a fresh folder, reaches the level's exit in
  the frame the summary gives, with every frame's trace line (hashes
  included) the same as the solution's up to there.
- Counts: a level played by name with a death, a restart and a finish gives
  tries, deaths, finishes and the best time as they happened, a recording
  that replays the finishing run, and LAST.TXT for the quit.
- What the game finds there: lines of a summary that do not parse are kept,
  a foreign summary is left untouched, a RECORDS that is not a folder leaves
  the game playing exactly as without --record, and a run with more keys
  than a recording holds is counted but not recorded.
- Games at once: several games finishing runs in one folder at the same
  time lose none of each other's counts, and the best time and its
  recording are the fastest run's; temporaries that killed writers left in
  RECORDS are removed, a running writer's are not.
- Runs entered in motion: the recordings of all.keys's levels, each entered
  by the exit of the level before while walking, and of a level restarted by
  a hazard in the middle of a fall, replayed alone with the options of their
  first line, give that stretch of the continuous run frame by frame.
- The options: --level N starts on level N; a bad option is a usage error.

Usage: records.py REPLAY-BINARY SOURCE-DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

NAMES = ['1-1', '1-2', '1-3', '1-4', '1-5', '2-1', '2-2', '2-3', '2-4']
HEADER = 'cellquest-records 1'
RECORDING_KEYS_MAX = 16384  # game/game.h
OPTIONS_LINE = '# game-options: '
DOWN = 3  # the velocity's directions: left, up, right, down

replay, source = sys.argv[1], sys.argv[2]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def prepare(folder, saved=None, extra_levels=()):
    """A working folder: the built-in levels, a step time of 0, SAVE.DAT."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, 'LEVELS'))
    levels = os.path.join(source, 'levels')
    for name in os.listdir(levels):
        if name.endswith(('.map', '.mst')):
            shutil.copy(os.path.join(levels, name), os.path.join(folder, 'LEVELS'))
    for path, name in extra_levels:
        shutil.copy(path, os.path.join(folder, 'LEVELS', name))
    with open(os.path.join(folder, 'OPTIONS.DAT'), 'wb') as f:
        f.write(b'0\r\n')
    if saved is not None:
        with open(os.path.join(folder, 'SAVE.DAT'), 'wb') as f:
            f.write(b'%d\r\n' % saved)


def run(folder, script, *options):
    """Trace lines (dicts) and the end line of one replay run."""
    args = [replay, 'game', script, '--trace']
    if options:
        args += ['--'] + list(options)
    done = subprocess.run(args, cwd=folder, capture_output=True)
    lines = [json.loads(line) for line in done.stdout.decode().splitlines()]
    traces = [line for line in lines if 'f' in line]
    ends = [line for line in lines if 'end' in line]
    return traces, (ends[0] if ends else None), done


def read(folder, name):
    with open(os.path.join(folder, 'RECORDS', name), 'rb') as f:
        return f.read().decode('latin-1')


def summary_lines(folder):
    text = read(folder, 'SUMMARY.TXT')
    check(text.endswith('\r\n') and '\n' not in text.replace('\r\n', ''), 'summary lines end CR LF')
    lines = text.split('\r\n')[:-1]
    check(lines[:1] == [HEADER], 'summary header: %r' % lines[:1])
    return lines[1:]


def level_line(folder, name):
    found = [line for line in summary_lines(folder) if line.split(' ', 4)[4:] == [name]]
    check(len(found) == 1, '%s: one summary line, found %r' % (name, found))
    return [int(part) for part in found[0].split(' ')[:4]] if found else None


def recording_header(text, name):
    """The recording's frames, its key lines, and the game options that play it."""
    lines = text.split('\r\n')
    check(lines[0].startswith(OPTIONS_LINE + '--entry '), '%s: first line %r' % (name, lines[0]))
    check(lines[1] == '# level ' + name, '%s: second line %r' % (name, lines[1]))
    check(lines[2].startswith('# frames '), '%s: third line %r' % (name, lines[2]))
    return int(lines[2].split()[2]), lines[3:], lines[0][len(OPTIONS_LINE):].split(' ')


def without_frame(trace):
    return {key: value for key, value in trace.items() if key != 'f'}


def player_velocity(entry):
    """The player's velocity in an --entry value: after the kind, the tick, the
    last key, the carried cube, the dispensers' states and the body count,
    the player's 14 fields end with it."""
    fields = entry.split(',')
    player = 5 + int(fields[4]) + 1
    return [int(v, 16) for v in fields[player + 10:player + 14]]


def replays_alone(folder, recording, options, run_traces, exit_frame, what):
    """The recording, played in `folder` with its options, gives the frames of
    the run up to `exit_frame` (that run's frame of the exit), from its
    frame 2 on (frame 1 is the load); of the exit's frame, whose key belongs
    to the next run, the picture and the level."""
    path = os.path.join(work, 'alone.keys')
    with open(path, 'wb') as f:
        f.write(recording.encode('latin-1'))
    again, _, _ = run(folder, path, *options)
    offset = exit_frame - len(again)
    check(len(again) > 2 and offset >= 0, '%s: replayed alone %d frames' % (what, len(again)))
    mismatch = [t['f'] for t in again[1:-1] if without_frame(t) != without_frame(run_traces[t['f'] + offset - 1])]
    last, same = again[-1], run_traces[exit_frame - 1]
    if (last['frame'], last['level']) != (same['frame'], same['level']):
        mismatch.append(last['f'])
    check(not mismatch, '%s: replayed alone, frames %r differ from the run\'s' % (what, mismatch[:5]))


work = tempfile.mkdtemp()
try:
    # ---- Round trip of the nine solutions.
    for number, name in enumerate(NAMES, 1):
        played = os.path.join(work, 'played')
        prepare(played, number)
        solution = os.path.join(source, 'levels', 'solutions', name + '.keys')
        traces, end, _ = run(played, solution, '--record')
        tries, deaths, finishes, best = level_line(played, name)
        # Loaded by "1 ]" (and at start-up for 1-1), and again by each hazard:
        # on some levels the cell the player stood in on level 1-1 is a hazard
        # there, so frame 2 loads the level once more.
        loads = 1 + deaths + (1 if number == 1 else 0)
        check([tries, finishes] == [loads, 1], '%s: counts %r' % (name, [tries, deaths, finishes]))
        recording = read(played, name + '.keys')
        frames, body, options = recording_header(recording, name)
        check(frames == best, '%s: recording of %d frames, best %d' % (name, frames, best))
        check(body[0] == '1 ]', '%s: recording begins %r' % (name, body[0]))
        with open(os.path.join(work, name + '.keys'), 'wb') as f:
            f.write(recording.encode('latin-1'))

        fresh = os.path.join(work, 'fresh')
        prepare(fresh, number)
        again, again_end, _ = run(fresh, os.path.join(work, name + '.keys'), *options)
        # The last line is the frame in which the exit is reached, best frames
        # after the run's load.
        exit_frame = int(body[-2])
        if number < len(NAMES):
            check(again_end == {'end': 'frames', 'frames': exit_frame}, '%s: recording ends %r' % (name, again_end))
            check(again[-1]['level'] == number + 1 and again[-2]['level'] == number,
                  '%s: the exit is not reached in the last frame' % name)
        else:
            check(again_end == end and again_end == {'end': 'exit', 'code': 0, 'frames': exit_frame - 1},
                  '%s: recording ends %r, the solution %r' % (name, again_end, end))
        check(exit_frame - best in (1, 2), '%s: exit in frame %d, %d frames after the load' % (name, exit_frame, best))
        check(again == traces[:len(again)], '%s: the recording\'s frames differ from the run\'s' % name)
        check(not os.path.exists(os.path.join(fresh, 'RECORDS')), '%s: records written without --record' % name)

    # ---- A level by name: a death, a restart, a finish, then quit.
    fixture = os.path.join(source, 'tests', 'fixtures', 'records')
    own = [(os.path.join(fixture, 'hx.map'), 'hx.map'), (os.path.join(fixture, 'hx.mst'), 'hx.mst')]
    played = os.path.join(work, 'own')
    prepare(played, 1, own)
    script = os.path.join(work, 'own.keys')
    # Walking left meets the hazard in frame 49; the restart in frame 80 and
    # walking right reach the exit, which loads the level again.
    with open(script, 'w') as f:
        f.write('1 mLEVELS\\\\hx\\r\n2 a\n80 r\n81 d\n300 x\n')
    traces, end, _ = run(played, script, '--record')
    check(end == {'end': 'exit', 'code': 0, 'frames': 299}, 'own level: run ends %r' % end)
    x = {t['f']: t['ents'][0][0] for t in traces}
    deaths = [f for f in x if f > 1 and x[f] == 8 and x[f - 1] < 8]
    exits = [f for f in x if f > 1 and x[f] == 8 and x[f - 1] > 8]
    check(deaths == [49] and len(exits) == 1, 'own level: back at the start in frames %r %r' % (deaths, exits))
    exit_frame = exits[0] if exits else 0
    check(level_line(played, 'LEVELS\\hx') == [4, 1, 1, exit_frame - 80], 'own level: %r' % summary_lines(played))
    check(level_line(played, '1-1') == [1, 0, 0, 0], 'start-up level: %r' % summary_lines(played))
    check(read(played, 'LAST.TXT') == 'quit LEVELS\\hx 300\r\n', 'LAST.TXT: %r' % read(played, 'LAST.TXT'))
    recording = read(played, 'my-levels_hx.keys')
    frames, body, options = recording_header(recording, 'LEVELS\\hx')
    check(frames == exit_frame - 80, 'own level: recording of %d frames' % frames)
    check(body[:3] == ['1 mLEVELS\\\\hx\\r', '2 d', str(frames + 1)], 'own level: recording %r' % body)
    with open(os.path.join(work, 'mine.keys'), 'wb') as f:
        f.write(recording.encode('latin-1'))
    fresh = os.path.join(work, 'fresh')
    prepare(fresh, None, own)
    again, again_end, _ = run(fresh, os.path.join(work, 'mine.keys'), *options)
    check(again_end == {'end': 'frames', 'frames': frames + 1}, 'own recording ends %r' % again_end)
    check([without_frame(t) for t in again[1:]] == [without_frame(t) for t in traces[80:exit_frame]],
          'own recording: its frames differ from the finishing run\'s')
    # Without its options the recording starts at rest, on the clock of a
    # fresh start: the same keys, but not the same frames.
    plain_again, _, _ = run(fresh, os.path.join(work, 'mine.keys'))
    check([without_frame(t) for t in plain_again[1:]] != [without_frame(t) for t in traces[80:exit_frame]],
          'own recording without its options: the same frames')

    # ---- Runs entered in motion. all.keys: each level from the second on is
    # entered by the exit of the one before, in the middle of a frame, walking.
    played = os.path.join(work, 'all')
    prepare(played)
    traces, end, _ = run(played, os.path.join(source, 'levels', 'solutions', 'all.keys'), '--record')
    moving = 0
    for number, name in enumerate(NAMES[1:], 2):
        frames, body, options = recording_header(read(played, name + '.keys'), name)
        # Entered by the exit, or by a hazard the exit's frame found on the
        # new level.
        check(options[1].split(',')[0] in ('exit', 'hazard'), '%s: entered %r' % (name, options[1][:40]))
        moving += any(player_velocity(options[1]))
        exits = [t['f'] for t in traces if t['level'] == number + 1]
        exit_frame = exits[0] if exits else len(traces)
        fresh = os.path.join(work, 'fresh')
        prepare(fresh, number)
        replays_alone(fresh, read(played, name + '.keys'), options, traces, exit_frame, name + ' of all.keys')
    check(moving >= 4, 'all.keys: %d levels entered in motion' % moving)

    # A level restarted by a hazard in the middle of a fall, the fall's
    # motion still in force: walking right off the ledge into the pit, then
    # walking left to the exit.
    falls = [(os.path.join(fixture, 'fall.map'), 'fall.map'), (os.path.join(fixture, 'fall.mst'), 'fall.mst')]
    played = os.path.join(work, 'fall')
    prepare(played, None, falls)
    with open(script, 'w') as f:
        f.write('1 mLEVELS\\\\fall\\r\n2 d\n150 a\n300 x\n')
    traces, end, _ = run(played, script, '--record')
    frames, body, options = recording_header(read(played, 'my-levels_fall.keys'), 'LEVELS\\fall')
    check(options[1].startswith('hazard,') and player_velocity(options[1])[DOWN] != 0,
          'fall: not entered by the hazard while falling: %r' % options[1])
    exits = [t['f'] for t in traces if t['f'] > 150 and t['ents'][0][0] == 3 and t['ents'][0][1] == 3]
    fresh = os.path.join(work, 'fresh')
    prepare(fresh, None, falls)
    replays_alone(fresh, read(played, 'my-levels_fall.keys'), options, traces, exits[0] if exits else 0, 'fall')

    # ---- A summary with lines that do not parse and another level's line.
    kept = ['3 1 2 500 2-3', 'not a record', '', '1 2 3 x 1-4', '7 0 0 0 LEVELS\\with  blanks ']
    played = os.path.join(work, 'kept')
    prepare(played, 1)
    os.makedirs(os.path.join(played, 'RECORDS'))
    with open(os.path.join(played, 'RECORDS', 'SUMMARY.TXT'), 'wb') as f:
        f.write(('\r\n'.join([HEADER, '2 0 1 99999 1-1'] + kept) + '\r\n').encode())
    solution = os.path.join(source, 'levels', 'solutions', '1-1.keys')
    run(played, solution, '--record')
    lines = summary_lines(played)
    check(lines[1:len(kept) + 1] == kept, 'kept lines: %r' % lines)
    tries, deaths, finishes, best = level_line(played, '1-1')
    check([tries, deaths, finishes] == [4, 0, 2] and best < 99999, '1-1 after a better run: %r' % lines)
    check(level_line(played, '1-2') == [1, 0, 0, 0], '1-2 entered: %r' % lines)

    # ---- A summary that is not the game's, a RECORDS that is a file, a 0 byte.
    plain, plain_end, _ = run(played, solution)
    foreign = {'foreign': b'some other program\r\n1 0 0 0 1-1\r\n', 'zero byte': HEADER.encode() + b'\r\n1 0\x00 0 0 1-1\r\n',
               'long line': HEADER.encode() + b'\r\n' + b'x' * 5000 + b'\r\n'}
    for what, content in foreign.items():
        prepare(played, 1)
        os.makedirs(os.path.join(played, 'RECORDS'))
        with open(os.path.join(played, 'RECORDS', 'SUMMARY.TXT'), 'wb') as f:
            f.write(content)
        traces, end, _ = run(played, solution, '--record')
        check((traces, end) == (plain, plain_end), '%s summary: the run differs' % what)
        check(sorted(os.listdir(os.path.join(played, 'RECORDS'))) == ['SUMMARY.TXT'], '%s summary: files added' % what)
        check(read(played, 'SUMMARY.TXT').encode('latin-1') == content, '%s summary: changed' % what)
    prepare(played, 1)
    with open(os.path.join(played, 'RECORDS'), 'w') as f:
        f.write('a file\n')
    traces, end, _ = run(played, solution, '--record')
    check((traces, end) == (plain, plain_end), 'RECORDS a file: the run differs')

    # ---- A run with more keys than a recording holds: counted, not recorded.
    played = os.path.join(work, 'long')
    prepare(played, 1, own)
    with open(script, 'w') as f:
        f.write('1 mLEVELS\\\\hx\\r\n')
        f.writelines('%d s\n' % frame for frame in range(2, RECORDING_KEYS_MAX + 3))
        f.write('%d d\n%d x\n' % (RECORDING_KEYS_MAX + 3, RECORDING_KEYS_MAX + 200))
    run(played, script, '--record')
    tries, deaths, finishes, best = level_line(played, 'LEVELS\\hx')
    check([tries, deaths, finishes] == [2, 0, 1] and best > RECORDING_KEYS_MAX, 'long run: %r' % summary_lines(played))
    check(not os.path.exists(os.path.join(played, 'RECORDS', 'my-levels_hx.keys')), 'long run: recorded')

    # ---- Games at once in one folder: fast and slow finishes of 1-1.
    played = os.path.join(work, 'race')
    prepare(played, 1)
    os.makedirs(os.path.join(played, 'RECORDS'))
    solution = os.path.join(source, 'levels', 'solutions', '1-1.keys')
    with open(solution) as f:
        keys = [line.split(' ', 1) + [''] for line in f.read().splitlines() if line and not line.startswith('#')]
    slow = os.path.join(work, 'slow.keys')  # the same run, standing still 50 frames after the load
    with open(slow, 'w') as f:
        f.writelines(('%d %s' % (int(line[0]) + (50 if int(line[0]) > 1 else 0), line[1])).rstrip() + '\n'
                     for line in keys)
    dead = subprocess.Popen(['true'])
    dead.wait()
    alive = subprocess.Popen(['sleep', '60'])
    stale = ['.tmp%d' % dead.pid, '.tmp%d-3' % dead.pid]
    for name in stale + ['.tmp%d' % alive.pid]:
        open(os.path.join(played, 'RECORDS', name), 'w').close()
    rounds, width = 3, 6
    for _ in range(rounds):
        games = [subprocess.Popen([replay, 'game', slow if i % 2 else solution, '--', '--record'], cwd=played,
                                  stdout=subprocess.DEVNULL) for i in range(width)]
        for game in games:
            game.wait()
    tries, deaths, finishes, best = level_line(played, '1-1')
    runs = rounds * width
    check([tries, deaths, finishes] == [2 * runs, 0, runs], 'games at once: 1-1 counts %r' % [tries, deaths, finishes])
    check(level_line(played, '1-2') == [runs, 0, 0, 0], 'games at once: 1-2 %r' % summary_lines(played))
    frames, _, _ = recording_header(read(played, '1-1.keys'), '1-1')
    check(frames == best, 'games at once: recording of %d frames, best %d' % (frames, best))
    left = sorted(os.listdir(os.path.join(played, 'RECORDS')))
    check(left == sorted(['.tmp%d' % alive.pid, '1-1.keys', 'SUMMARY.TXT']),
          'games at once: RECORDS holds %r' % left)
    alive.kill()
    alive.wait()
    alone = os.path.join(work, 'alone')
    prepare(alone, 1)
    run(alone, solution, '--record')
    check(level_line(alone, '1-1')[3] == best, 'games at once: best %d, the fast run alone %r' % (best, level_line(alone, '1-1')))

    # ---- --level N, and options the game does not take.
    played = os.path.join(work, 'options')
    prepare(played)
    with open(script, 'w') as f:
        f.write('1\n')
    traces, end, _ = run(played, script, '--level', '7')
    check(traces[0]['level'] == 7, '--level 7 starts on level %d' % traces[0]['level'])
    # --load NAME starts on a level as m would load it: its picture, kept
    # under that name in the records; a name that does not load stops the
    # game as a missing first level does.
    loaded = os.path.join(work, 'loaded')
    prepare(loaded, None, own)
    traces, end, _ = run(loaded, script, '--record', '--load', 'LEVELS\\hx')
    check(traces[0]['ents'][0][0] == 8, '--load starts at the own level\'s start: %r' % traces[0]['ents'][0])
    check(level_line(loaded, 'LEVELS\\hx') == [1, 0, 0, 0] and not [l for l in summary_lines(loaded) if l.endswith(' 1-1')],
          '--load records: %r' % summary_lines(loaded))
    traces, end, done = run(loaded, script, '--load', 'LEVELS\\none')
    check(done.returncode == 2 and not traces, '--load of a missing level: exit %d' % done.returncode)
    for bad in (['--level'], ['--level', '0'], ['--level', '10'], ['--level', '3x'], ['--bogus'], ['level'],
                ['--load'], ['--load', ''], ['--entry'], ['--entry', 'key,0,0,0,0,1'],
                ['--entry', 'walking,0,0,0,0,0'], ['--entry', 'key,0,0,0,0,1,' + ','.join(['0'] * 14) + ',7']):
        traces, end, done = run(played, script, *bad)
        check(done.returncode == 64 and end == {'end': 'exit', 'code': 64, 'frames': 0} and not traces and
              done.stderr.decode().count('\n') == 1, '%r: exit %d, %r' % (bad, done.returncode, end))
    check(not os.path.exists(os.path.join(played, 'RECORDS')), 'records written without --record')
finally:
    shutil.rmtree(work)

for message in failures:
    print('FAIL: ' + message, file=sys.stderr)
if failures:
    sys.exit(1)
print('records and recordings: ok')
