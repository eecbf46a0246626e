// The distance to the exit where doors stand in the way: a plan of
// subgoals. For each state of the buttons that move doors (up to
// MAX_PLAN_BUTTONS), the walk from every head cell to the exit, to each
// button's cells and to each dispenser's cube, with the door leaves where
// those states put them and the player two cells tall. A state whose exit is
// shut off is as far as the way to the button that would open it (for a
// plate, by way of a cube), and from there to the exit, one button deep
// again if the exit needs two. Where the level gives the gun, the walks go
// through portals as the distance's do, and a room entered through a portal
// can be left through it again.
#include <cstdio>
#include <cstring>

#include "grid_cells.h"
#include "solve.h"

namespace {

constexpr uint32_t SUBGOAL_COST = 20;    // a press of the use key and the turn
constexpr uint32_t FALL_ROW_COST = 4;    // frames a falling cube takes a row, about
constexpr uint16_t FALL_FILL_FRAMES = 3; // frames a falling player takes a row, about
void SetTileDirect(World &grid, int x, int y, uint8_t tile) {
  if (InGrid(x, y)) grid.TileMap[x][y] = tile;
}

// The level with each door's leaf where the buttons of `config` put it.
void LayDoors(Plan &plan, const World &level, int config) {
  std::memcpy(plan.grid.TileMap, level.TileMap, sizeof plan.grid.TileMap);
  for (int d = 1; d <= level.doorCount; ++d) {
    const Door &door = level.doors[d];
    bool on = false;
    for (int i = 1; i <= plan.buttonCount; ++i)
      if (plan.button[i] == door.button) on = (config >> (i - 1) & 1) != 0;
    SetTileDirect(plan.grid, door.closedX, door.closedY, on ? TILE_EMPTY : TILE_SOLID);
    SetTileDirect(plan.grid, door.openX, door.openY, on ? TILE_SOLID : TILE_EMPTY);
  }
}

void KeepMap(const Relaxation &work, uint16_t (&out)[GRID_SIZE + 1][GRID_SIZE + 1]) {
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      uint32_t value = FloodValue(work, x, y);
      out[x][y] = value >= FAR_DISTANCE ? FAR_DISTANCE : static_cast<uint16_t>(value);
    }
}

void Mark(const Plan &plan, bool (&marked)[DISTANCE_CELLS], int x, int y) {
  if (InGrid(x, y) && Fits(plan.grid, x, y)) marked[CellIndex(x, y)] = true;
}

// The head cells from which the target is reached: the exit's cells; a
// switch's own cell; beside a plate (a cube put down there lands on it) or on
// it; beside a cube where it comes to rest under its dispenser.
void MarkTarget(const Plan &plan, const World &level, int target, bool (&marked)[DISTANCE_CELLS]) {
  std::memset(marked, 0, sizeof marked);
  if (target == PLAN_EXIT) {
    for (int x = 1; x <= GRID_SIZE; ++x)
      for (int y = 1; y <= GRID_SIZE; ++y)
        if (TileAt(level, x, y) == TILE_EXIT) Mark(plan, marked, x, y);
    return;
  }
  if (target <= plan.buttonCount) {
    const GameButton &button = level.buttons[plan.button[target]];
    if (button.kind != BUTTON_KIND_PLATE) {
      Mark(plan, marked, button.x, button.y);
      return;
    }
    for (int side = -1; side <= 1; ++side) Mark(plan, marked, button.x + side, button.y - 1);
    return;
  }
  int k = target - plan.buttonCount;
  for (int side = -1; side <= 1; side += 2) {
    Mark(plan, marked, plan.cubeX[k] + side, plan.cubeY[k] - 1);
    Mark(plan, marked, plan.cubeX[k] + side, plan.cubeY[k]);
  }
}

// Where no move passes a cell, a player there falls: it is as far as the
// cell under it and the fall. A place from which no move leads to the target
// stays out of reach (the plan then has no way, and the search goes by the
// walk behind every state the plan does see a way from); any other cell
// where no move leads takes the flood's walk (through portals too), so that
// a state the moves do not know of still points somewhere.
void FillFromWalk(const Plan &plan, const Moves &moves, uint16_t (&out)[GRID_SIZE + 1][GRID_SIZE + 1]) {
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = GRID_SIZE - 1; y >= 1; --y)
      if (out[x][y] == FAR_DISTANCE && out[x][y + 1] < FAR_DISTANCE - FALL_FILL_FRAMES &&
          Fits(plan.grid, x, y))
        out[x][y] = static_cast<uint16_t>(out[x][y + 1] + FALL_FILL_FRAMES);
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y)
      if (out[x][y] == FAR_DISTANCE && moves.cellPlace[CellIndex(x, y)] == 0) out[x][y] = plan.walk[x][y];
}

