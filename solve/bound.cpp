// Where the player can ever be, over-approximated: a level whose exit lies
// outside every cell this finds cannot be finished, whatever keys are
// pressed. The limits of the player's motion are measured with the game's
// own frame step on small test grids (climb.cpp): how many rows the head can
// climb above the last row from which a jump could start (after every key
// sequence on stairs and walls, and after the landing of every drop the level
// can make), taken one row higher, and how deep a landing sinks into a floor.
// The cells are then flooded with moves that can only do more than the game
// allows:
// - sideways into a column whose head and feet cells are not surely solid
//   (the walk is never faster than the walking speed without portals), also
//   one row lower;
// - down wherever the cell under the feet is not surely solid, and from a
//   landing (a move from the air, or up, into a place to stand) down as deep
//   as a landing can sink;
// - up, through anything (the player has no ceiling test), as many rows as
//   the highest climb from the last place a jump could start from;
// - in the air, sideways also where the walk's test rows are one row off the
//   cells the player ends in (the walk tests from the cell of the frame
//   before).
// Doors follow the switches, whose states are part of the flood's state and
// change only with the head in the switch's cell; a door on a plate only the
// player can weigh (with its body, or with the use key in the plate's cell)
// counts as open and shut near that plate. Whatever could let a body pass
// walls ends the argument, and no proof is claimed: a portal that could be
// opened (through portals a body gains any speed), a cube (put into a wall
// and taken again, or falling fast, it leaves a hole), a drop that sinks a
// landing through a floor out of the level, a start in the air (restarts
// keep the motion, so a fall from there gains speed without end).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "solve.h"

