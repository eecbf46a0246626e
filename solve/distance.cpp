// The search's estimate of how far a state is from the exit: for every cell
// of the grid, the frames a player whose head is there needs at least to walk
// and fall to an exit tile through cells that are not walls or hazards, as
// the level was loaded (doors and cubes are left out). Where the level gives
// the gun, a player can also go through portals: stand where a shot (which
// grilles let through) meets a wall that takes portals, open the exit mouth
// there, walk to the nearest wall that takes portals for the entry mouth and
// go in, for the price of two shots. A way that needs two trips through
// portals so costs two trips, and the walks to where each mouth can be shot.
#include <cstring>

#include "solve.h"

namespace {

constexpr uint16_t ACROSS_COST = 10;     // walking covers a tenth of a cell a frame
constexpr uint16_t UPDOWN_COST = 5;      // a fall starts at a fifth of a cell a frame
constexpr uint16_t PORTAL_COST = 60;     // two shots and the walk into a mouth
constexpr uint16_t ONE_PORTAL_COST = 30; // the other shot and the walk into it
// A cell from which a straight fall ends in a hazard is worth less than one
// over a floor by this much: of two ways that are as near, the one with
// ground under it is tried first.
constexpr uint16_t OVER_HAZARD_COST = 20;
constexpr int CELLS = DISTANCE_CELLS;
constexpr int DX[4] = {-1, 1, 0, 0};
constexpr int DY[4] = {0, 0, -1, 1};

bool Open(const World &world, int x, int y) {
  uint8_t tile = TileAt(world, x, y);
  return InGrid(x, y) && tile != TILE_SOLID && tile != TILE_HAZARD;
}

bool TakesPortal(const World &world, int x, int y) {
  int16_t object = ObjectAt(world, x, y);
  return IsSolid(world, x, y) && object != OBJ_PORTAL_PROOF && object != OBJ_GRILLE;
}

bool StopsShot(const World &world, int x, int y) {
  return IsSolid(world, x, y) && ObjectAt(world, x, y) != OBJ_GRILLE;
}

int CellIndex(int x, int y) { return (x - 1) * GRID_SIZE + (y - 1); }

void Offer(Relaxation &work, int node, uint32_t value) {
  if (value >= work.value[node]) return;
  work.value[node] = value;
  if (work.queued[node]) return;
  work.queued[node] = true;
  work.queue[work.tail] = node;
  work.tail = (work.tail + 1) % DISTANCE_QUEUE;
}

// Labels the open cells joined through their four sides, one region each.
void FindRegions(Relaxation &work, const World &world) {
  int *stack = work.queue;
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      if (!Open(world, x, y) || work.region[CellIndex(x, y)] != 0) continue;
      if (work.regionCount < MAX_REGIONS) ++work.regionCount;
      auto label = static_cast<uint8_t>(work.regionCount);
      int top = 0;
      stack[top++] = CellIndex(x, y);
      work.region[CellIndex(x, y)] = label;
      while (top > 0) {
        int node = stack[--top];
        int cx = node / GRID_SIZE + 1;
        int cy = node % GRID_SIZE + 1;
        for (int d = 0; d < 4; ++d) {
          int nx = cx + DX[d];
          int ny = cy + DY[d];
          if (!Open(world, nx, ny) || work.region[CellIndex(nx, ny)] != 0) continue;
          work.region[CellIndex(nx, ny)] = label;
          stack[top++] = CellIndex(nx, ny);
        }
      }
    }
}

// A mouth's value reaches every cell a shot into its wall can be fired from:
// the line of cells behind it, through grilles and over hazards, up to the
// first cell that stops a shot. From there the way is the walk to an entry
// mouth and one trip through.
void OfferToShooters(Relaxation &work, const World &world, int x, int y) {
  uint32_t exitValue = work.value[CellIndex(x, y)] + PORTAL_COST;
  for (int d = 0; d < 4; ++d) {
    if (!TakesPortal(world, x + DX[d], y + DY[d])) continue;
    for (int cx = x, cy = y; InGrid(cx, cy) && !StopsShot(world, cx, cy); cx -= DX[d], cy -= DY[d]) {
      int cell = CellIndex(cx, cy);
      if (Open(world, cx, cy) && work.toMouth[cell] != UINT32_MAX)
        Offer(work, cell, exitValue + work.toMouth[cell]);
    }
  }
}

void RelaxCell(Relaxation &work, const World &world, int node, bool withPortals) {
  int x = node / GRID_SIZE + 1;
  int y = node % GRID_SIZE + 1;
  uint32_t here = work.value[node];
  for (int d = 0; d < 4; ++d) {
    int nx = x + DX[d];
    int ny = y + DY[d];
    if (Open(world, nx, ny)) Offer(work, CellIndex(nx, ny), here + (DX[d] != 0 ? ACROSS_COST : UPDOWN_COST));
  }
  if (withPortals) OfferToShooters(work, world, x, y);
}

void Relax(Relaxation &work, const World &world, bool withPortals) {
  while (work.head != work.tail) {
    int node = work.queue[work.head];
    work.head = (work.head + 1) % DISTANCE_QUEUE;
    work.queued[node] = false;
    RelaxCell(work, world, node, withPortals);
  }
}

bool BesidePortalWall(const World &world, int x, int y) {
  for (int d = 0; d < 4; ++d)
    if (TakesPortal(world, x + DX[d], y + DY[d])) return true;
  return false;
}

bool FallsIntoHazard(const World &world, int x, int y) {
  int below = y;
  while (Open(world, x, below) && TileAt(world, x, below) != TILE_EXIT) ++below;
  return InGrid(x, below) && TileAt(world, x, below) == TILE_HAZARD;
}

