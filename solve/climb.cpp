// The limits of the player's motion, measured once with the game's own frame
// step on small test grids, for the bound on where the player can be: how
// many rows the head can rise above the last row from which a jump could
// start, and how deep a landing sinks into a floor.
//
// The climb is measured over every key sequence the game allows, one key a
// frame, each state of the player (its position, pushes, speeds, walk and
// the row a jump could last start from) kept once, so that two jump keys in
// consecutive frames, a walk into a wall in the middle of a jump (which can
// put the feet into the wall's top), a landing that sinks into the floor and
// every timing of these against each other are all tried:
// - on a floor as wide as the grid, standing and after every drop the level
//   can make: there the column does not matter, so the jump key alone is
//   pressed or not;
// - on stairs of one to four rows a step and one or two cells wide, with
//   every key that moves the player.
#include <cstddef>
#include <cstring>

#include "solve.h"

namespace {

// The test grids: a floor far from every edge.
constexpr int TEST_COLUMN = 20;
constexpr int STAIR_COLUMN = 20;
constexpr int STAIR_ROW = 90;    // the top of the first step: every head row of the measure is from 64 to 127
constexpr int STAIR_DRAWN = 3;   // steps drawn on either side of the first
constexpr int STAIR_HEIGHTS = 4; // rows a step: from four rows on, a step is a wall a jump cannot top
constexpr int STAIR_WIDTHS = 2;
constexpr uint32_t CLIMB_FRAMES = 32; // frames after standing in which the keys are tried
// The drops land on a floor at this row, thick enough to stop any of them,
// and start as high above it as they fall (above the grid, if need be: the
// game moves a body there as anywhere).
constexpr int DROP_LANDING_ROW = 80;
constexpr int MAX_DROP_ROWS = 200;
constexpr int SETTLE_FRAMES = 1200; // frames for the longest drop to land and settle
constexpr uint8_t WALKING_LEFT = 1;
constexpr uint8_t WALKING_RIGHT = 2;
constexpr uint8_t JUMP_ONLY_KEYS[] = {0, 'w'};
constexpr uint8_t MOVING_KEYS[] = {0, 'w', 'a', 'd', 's'};
constexpr size_t CLIMB_KEY_BYTES = offsetof(ClimbState, depth); // what tells two states apart

void ClearProbe(World &probe) {
  std::memset(probe.TileMap, 0, sizeof probe.TileMap);
  std::memset(probe.ObjectMap, 0, sizeof probe.ObjectMap);
  std::memset(probe.entities, 0, sizeof probe.entities);
  probe.doorCount = 0;
  probe.dispenserCount = 0;
  probe.buttonCount = 0;
  std::memset(probe.portals, 0, sizeof probe.portals);
  probe.walkLeft = false;
  probe.walkRight = false;
  probe.hand = HAND_EMPTY;
}

void SolidRows(World &probe, int fromRow, int toRow, int fromColumn, int toColumn) {
  for (int x = fromColumn; x <= toColumn; ++x)
    for (int y = fromRow; y <= toRow; ++y) probe.TileMap[x][y] = TILE_SOLID;
}

void PlacePlayer(World &probe, double x, double y) {
  Entity &player = probe.entities[PLAYER];
  player.x = x;
  player.y = y;
  player.cellX = static_cast<uint8_t>(RoundHalfEven(x));
  player.cellY = static_cast<uint8_t>(RoundHalfEven(y));
}

// A jump could start in this frame: the cell under the feet is solid and the
// one over the head is not (the push down that also stops a jump is left out).
bool CouldLaunch(const World &probe) {
  const Entity &player = probe.entities[PLAYER];
  return IsSolid(probe, player.cellX, player.cellY + 2) && !IsSolid(probe, player.cellX, player.cellY - 1);
}

// The player's position, cells and motion, from the body to a kept state or
// back: both name them alike.
template <typename From, typename To> void CopyMotion(const From &from, To &to) {
  to.x = from.x;
  to.y = from.y;
  for (int j = DIR_LEFT; j <= DIR_DOWN; ++j) {
    to.push[j] = from.push[j];
    to.velocity[j] = from.velocity[j];
  }
  to.cellX = from.cellX;
  to.cellY = from.cellY;
}

void Capture(const World &probe, uint8_t launchRow, uint32_t depth, ClimbState &state) {
  std::memset(static_cast<void *>(&state), 0, sizeof state); // the padding too: states are compared as bytes
  CopyMotion(probe.entities[PLAYER], state);
  state.launchRow = launchRow;
  state.walk =
      static_cast<uint8_t>((probe.walkLeft ? WALKING_LEFT : 0) | (probe.walkRight ? WALKING_RIGHT : 0));
  state.depth = depth;
}

void Restore(World &probe, const ClimbState &state) {
  CopyMotion(state, probe.entities[PLAYER]);
  probe.walkLeft = (state.walk & WALKING_LEFT) != 0;
  probe.walkRight = (state.walk & WALKING_RIGHT) != 0;
}

uint64_t ClimbHash(const ClimbState &state) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(&state);
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < CLIMB_KEY_BYTES; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// Keeps the state once; false when there is no room left.
bool KeepClimb(ClimbSearch &c, const ClimbState &state) {
  for (uint64_t slot = ClimbHash(state) & (CLIMB_SEEN_SLOTS - 1);;
       slot = (slot + 1) & (CLIMB_SEEN_SLOTS - 1)) {
    int32_t at = c.seen[slot];
    if (at == 0) {
      if (c.count >= MAX_CLIMB_STATES) {
        c.overflow = true;
        return false;
      }
      c.states[++c.count] = state;
      c.seen[slot] = c.count;
      return true;
    }
    if (std::memcmp(&c.states[at], &state, CLIMB_KEY_BYTES) == 0) return true;
  }
}

// Stairs that go on without end: each step `width` cells wide and `height`
// rows above the one before, the grid drawn around STAIR_COLUMN, where the
// player starts on a step's left end.
void BuildStairs(World &probe, int height, int width) {
  ClearProbe(probe);
  for (int x = STAIR_COLUMN - STAIR_DRAWN; x <= STAIR_COLUMN + width + STAIR_DRAWN; ++x) {
    int steps = (x - STAIR_COLUMN + width * STAIR_DRAWN) / width - STAIR_DRAWN;
    SolidRows(probe, STAIR_ROW - steps * height, GRID_SIZE, x, x);
  }
  PlacePlayer(probe, STAIR_COLUMN, STAIR_ROW - 2);
}

// A state on the stairs moved back by whole steps into the cells around
// STAIR_COLUMN, where it meets the same cells: every step is alike. The
// window lies within one power of two of each position, so the move is
// exact.
void BackOntoFirstStep(ClimbState &state, int height, int width) {
  while (state.cellX >= STAIR_COLUMN + width) {
    state.x -= width;
    state.cellX = static_cast<uint8_t>(state.cellX - width);
    state.y += height;
    state.cellY = static_cast<uint8_t>(state.cellY + height);
    state.launchRow = static_cast<uint8_t>(state.launchRow + height);
  }
  while (state.cellX < STAIR_COLUMN) {
    state.x += width;
    state.cellX = static_cast<uint8_t>(state.cellX + width);
    state.y -= height;
    state.cellY = static_cast<uint8_t>(state.cellY - height);
    state.launchRow = static_cast<uint8_t>(state.launchRow - height);
  }
}

// Every sequence of the keys, one a frame, from the player as placed: the
// most rows the head rose above the row a jump could last start from.
int Explore(ClimbSearch &c, World &probe, const uint8_t *keys, int keyCount, int stairHeight, int stairWidth,
            double &fastest) {
  c.count = 0;
  std::memset(c.seen, 0, sizeof c.seen);
  ClimbState start;
  Capture(probe, probe.entities[PLAYER].cellY, 0, start);
  KeepClimb(c, start);
  int best = 0;
  for (int i = 1; i <= c.count; ++i) {
    const ClimbState from = c.states[i];
    if (from.depth >= CLIMB_FRAMES) continue;
    for (int k = 0; k < keyCount; ++k) {
      Restore(probe, from);
      PressAction(probe, Action{keys[k], 0, 0, 0});
      StepFrame(probe);
      ++c.stepped;
      const Entity &player = probe.entities[PLAYER];
      if (player.velocity[DIR_UP] > fastest) fastest = player.velocity[DIR_UP];
      uint8_t launchRow = CouldLaunch(probe) ? player.cellY : from.launchRow;
      int rise = launchRow - player.cellY;
      if (rise > best) best = rise;
      ClimbState next;
      Capture(probe, launchRow, from.depth + 1, next);
      if (stairWidth != 0) BackOntoFirstStep(next, stairHeight, stairWidth);
      if (!KeepClimb(c, next)) return best;
    }
  }
  return best;
}

// A drop of `rows` onto a floor as wide as the grid.
void PlaceDrop(World &probe, int rows) {
  ClearProbe(probe);
  SolidRows(probe, DROP_LANDING_ROW + 2, GRID_SIZE, 1, GRID_SIZE);
  PlacePlayer(probe, TEST_COLUMN, DROP_LANDING_ROW - rows);
}

// The drop played without keys until the player lands (in the air no key
// but the walk does anything, and the column does not matter on this floor).
void DropOntoFloor(World &probe, int rows) {
  PlaceDrop(probe, rows);
  for (int frame = 0; frame < SETTLE_FRAMES && rows > 0; ++frame) {
    StepFrame(probe);
    if (probe.entities[PLAYER].push[DIR_DOWN] == 0.0) return;
  }
}

} // namespace