namespace {

// A cell as the flood sees it.
constexpr uint8_t CELL_FREE = 0;
constexpr uint8_t CELL_SOLID = 1;
constexpr uint8_t CELL_MAYBE = 2; // solid at some times: a floor to stand on, and a way through

// A door on a plate that only the player weighs stays open for about two
// frames after the player leaves it; a body is never more than this many
// cells from the plate by then.
constexpr int PLATE_REACH_CELLS = 3;
constexpr double ROW_A_FRAME = 5.0; // a speed that moves a body a whole row each frame
// Restarts keep the motion: a fall that a restart cuts short can go on from
// the start, so the speed is that of a drop this many times the longest.
constexpr int FALL_CHAINS = 2;
// One row more than the measure found: it tries every key sequence for a
// few frames only, and on stairs of a few shapes.
constexpr int CLIMB_MARGIN_ROWS = 1;

bool ButtonOn(const ReachBound &b, int button, int config) {
  for (int i = 1; i <= b.freeCount; ++i)
    if (b.freeButton[i] == button) return (config >> (i - 1) & 1) != 0;
  return false;
}

bool FreeButton(const ReachBound &b, int button) {
  for (int i = 1; i <= b.freeCount; ++i)
    if (b.freeButton[i] == button) return true;
  return false;
}

void SetClass(ReachBound &b, int config, int x, int y, uint8_t cls) {
  if (x >= 1 && x <= GRID_SIZE && y >= 1 && y <= GRID_SIZE) b.cells[config][x][y] = cls;
}

bool NearPlate(const World &level, int button, int x, int y) {
  const GameButton &plate = level.buttons[button];
  return std::abs(plate.x - x) <= PLATE_REACH_CELLS + 1 && std::abs(plate.y - y) <= PLATE_REACH_CELLS + 1;
}

// The level as loaded, with every door leaf where its button puts it, and
// the leaves of buttons that may flicker as maybe.
void BuildClasses(ReachBound &b, const World &level, int config) {
  for (int x = 0; x <= GRID_SIZE + 1; ++x)
    for (int y = 0; y <= GRID_SIZE + 1; ++y)
      b.cells[config][x][y] = IsSolid(level, x, y) ? CELL_SOLID : CELL_FREE;
  for (int d = 1; d <= level.doorCount; ++d) {
    const Door &door = level.doors[d];
    int button = door.button;
    bool maybe = button >= 1 && button <= level.buttonCount && b.flickers[button] &&
                 (NearPlate(level, button, door.closedX, door.closedY) ||
                  NearPlate(level, button, door.openX, door.openY));
    bool on = FreeButton(b, button) && ButtonOn(b, button, config);
    if (button >= 1 && button <= level.buttonCount && b.anyTime[button]) maybe = true;
    SetClass(b, config, door.closedX, door.closedY, maybe ? CELL_MAYBE : on ? CELL_FREE : CELL_SOLID);
    SetClass(b, config, door.openX, door.openY, maybe ? CELL_MAYBE : on ? CELL_SOLID : CELL_FREE);
  }
}

uint8_t ClassAt(const ReachBound &b, int config, int x, int y) {
  if (x < 1 || x > GRID_SIZE || y < 1 || y > GRID_SIZE) return CELL_FREE;
  return b.cells[config][x][y];
}

bool Passable(const ReachBound &b, int config, int x, int y) {
  return ClassAt(b, config, x, y) != CELL_SOLID && ClassAt(b, config, x, y + 1) != CELL_SOLID;
}

bool CanStand(const ReachBound &b, int config, int x, int y) {
  return ClassAt(b, config, x, y + 2) != CELL_FREE;
}

bool OffLevel(const World &level, int x, int y) {
  return x < 1 || y < 1 || x > level.levelWidth || y + 1 > level.levelHeight;
}

void Visit(ReachBound &b, int config, int x, int y, int budget) {
  if (b.offGrid) return;
  if (x < 0 || y < 0 || x > GRID_SIZE + 1 || y > GRID_SIZE + 1) {
    b.offGrid = true;
    return;
  }
  uint8_t held = b.budget[config][x][y];
  if (held != 0 && held >= budget + 1) return;
  b.budget[config][x][y] = static_cast<uint8_t>(budget + 1);
  if (b.tail >= MAX_BOUND_QUEUE) {
    b.offGrid = true; // cannot happen: each cell is queued at most once a budget
    return;
  }
  b.queue[b.tail++] =
      (config * (GRID_SIZE + 2) + x) * (GRID_SIZE + 2) * (MAX_BAND + 1) + y * (MAX_BAND + 1) + budget;
}

// A move that may end in a landing: the body sinks into the floor there as
// deep as the fastest landing does. Only a landing sinks, so a body that has
// sunk sinks no further until it is in the air again.
void VisitLanding(ReachBound &b, int config, int x, int y, int budget) {
  Visit(b, config, x, y, budget);
  if (!CanStand(b, config, x, y)) return;
  for (int j = 1; j <= b.sinkRows; ++j) Visit(b, config, x, y + j, 0);
}

void ExpandCell(ReachBound &b, const World &level, int config, int x, int y, int budget) {
  if (OffLevel(level, x, y)) b.offGrid = true;
  if (CanStand(b, config, x, y) && ClassAt(b, config, x, y - 1) != CELL_SOLID) {
    budget = b.jumpRows;
    b.launchReached = true;
  }
  // A body rising into a cell it can stand in may land there as it turns.
  if (budget > 0) VisitLanding(b, config, x, y - 1, budget - 1);
  if (!CanStand(b, config, x, y) || ClassAt(b, config, x, y + 2) == CELL_MAYBE)
    VisitLanding(b, config, x, y + 1, budget);
  // Standing, the walk tests the cells it moves into; in the air the cells it
  // ends in may be a row off those it tested.
  bool inAir = !CanStand(b, config, x, y);
  for (int side = -1; side <= 1; side += 2) {
    if (!inAir) {
      if (Passable(b, config, x + side, y)) Visit(b, config, x + side, y, budget);
      continue;
    }
    bool tested = Passable(b, config, x + side, y - 1) || Passable(b, config, x + side, y) ||
                  Passable(b, config, x + side, y + 1);
    if (!tested) continue;
    VisitLanding(b, config, x + side, y, budget);
    VisitLanding(b, config, x + side, y + 1, budget);
  }
  // A switch toggled with the head in its cell (a door leaf that comes under a
  // falling body lands it).
  int16_t id = ObjectAt(level, x, y);
  if (id >= 1 && id <= level.buttonCount && level.buttons[id].kind != BUTTON_KIND_PLATE)
    for (int i = 1; i <= b.freeCount; ++i)
      if (b.freeButton[i] == id) VisitLanding(b, config ^ (1 << (i - 1)), x, y, budget);
}

void Flood(ReachBound &b, const World &level) {
  std::memset(b.budget, 0, sizeof b.budget);
  b.offGrid = false;
  b.launchReached = false;
  b.head = 0;
  b.tail = 0;
  int configs = 1 << b.freeCount;
  for (int c = 0; c < configs; ++c) BuildClasses(b, level, c);
  int sx = static_cast<int>(RoundHalfEven(level.entities[PLAYER].x));
  int sy = static_cast<int>(RoundHalfEven(level.entities[PLAYER].y));
  // Restarts keep the motion: a fall may land at the start, and once a jump
  // can start anywhere a rise may go on from there as from such a place.
  VisitLanding(b, 0, sx, sy, b.startLifts ? b.jumpRows : 0);
  const int perConfig = (GRID_SIZE + 2) * (GRID_SIZE + 2) * (MAX_BAND + 1);
  while (b.head < b.tail && !b.offGrid) {
    int item = b.queue[b.head++];
    int config = item / perConfig;
    int rest = item % perConfig;
    int x = rest / ((GRID_SIZE + 2) * (MAX_BAND + 1));
    int y = rest / (MAX_BAND + 1) % (GRID_SIZE + 2);
    int budget = rest % (MAX_BAND + 1);
    if (TileAt(level, x, y) == TILE_HAZARD && !b.fastFalls) continue; // the level starts again
    ExpandCell(b, level, config, x, y, budget);
  }
}

bool Reached(const ReachBound &b, int x, int y) {
  for (int c = 0; c < (1 << b.freeCount); ++c)
    if (b.budget[c][x][y] != 0) return true;
  return false;
}

// What can press each button, from the flood so far. A plate is pressed by
// the body standing on it, and (for the frame after) by the use key with the
// head in its cell.
bool UpdateButtons(ReachBound &b, const World &level) {
  bool changed = false;
  for (int i = 1; i <= level.buttonCount; ++i) {
    const GameButton &button = level.buttons[i];
    bool plate = button.kind == BUTTON_KIND_PLATE;
    bool byPlayer =
        Reached(b, button.x, button.y) || (plate && button.y >= 2 && Reached(b, button.x, button.y - 1));
    if (plate && byPlayer && !b.flickers[i]) {
      b.flickers[i] = true;
      changed = true;
    }
    b.pressable[i] = byPlayer;
  }
  return changed;
}

// The switches of the level are the flood's free buttons, as many as fit;
// the rest count as maybe on, maybe off.
void ChooseFreeButtons(ReachBound &b, const World &level) {
  b.freeCount = 0;
  for (int i = 1; i <= level.buttonCount; ++i) {
    if (level.buttons[i].kind == BUTTON_KIND_PLATE) continue;
    if (b.freeCount < MAX_BOUND_BITS)
      b.freeButton[++b.freeCount] = i;
    else
      b.anyTime[i] = true;
  }
}

// A portal that could be opened anywhere the player can shoot from ends the
// argument: through portals a body can gain any speed and pass any wall.
bool ShotOpensPortal(const ReachBound &b, const World &level) {
  const int DX[4] = {0, -1, 1, 0};
  const int DY[4] = {-1, 0, 0, 1};
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      if (!Reached(b, x, y)) continue;
      for (int d = 0; d < 4; ++d)
        for (int cx = x + DX[d], cy = y + DY[d]; cx >= 1 && cx <= GRID_SIZE && cy >= 1 && cy <= GRID_SIZE;
             cx += DX[d], cy += DY[d]) {
          int16_t object = ObjectAt(level, cx, cy);
          bool grille = object == OBJ_GRILLE;
          bool mayStop =
              !grille && (IsSolid(level, cx, cy) || b.cells[0][cx][cy] == CELL_MAYBE || object == OBJ_DOOR);
          if (mayStop && object != OBJ_PORTAL_PROOF) return true;
          if (IsSolid(level, cx, cy) && !grille) break;
        }
    }
  return false;
}

