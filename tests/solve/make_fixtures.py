#!/usr/bin/env python3
"""Writes the solver's full-size test levels into tests/fixtures/solve/, drawn
as the built-in levels are (scripts/levelgen.py: '#' wall, '%' portal-proof
wall, '+' grille, 'X' exit, '^' hazard, '@' the start, letters for buttons,
doors and dispensers), with the same file writer.

Usage: tests/solve/make_fixtures.py
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
_loader = importlib.util.spec_from_file_location("levelgen", os.path.join(ROOT, "scripts", "levelgen.py"))
levelgen = importlib.util.module_from_spec(_loader)
_loader.loader.exec_module(levelgen)

WIDTH, HEIGHT = 80, 40
FIXTURES = []


def room(marks=(), rows=None):
    """An empty 80 x 40 room walled with '#', with cells set by (x, y, ch)."""
    grid = rows or [['#'] * WIDTH] + [['#'] + [' '] * (WIDTH - 2) + ['#'] for _ in range(HEIGHT - 2)] + [['#'] * WIDTH]
    for x, y, ch in marks:
        grid[y - 1][x - 1] = ch
    return grid


def fill(grid, x1, y1, x2, y2, ch):
    for y in range(y1, y2 + 1):
        for x in range(x1, x2 + 1):
            grid[y - 1][x - 1] = ch


def fixture(name, gun, grid, buttons=(), doors=(), dispensers=()):
    FIXTURES.append((name, gun, ["".join(row) for row in grid], buttons, doors, dispensers))


# plateau: the exit stands on a ledge 12 rows above the floor, higher than
# any jump; no gun, no cubes.
g = room()
fill(g, 50, 27, 79, 39, '#')
g[25][64] = 'X'
g[37][5] = '@'
fixture('plateau', 0, g)

# twodoors: one switch moves two doors at once; the corridor to the exit
# needs both open, but the switch opens one only by shutting the other.
g = room()
fill(g, 2, 2, 79, 39, '#')
fill(g, 2, 37, 78, 38, ' ')
g[36][9] = 's'      # the switch at head height
g[36][4] = '@'
g[37][39] = 'A'     # door A's leaf while the switch is off, at the feet row
g[37][49] = 'b'     # door B's leaf while the switch is on
g[5][39] = 'a'      # where A's leaf goes when on: inside the wall
g[5][49] = 'B'      # where B's leaf waits while off: inside the wall
g[36][70] = 'X'
fixture('twodoors', 0, g, buttons=[('s', 'switch')], doors=[('A', 'a', 's'), ('B', 'b', 's')])

# deadplate: the door to the exit follows a plate sealed in a pocket that
# nothing reaches.
g = room()
fill(g, 2, 2, 79, 39, '#')
fill(g, 2, 37, 78, 38, ' ')
g[36][4] = '@'
g[37][39] = 'D'
g[5][39] = 'd'
fill(g, 20, 10, 24, 11, ' ')
g[10][21] = 'p'
g[36][70] = 'X'
fixture('deadplate', 0, g, buttons=[('p', 'plate')], doors=[('D', 'd', 'p')])

# walled: the gun, but every wall the player can shoot is portal-proof; the
# exit's room is walled in by portal-proof walls, and the only walls that
# take portals are behind them.
g = [['#'] * WIDTH for _ in range(HEIGHT)]
fill(g, 2, 2, 79, 39, '%')
fill(g, 3, 3, 78, 37, ' ')
fill(g, 40, 10, 60, 20, '%')
fill(g, 41, 11, 59, 19, '#')
fill(g, 42, 12, 58, 18, ' ')
g[16][49] = 'X'
g[33][5] = '@'
fill(g, 3, 36, 78, 37, '%')
fixture('walled', 1, g)


# detour: the door before the exit opens with a switch behind the start, so
# the way goes back first. (The room's floor is row 40: the head stands in
# row 38, the body in row 39.)
g = room()
fill(g, 70, 2, 70, 37, '#')
g[38][69] = 'D'     # the leaf at the feet row of the gap
g[2][69] = 'd'      # open: up in the wall
g[37][4] = 's'
g[37][39] = '@'
g[37][75] = 'X'
fixture('detour', 0, g, buttons=[('s', 'switch')], doors=[('D', 'd', 's')])

# leftput: the plate lies in a slot at the left wall too low for the player;
# only a cube set down to the left, from beside the slot, weighs it and opens
# the door to the exit.
g = room()
fill(g, 2, 2, 2, 38, '#')
g[38][1] = 'p'      # the slot: one cell, at the body's row
fill(g, 70, 2, 70, 37, '#')
g[38][69] = 'D'
g[2][69] = 'd'
g[0][20] = 'V'      # the dispenser in the ceiling
g[1][77] = 'z'      # its switch, out of reach: the cube is issued once
g[37][30] = '@'
g[37][75] = 'X'
fixture('leftput', 0, g, buttons=[('p', 'plate'), ('z', 'switch')], doors=[('D', 'd', 'p')], dispensers=[('V', 'z')])

# rightput: leftput mirrored, the slot at the right wall and the cube set
# down to the right; the search must not depend on which side a level faces.
fixture('rightput', 0, [row[::-1] for row in g], buttons=[('p', 'plate'), ('z', 'switch')],
        doors=[('D', 'd', 'p')], dispensers=[('V', 'z')])

# twoplates: two doors, each on its own plate, and a dispenser for each.
g = room()
fill(g, 40, 2, 40, 37, '#')
fill(g, 70, 2, 70, 37, '#')
g[38][39] = 'A'
g[2][39] = 'a'
g[38][69] = 'B'
g[2][69] = 'b'
g[38][30] = 'p'
g[38][60] = 'q'
g[0][10] = 'V'
g[0][50] = 'W'
g[1][77] = 'z'      # the dispensers' switch, out of reach
g[37][5] = '@'
g[37][75] = 'X'
fixture('twoplates', 0, g, buttons=[('p', 'plate'), ('q', 'plate'), ('z', 'switch')],
        doors=[('A', 'a', 'p'), ('B', 'b', 'q')], dispensers=[('V', 'z'), ('W', 'z')])

# twohops: the gun; the first hop goes through a grille window into the
# middle room, the second from there up through a grille shaft into the
# exit's room. The walls the first room sees are portal-proof but for the
# middle room's far wall and its own.
g = [['%'] * WIDTH for _ in range(HEIGHT)]
fill(g, 2, 30, 25, 38, ' ')       # the first room
fill(g, 2, 30, 2, 38, '#')        # its own wall takes portals
fill(g, 27, 30, 60, 38, ' ')      # the middle room
fill(g, 61, 30, 61, 38, '#')      # its far wall takes portals
fill(g, 26, 36, 26, 37, '+')      # the window between the two, at head height
fill(g, 27, 38, 60, 38, '#')      # the middle room's floor takes portals
fill(g, 40, 5, 70, 15, ' ')       # the exit's room, high above
fill(g, 40, 4, 70, 4, '#')        # its ceiling takes portals
fill(g, 44, 16, 45, 29, '+')      # the grille shaft up from the middle room
fill(g, 2, 39, 60, 39, '%')
g[36][5] = '@'
g[13][65] = 'X'
fixture('twohops', 1, g)

# ledge: the exit stands on a ledge two rows high across the room's right
# half. The fastest way climbs it with keys that work in one frame only (a
# turn in the air, jumps in two frames in a row); a way pressed with room
# to spare needs other frames for its keys, and waits.
g = room()
fill(g, 40, 38, 79, 39, '#')
g[37][5] = '@'
g[35][60] = 'X'
fixture('ledge', 0, g)

def main():
    folder = os.path.join(ROOT, "tests", "fixtures", "solve")
    for name, gun, rows, buttons, doors, dispensers in FIXTURES:
        map_text, mst_text = levelgen.level_files(gun, rows, buttons, doors, dispensers)
        for ext, text in ((".map", map_text), (".mst", mst_text)):
            with open(os.path.join(folder, name + ext), "wb") as f:
                f.write(text.encode("ascii"))


if __name__ == "__main__":
    main()
