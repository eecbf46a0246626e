// Why a level cannot be finished, in a level maker's words, a sentence to a
// line where it fits (a menu may show the last line alone), from the
// over-approximation of where the player can be: the highest jump from the
// nearest place to the exit against the exit's ledge, an exit walled in
// where no shot can open a portal, and the doors at its edge that never open
// and what keeps them shut. Rows and columns are numbered as in the editor.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "solve.h"

namespace {

constexpr int TEXT_MAX = 256;
constexpr int DX[4] = {-1, 1, 0, 0};
constexpr int DY[4] = {0, 0, -1, 1};

bool FirstExit(const World &level, int &ex, int &ey) {
  for (int y = 1; y <= GRID_SIZE; ++y)
    for (int x = 1; x <= GRID_SIZE; ++x)
      if (TileAt(level, x, y) == TILE_EXIT) {
        ex = x;
        ey = y;
        return true;
      }
  return false;
}

bool BesideReached(const Solver &solver, int x, int y) {
  if (x < 1 || y < 1) return false;
  for (int d = 0; d < 4; ++d)
    if (BoundReached(solver, x + DX[d], y + DY[d]) || BoundReached(solver, x + DX[d], y + DY[d] - 1))
      return true;
  return false;
}

bool LeafBesideReached(const Solver &solver, const Door &door) {
  return BesideReached(solver, door.closedX, door.closedY) || BesideReached(solver, door.openX, door.openY);
}

// Two doors on one button that stand in the way in its two states: one shut
// while the button is off, the other while it is on.
bool Opposite(const Solver &solver, const Door &a, const Door &b) {
  bool aOff = BesideReached(solver, a.closedX, a.closedY);
  bool aOn = BesideReached(solver, a.openX, a.openY);
  bool bOff = BesideReached(solver, b.closedX, b.closedY);
  bool bOn = BesideReached(solver, b.openX, b.openY);
  return (aOff && bOn) || (aOn && bOff);
}

// A door at the edge of where the player can be whose button nothing presses.
void ExplainDoors(Solver &solver, Verdict &verdict) {
  const World &level = solver.start;
  const ReachBound &b = solver.bound;
  char text[TEXT_MAX];
  for (int d = 1; d <= level.doorCount; ++d) {
    const Door &door = level.doors[d];
    if (!LeafBesideReached(solver, door)) continue;
    int button = door.button;
    if (button < 1 || button > level.buttonCount) {
      std::snprintf(text, sizeof text, "Door %d, at column %d, row %d, has no button: it never opens.", d,
                    door.closedX, door.closedY);
    } else if (!b.pressable[button]) {
      const GameButton &press = level.buttons[button];
      bool plate = press.kind == BUTTON_KIND_PLATE;
      std::snprintf(text, sizeof text, "Door %d is at column %d, row %d.", d, door.closedX, door.closedY);
      AddWhy(verdict, text);
      std::snprintf(text, sizeof text, "Door %d never opens: %s (%d, %d).", d,
                    plate ? "nothing the player moves weighs its plate"
                          : "the player never reaches its switch",
                    press.x, press.y);
    } else {
      int other = 0;
      for (int e = 1; e <= level.doorCount && other == 0; ++e)
        if (e != d && level.doors[e].button == button && Opposite(solver, door, level.doors[e])) other = e;
      if (other == 0 || other < d) continue;
      std::snprintf(text, sizeof text,
                    "Doors %d and %d both follow %s %d: one is shut while the other is open.", d, other,
                    level.buttons[button].kind == BUTTON_KIND_PLATE ? "plate" : "switch", button);
    }
    AddWhy(verdict, text);
  }
}

// The reached place where the player stands nearest to the exit.
bool NearestStand(const Solver &solver, int ex, int ey, int &sx, int &sy) {
  const World &level = solver.start;
  int best = -1;
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y + 2 <= GRID_SIZE; ++y) {
      if (!BoundReached(solver, x, y) || !IsSolid(level, x, y + 2)) continue;
      int far = std::abs(x - ex) + std::abs(y - ey);
      if (best >= 0 && far >= best) continue;
      best = far;
      sx = x;
      sy = y;
    }
  return best >= 0;
}

void ExplainHeight(Solver &solver, Verdict &verdict, int ex, int ey) {
  const World &level = solver.start;
  int sx = 0;
  int sy = 0;
  if (!NearestStand(solver, ex, ey, sx, sy)) return;
  int ledge = ey + 1;
  while (ledge <= GRID_SIZE && !IsSolid(level, ex, ledge)) ++ledge;
  int feetTop = sy + 1 - solver.bound.jumpRows;
  char text[TEXT_MAX];
  if (sy > ey && feetTop >= ledge - 1) {
    std::snprintf(text, sizeof text,
                  "The highest jump, from the floor at row %d (column %d), reaches row %d.", sy + 2, sx,
                  feetTop);
    AddWhy(verdict, text);
    std::snprintf(text, sizeof text, "The exit's ledge is at row %d, out of that reach.", ledge);
    AddWhy(verdict, text);
    return;
  }
  std::snprintf(text, sizeof text, "The exit is at column %d, row %d.", ex, ey);
  AddWhy(verdict, text);
  std::snprintf(text, sizeof text, "The nearest the player gets to it is column %d, row %d.", sx, sy);
  AddWhy(verdict, text);
}

} // namespace

void AddWhy(Verdict &verdict, const char *text) {
  int length = static_cast<int>(std::strlen(text));
  int at = 0;
  while (at < length && verdict.lineCount < MAX_WHY_LINES) {
    while (at < length && text[at] == ' ') ++at;
    int end = at + WHY_TEXT_MAX < length ? at + WHY_TEXT_MAX : length;
    if (end < length) {
      int cut = end;
      while (cut > at && text[cut] != ' ') --cut;
      if (cut > at) end = cut;
    }
    if (end <= at) break;
    char *line = verdict.lines[++verdict.lineCount];
    std::memcpy(line, text + at, end - at);
    line[end - at] = 0;
    at = end;
  }
}

void ExplainUnreachable(Solver &solver, Verdict &verdict) {
  const World &level = solver.start;
  int ex = 0;
  int ey = 0;
  if (!FirstExit(level, ex, ey)) return;
  // Where the player gets first, the cause last: a menu may show the last line alone.
  ExplainHeight(solver, verdict, ex, ey);
  // With the gun, the argument holds only where no shot can open a portal.
  if (level.gunEnabled != 0)
    AddWhy(verdict, "The exit is walled in, and every wall a shot can reach is portal-proof.");
  ExplainDoors(solver, verdict);
}