bool MeasureStairClimb(Solver &solver, int &rows, double &fastestRise) {
  ClimbSearch &c = solver.bound.climb;
  c.overflow = false;
  for (int height = 1; height <= STAIR_HEIGHTS && !c.overflow; ++height)
    for (int width = 1; width <= STAIR_WIDTHS && !c.overflow; ++width) {
      BuildStairs(solver.probe, height, width);
      int rise = Explore(c, solver.probe, MOVING_KEYS, sizeof MOVING_KEYS, height, width, fastestRise);
      if (rise > rows) rows = rise;
    }
  return !c.overflow;
}

bool MeasureLandingClimb(Solver &solver, int fromDrop, int toDrop, int &rows, double &fastestRise) {
  ClimbSearch &c = solver.bound.climb;
  c.overflow = toDrop > MAX_DROP_ROWS;
  for (int drop = fromDrop; drop <= toDrop && !c.overflow; ++drop) {
    DropOntoFloor(solver.probe, drop);
    int rise = Explore(c, solver.probe, JUMP_ONLY_KEYS, sizeof JUMP_ONLY_KEYS, 0, 0, fastestRise);
    if (rise > rows) rows = rise;
  }
  return !c.overflow;
}

// A drop of `rows` onto a floor thick enough to stop it: how many rows the
// head goes below the row it lands on, and the falling speed at the landing.
int MeasureSink(Solver &solver, int rows, double &speed) {
  World &probe = solver.probe;
  PlaceDrop(probe, rows);
  int deepest = DROP_LANDING_ROW;
  speed = 0;
  for (int frame = 0; frame < SETTLE_FRAMES; ++frame) {
    if (probe.entities[PLAYER].velocity[DIR_DOWN] > speed) speed = probe.entities[PLAYER].velocity[DIR_DOWN];
    StepFrame(probe);
    int64_t row = RoundHalfEven(probe.entities[PLAYER].y);
    if (row > deepest) deepest = row > GRID_SIZE ? GRID_SIZE : static_cast<int>(row);
  }
  return deepest - DROP_LANDING_ROW;
}