void StartValues(Relaxation &work) {
  for (int node = 0; node < CELLS; ++node) work.value[node] = UINT32_MAX;
  work.head = 0;
  work.tail = 0;
}

// First the walk from every cell to the nearest wall that takes portals,
// then the way from every exit tile back, with the portals where there is a gun.
void Spread(Relaxation &work, const World &world, bool withPortals,
            uint16_t (&out)[GRID_SIZE + 1][GRID_SIZE + 1]) {
  std::memset(&work, 0, sizeof work);
  FindRegions(work, world);
  StartValues(work);
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y)
      if (withPortals && Open(world, x, y) && BesidePortalWall(world, x, y)) Offer(work, CellIndex(x, y), 0);
  Relax(work, world, false);
  std::memcpy(work.toMouth, work.value, sizeof work.toMouth);
  StartValues(work);
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y)
      if (TileAt(world, x, y) == TILE_EXIT) Offer(work, CellIndex(x, y), 0);
  Relax(work, world, withPortals);
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      uint32_t value = work.value[CellIndex(x, y)];
      if (value < FAR_DISTANCE && FallsIntoHazard(world, x, y)) value += OVER_HAZARD_COST;
      out[x][y] = value >= FAR_DISTANCE ? FAR_DISTANCE : static_cast<uint16_t>(value);
    }
}

uint32_t Across(int64_t fromX, int64_t fromY, int toX, int toY) {
  int64_t dx = fromX > toX ? fromX - toX : toX - fromX;
  int64_t dy = fromY > toY ? fromY - toY : toY - fromY;
  return static_cast<uint32_t>(dx * ACROSS_COST + dy * UPDOWN_COST);
}

// The two cells in front of a portal's mouth, where a body comes out of it:
// -1 for one off the grid or a portal not placed.
void FrontCells(const Portal &portal, int (&cells)[2]) {
  for (int i = 0; i < 2; ++i) {
    int x = 0;
    int y = 0;
    cells[i] = PortalFrontCell(portal, i + 1, x, y) && InGrid(x, y) ? CellIndex(x, y) : -1;
  }
}

// The distance from in front of a portal, where a body that went in at the
// other one comes out.
uint32_t FromPortal(const Solver &solver, const Portal &portal) {
  int cells[2];
  FrontCells(portal, cells);
  uint32_t best = FAR_DISTANCE;
  for (int cell : cells)
    if (cell >= 0 && solver.distance[cell / GRID_SIZE + 1][cell % GRID_SIZE + 1] < best)
      best = solver.distance[cell / GRID_SIZE + 1][cell % GRID_SIZE + 1];
  return best;
}

// True when a cell in front of the portal is in the region.
bool WalksTo(const Solver &solver, const Portal &portal, int region) {
  if (region == 0) return false;
  int cells[2];
  FrontCells(portal, cells);
  for (int cell : cells)
    if (cell >= 0 && solver.relaxation.region[cell] == region) return true;
  return false;
}

} // namespace

void BuildDistances(Solver &solver) {
  Spread(solver.relaxation, solver.start, solver.start.gunEnabled != 0, solver.distance);
  BuildPlan(solver);
}

// The walk above does not see doors: where the plan finds a longer way round
// them (to the switch, with the cube to the plate), that one counts. Where
// it finds none (the way needs portals, which it leaves out), the walk does.
uint16_t Estimate(const Solver &solver, const World &world) {
  uint16_t walk = DistanceOf(solver, world);
  uint16_t plan = PlanDistance(solver, world);
  return plan < FAR_DISTANCE && plan > walk ? plan : walk;
}

// Portals already placed count: with one placed, the way may be to walk to
// the nearest wall that takes portals, shoot the other there and come out of
// the placed one; with both, to walk into
// the one mouth the player's region reaches and come out of the other.
uint16_t DistanceOf(const Solver &solver, const World &world) {
  const Entity &player = world.entities[PLAYER];
  int64_t x = RoundHalfEven(player.x);
  int64_t y = RoundHalfEven(player.y);
  if (!InGrid(x, y)) return FAR_DISTANCE;
  uint32_t best = solver.distance[x][y];
  int cell = CellIndex(static_cast<int>(x), static_cast<int>(y));
  int region = solver.relaxation.region[cell];
  uint32_t toMouth = solver.relaxation.toMouth[cell];
  const Portal &yellow = world.portals[PORTAL_YELLOW];
  const Portal &blue = world.portals[PORTAL_BLUE];
  bool yellowPlaced = yellow.x != 0;
  bool bluePlaced = blue.x != 0;
  if (yellowPlaced && bluePlaced) {
    if (WalksTo(solver, yellow, region)) {
      uint32_t viaYellow = Across(x, y, yellow.x, yellow.y) + FromPortal(solver, blue);
      if (viaYellow < best) best = viaYellow;
    }
    if (WalksTo(solver, blue, region)) {
      uint32_t viaBlue = Across(x, y, blue.x, blue.y) + FromPortal(solver, yellow);
      if (viaBlue < best) best = viaBlue;
    }
  } else if ((yellowPlaced || bluePlaced) && toMouth < FAR_DISTANCE) {
    uint32_t viaOne = toMouth + ONE_PORTAL_COST + FromPortal(solver, yellowPlaced ? yellow : blue);
    if (viaOne < best) best = viaOne;
  }
  return best >= FAR_DISTANCE ? FAR_DISTANCE : static_cast<uint16_t>(best);
}