bool ExitReached(const ReachBound &b, const World &level) {
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y)
      if (TileAt(level, x, y) == TILE_EXIT && Reached(b, x, y)) return true;
  return false;
}

// The longest drop the flood can make: from a reached cell down through
// cells that are not surely solid.
int LongestDrop(const ReachBound &b) {
  int longest = 0;
  for (int c = 0; c < (1 << b.freeCount); ++c)
    for (int x = 1; x <= GRID_SIZE; ++x)
      for (int y = 1; y <= GRID_SIZE; ++y) {
        if (b.budget[c][x][y] == 0) continue;
        int run = 0;
        while (y + run + 2 <= GRID_SIZE && b.cells[c][x][y + run + 2] != CELL_SOLID) ++run;
        if (run > longest) longest = run;
      }
  return longest;
}

} // namespace

void MeasureMotion(Solver &solver) {
  ReachBound &b = solver.bound;
  b.stairRows = 0;
  b.stairsWhole = MeasureStairClimb(solver, b.stairRows, b.stairSpeed);
  b.stairsMeasured = true;
}

namespace {

void SetJumpRows(ReachBound &b, bool withStairs) {
  int rows = b.landingRows;
  if (withStairs && b.stairRows > rows) rows = b.stairRows;
  b.jumpRows = rows + CLIMB_MARGIN_ROWS;
  b.riseSpeed = withStairs && b.stairSpeed > b.landingSpeed ? b.stairSpeed : b.landingSpeed;
}

// The climbs and sinks after the landings of every drop the flood can make,
// measured up to the drop a fall of FALL_CHAINS times the longest, from the
// top of the highest jump, reaches; false when they cannot be measured.
bool MeasureLandings(Solver &solver, int longest, bool withStairs, Verdict &verdict) {
  ReachBound &b = solver.bound;
  for (;;) {
    SetJumpRows(b, withStairs);
    int dropRows = FALL_CHAINS * longest + b.jumpRows;
    if (dropRows <= b.landedUpTo) break;
    if (!MeasureLandingClimb(solver, b.landedUpTo + 1, dropRows, b.landingRows, b.landingSpeed)) {
      std::snprintf(verdict.reason, sizeof verdict.reason, "the highest jump could not be measured");
      return false;
    }
    for (int rows = b.landedUpTo + 1; rows <= dropRows; ++rows) {
      double speed = 0;
      int sink = MeasureSink(solver, rows, speed);
      if (sink > b.sinkRows) b.sinkRows = sink;
      if (speed > b.fallSpeed) b.fallSpeed = speed;
    }
    b.landedUpTo = dropRows;
  }
  if (b.jumpRows > MAX_BAND) {
    std::snprintf(verdict.reason, sizeof verdict.reason, "a jump climbs too high to bound");
    return false;
  }
  // A row a frame: a hazard row may be passed between two frames.
  b.fastFalls = b.fallSpeed >= ROW_A_FRAME || b.riseSpeed >= ROW_A_FRAME;
  return true;
}

// Floods the level until what can press the buttons and the longest drop no
// longer grow; false, with the reason, where no proof can rest on it.
bool FloodLevel(Solver &solver, bool withStairs, Verdict &verdict) {
  ReachBound &b = solver.bound;
  const World &level = solver.start;
  std::memset(b.anyTime, 0, sizeof b.anyTime);
  std::memset(b.flickers, 0, sizeof b.flickers);
  b.landingRows = 0;
  b.landingSpeed = 0;
  b.landedUpTo = -1;
  b.sinkRows = 0;
  b.fallSpeed = 0;
  b.startLifts = false;
  int drop = 0;
  if (!MeasureLandings(solver, drop, withStairs, verdict)) return false;
  for (;;) {
    ChooseFreeButtons(b, level);
    Flood(b, level);
    if (b.offGrid) {
      std::snprintf(verdict.reason, sizeof verdict.reason, "the player might get out of the level");
      return false;
    }
    bool changed = UpdateButtons(b, level);
    if (b.launchReached && !b.startLifts) {
      b.startLifts = true;
      changed = true;
    }
    int longest = LongestDrop(b);
    if (longest > drop) {
      drop = longest;
      if (!MeasureLandings(solver, drop, withStairs, verdict)) return false;
      changed = true;
    }
    if (!changed) return true;
  }
}

// The exit out of reach of the flood, and nothing that lets a body pass walls.
bool ExitOutOfReach(Solver &solver, Verdict &verdict) {
  ReachBound &b = solver.bound;
  const World &level = solver.start;
  const Entity &start = level.entities[PLAYER];
  if (!CanStand(b, 0, static_cast<int>(RoundHalfEven(start.x)), static_cast<int>(RoundHalfEven(start.y)))) {
    std::snprintf(verdict.reason, sizeof verdict.reason, "restarts in the air can speed a fall");
    return false;
  }
  if (level.gunEnabled != 0 && ShotOpensPortal(b, level)) {
    std::snprintf(verdict.reason, sizeof verdict.reason, "portals can speed a body through walls");
    return false;
  }
  if (ExitReached(b, level)) {
    std::snprintf(verdict.reason, sizeof verdict.reason, "the exit may be within reach");
    return false;
  }
  return true;
}

} // namespace

void BoundReach(Solver &solver, Verdict &verdict) {
  ReachBound &b = solver.bound;
  verdict = Verdict{};
  if (solver.start.dispenserCount != 0) {
    std::snprintf(verdict.reason, sizeof verdict.reason, "cubes can dig holes in walls");
    return;
  }
  // The climbs after landings alone first: the stairs' measure takes a while,
  // and a higher climb never brings the exit out of reach where this one
  // leaves it within reach.
  if (!FloodLevel(solver, false, verdict) || !ExitOutOfReach(solver, verdict)) return;
  if (!b.stairsMeasured) MeasureMotion(solver);
  if (!b.stairsWhole) {
    std::snprintf(verdict.reason, sizeof verdict.reason, "the highest jump could not be measured");
    return;
  }
  if (!FloodLevel(solver, true, verdict) || !ExitOutOfReach(solver, verdict)) return;
  verdict.impossible = true;
  ExplainUnreachable(solver, verdict);
}

bool BoundReached(const Solver &solver, int x, int y) {
  return x >= 0 && y >= 0 && x <= GRID_SIZE + 1 && y <= GRID_SIZE + 1 && Reached(solver.bound, x, y);
}