// The walk of a flood where the moves cannot be followed.
void FloodToMarked(Solver &solver, const bool (&marked)[DISTANCE_CELLS],
                   uint16_t (&out)[GRID_SIZE + 1][GRID_SIZE + 1]) {
  Relaxation &work = solver.plan.flood;
  const World &grid = solver.plan.grid;
  ClearFlood(work);
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y)
      if (marked[CellIndex(x, y)]) SeedFlood(work, grid, x, y);
  RunFlood(work, grid);
  KeepMap(work, out);
}

// Where a cube from the dispenser comes to rest: the first cell above solid
// ground below it.
void FindCubeRest(Plan &plan, const World &level, int k) {
  const GameDispenser &dispenser = level.dispensers[k];
  int y = dispenser.y + 1;
  while (y < GRID_SIZE && !IsSolid(level, dispenser.x, y + 1)) ++y;
  plan.cubeX[k] = dispenser.x;
  plan.cubeY[k] = y;
}

// A plate counts as pressed only under a cube: the player standing on it
// holds its door open only while it stays, so that is no step of the plan.
bool CubeOn(const World &world, const GameButton &plate) {
  for (int k = 1; k <= world.dispenserCount; ++k) {
    const Entity &cube = world.entities[k + 1];
    if (RoundHalfEven(cube.x) == plate.x && RoundHalfEven(cube.y) == plate.y) return true;
  }
  return false;
}

int ConfigOf(const Plan &plan, const World &world) {
  int config = 0;
  for (int i = 1; i <= plan.buttonCount; ++i) {
    const GameButton &button = world.buttons[plan.button[i]];
    bool on = button.kind == BUTTON_KIND_PLATE ? CubeOn(world, button) : button.state != 0;
    if (on) config |= 1 << (i - 1);
  }
  return config;
}

// The head cell the player stands in when the button is pressed: on a
// switch; on a plate, or beside it on either side where the plate lies in a
// slot that a cube is set down into.
void TargetCell(const Plan &plan, const World &level, int i, int &x, int &y) {
  const GameButton &button = level.buttons[plan.button[i]];
  x = button.x;
  y = button.kind == BUTTON_KIND_PLATE ? button.y - 1 : button.y;
  if (button.kind != BUTTON_KIND_PLATE) return;
  for (int side : {0, 1, -1})
    if (Fits(plan.grid, button.x + side, y)) {
      x = button.x + side;
      return;
    }
}

uint32_t Map(const Plan &plan, int config, int target, int x, int y) {
  if (!InGrid(x, y)) return FAR_DISTANCE;
  return plan.map[config][target][x][y];
}

// The frames until the cube has fallen to where it comes to rest: the way
// to it is no shorter, so that waiting there for it is a way nearer.
uint32_t CubeFalling(const Plan &plan, const World &world, int k) {
  const Entity &cube = world.entities[k + 1];
  if (cube.x == 0.0 || cube.y >= plan.cubeY[k]) return 0;
  return static_cast<uint32_t>((plan.cubeY[k] - cube.y) * FALL_ROW_COST);
}

// The way from (x, y) to pressing button i in `config`: for a plate with no
// cube in hand, by way of the nearest dispenser's cube.
// From the player's own cell (`here` set) the portals it has placed count too.
uint32_t MapFrom(const Solver *here, const World &world, int config, int target, int x, int y) {
  const Plan &plan = here->plan;
  uint32_t value = Map(plan, config, target, x, y);
  uint32_t through = ThroughPlacedPortals(*here, world, plan.map[config][target]);
  return through < value ? through : value;
}

uint32_t MapAt(const Plan &plan, const Solver *here, const World &world, int config, int target, int x,
               int y) {
  return here != nullptr ? MapFrom(here, world, config, target, x, y) : Map(plan, config, target, x, y);
}

uint32_t ToButton(const Plan &plan, const Solver *here, const World &world, int config, int i, int x, int y,
                  bool carrying) {
  const World &level = plan.grid;
  const GameButton &button = level.buttons[plan.button[i]];
  if (button.kind != BUTTON_KIND_PLATE || carrying || plan.cubeCount == 0)
    return MapAt(plan, here, world, config, i, x, y);
  uint32_t best = FAR_DISTANCE;
  for (int k = 1; k <= plan.cubeCount; ++k) {
    uint32_t toCube = MapAt(plan, here, world, config, plan.buttonCount + k, x, y);
    uint32_t falling = CubeFalling(plan, world, k);
    if (falling > toCube) toCube = falling;
    uint32_t onward = Map(plan, config, i, plan.cubeX[k] - 1, plan.cubeY[k] - 1);
    uint32_t other = Map(plan, config, i, plan.cubeX[k] + 1, plan.cubeY[k] - 1);
    if (other < onward) onward = other;
    if (toCube + onward + SUBGOAL_COST < best) best = toCube + onward + SUBGOAL_COST;
  }
  return best;
}

// The best button to press next from (x, y), and the way on from it to the
// exit, `depth` buttons deep.
uint32_t ViaButtons(const Plan &plan, const Solver *here, const World &world, int config, int x, int y,
                    bool carrying, int depth) {
  const World &level = plan.grid;
  uint32_t direct = MapAt(plan, here, world, config, PLAN_EXIT, x, y);
  if (direct < FAR_DISTANCE || depth == 0) return direct;
  uint32_t best = FAR_DISTANCE;
  for (int i = 1; i <= plan.buttonCount; ++i) {
    bool plate = level.buttons[plan.button[i]].kind == BUTTON_KIND_PLATE;
    if (plate && (config >> (i - 1) & 1) != 0) continue;
    uint32_t leg = ToButton(plan, here, world, config, i, x, y, carrying);
    if (leg >= FAR_DISTANCE) continue;
    int tx = 0;
    int ty = 0;
    TargetCell(plan, level, i, tx, ty);
    uint32_t rest = ViaButtons(plan, nullptr, world, config ^ (1 << (i - 1)), tx, ty, false, depth - 1);
    if (rest >= FAR_DISTANCE) continue;
    if (leg + rest + SUBGOAL_COST < best) best = leg + rest + SUBGOAL_COST;
  }
  return best;
}

} // namespace

void BuildPlan(Solver &solver) {
  Plan &plan = solver.plan;
  const World &level = solver.start;
  plan.buttonCount = 0;
  for (int d = 1; d <= level.doorCount; ++d) {
    int button = level.doors[d].button;
    bool known = button < 1 || button > level.buttonCount;
    for (int i = 1; i <= plan.buttonCount && !known; ++i) known = plan.button[i] == button;
    if (!known && plan.buttonCount < MAX_PLAN_BUTTONS) plan.button[++plan.buttonCount] = button;
  }
  plan.cubeCount = level.dispenserCount < MAX_PLAN_CUBES ? level.dispenserCount : MAX_PLAN_CUBES;
  for (int k = 1; k <= plan.cubeCount; ++k) FindCubeRest(plan, level, k);
  std::memcpy(static_cast<void *>(&plan.grid), &level, sizeof plan.grid);
  // Without doors the plan is the way to the exit alone, by the moves.
  int targets = plan.buttonCount == 0 ? 1 : 1 + plan.buttonCount + plan.cubeCount;
  Moves &moves = solver.moves;
  for (int config = 0; config < (1 << plan.buttonCount); ++config) {
    LayDoors(plan, level, config);
    bool byMoves = BuildMoves(moves, plan.grid);
    StartFlood(plan.flood, plan.grid, level.gunEnabled != 0, true);
    for (int target = 0; target < targets; ++target) {
      MarkTarget(plan, level, target, moves.marked);
      FloodToMarked(solver, moves.marked, plan.walk);
      if (byMoves) {
        MovesMap(moves, plan.grid, plan.flood, plan.map[config][target]);
        FillFromWalk(plan, moves, plan.map[config][target]);
      } else {
        std::memcpy(plan.map[config][target], plan.walk, sizeof plan.walk);
      }
    }
  }
  plan.built = true;
}

uint16_t PlanDistance(const Solver &solver, const World &world) {
  const Plan &plan = solver.plan;
  if (!plan.built) return FAR_DISTANCE;
  const Entity &player = world.entities[PLAYER];
  int64_t x = RoundHalfEven(player.x);
  int64_t y = RoundHalfEven(player.y);
  if (!InGrid(x, y)) return FAR_DISTANCE;
  uint32_t best = ViaButtons(plan, &solver, world, ConfigOf(plan, world), static_cast<int>(x),
                             static_cast<int>(y), world.hand == HAND_CUBE, MAX_PLAN_DEPTH);
  return best >= FAR_DISTANCE ? FAR_DISTANCE : static_cast<uint16_t>(best);
}

bool ExplainPlan(Solver &solver, const World &world, char *text, int capacity) {
  Plan &plan = solver.plan;
  if (!plan.built || PlanDistance(solver, world) < FAR_DISTANCE) return false;
  const Entity &player = world.entities[PLAYER];
  int x = static_cast<int>(RoundHalfEven(player.x));
  int y = static_cast<int>(RoundHalfEven(player.y));
  LayDoors(plan, solver.start, ConfigOf(plan, world));
  int highest = BuildMoves(solver.moves, plan.grid) ? HighestRowReached(solver.moves, x, y) : 0;
  int exitRow = 0;
  for (int cx = 1; cx <= GRID_SIZE; ++cx)
    for (int cy = 1; cy <= GRID_SIZE; ++cy)
      if (TileAt(solver.start, cx, cy) == TILE_EXIT && (exitRow == 0 || cy < exitRow)) exitRow = cy;
  if (highest != 0 && exitRow != 0 && exitRow < highest)
    std::snprintf(
        text, capacity,
        "Walking, jumping and falling from there, the head reaches row %d at the highest; the exit is "
        "at row %d.",
        highest, exitRow);
  else
    std::snprintf(
        text, capacity,
        "No walk, jump or fall of the player's leads from there to the exit with the doors as they "
        "stand; a way would need a cube as a step, a hole dug or portals the plan does not follow.");
  return true;
}
