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

#include "grid_cells.h"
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
// What a state the plan sees no way from weighs more than its walk.
constexpr uint16_t OFF_PLAN_FRAMES = 2000;
constexpr int CELLS = DISTANCE_CELLS;
constexpr int DX[4] = {-1, 1, 0, 0};
constexpr int DY[4] = {0, 0, -1, 1};

// A cell the flood's player fits in: its own, and for a player two cells
// tall the one under it too.
bool FitsShape(const World &world, int x, int y, bool tall) {
  return tall ? Fits(world, x, y) : Open(world, x, y);
}

bool Free(const Relaxation &work, const World &world, int x, int y) {
  return FitsShape(world, x, y, work.tall);
}

void Offer(Relaxation &work, int node, uint32_t value) {
  if (value >= work.value[node]) return;
  work.value[node] = value;
  if (work.queued[node]) return;
  work.queued[node] = true;
  work.queue[work.tail] = node;
  work.tail = (work.tail + 1) % DISTANCE_QUEUE;
}

// Labels the cells a player fits in (its head alone, or two cells tall)
// joined through their four sides, one region each; returns how many.
int LabelRegions(Relaxation &work, const World &world, bool tall, uint8_t (&labels)[CELLS]) {
  std::memset(labels, 0, sizeof labels);
  int count = 0;
  int *stack = work.queue;
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      if (!FitsShape(world, x, y, tall) || labels[CellIndex(x, y)] != 0) continue;
      if (count < MAX_REGIONS) ++count;
      auto label = static_cast<uint8_t>(count);
      int top = 0;
      stack[top++] = CellIndex(x, y);
      labels[CellIndex(x, y)] = label;
      while (top > 0) {
        int node = stack[--top];
        for (int d = 0; d < 4; ++d) {
          int nx = node / GRID_SIZE + 1 + DX[d];
          int ny = node % GRID_SIZE + 1 + DY[d];
          if (!FitsShape(world, nx, ny, tall) || labels[CellIndex(nx, ny)] != 0) continue;
          labels[CellIndex(nx, ny)] = label;
          stack[top++] = CellIndex(nx, ny);
        }
      }
    }
  return count;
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
      if (Free(work, world, cx, cy) && work.toMouth[cell] != UINT32_MAX)
        Offer(work, cell, exitValue + work.toMouth[cell]);
    }
  }
}

// A way that came in through a portal can go back out through it: a player
// in front of a mouth whose shot came from region r goes in there and comes
// out in front of the other mouth, left in region r. So the nearest mouth's
// value in a region reaches the front of every mouth shot from it into
// another region (within one, the walk is the way).
void OfferWayBack(Relaxation &work, int node) {
  if (!work.tall || !work.isFront[node]) return;
  int region = work.floodRegion[node];
  uint32_t here = work.value[node];
  if (region == 0 || here >= work.bestFront[region]) return;
  work.bestFront[region] = here;
  for (int p = work.pairStart[region]; p < work.pairStart[region + 1]; ++p) {
    int front = work.mouthFront[work.pairMouth[p]];
    if (work.floodRegion[front] != region) Offer(work, front, here + ONE_PORTAL_COST);
  }
}

void RelaxCell(Relaxation &work, const World &world, int node, bool withPortals) {
  int x = node / GRID_SIZE + 1;
  int y = node % GRID_SIZE + 1;
  uint32_t here = work.value[node];
  for (int d = 0; d < 4; ++d) {
    int nx = x + DX[d];
    int ny = y + DY[d];
    if (Free(work, world, nx, ny))
      Offer(work, CellIndex(nx, ny), here + (DX[d] != 0 ? ACROSS_COST : UPDOWN_COST));
  }
  if (!withPortals) return;
  OfferToShooters(work, world, x, y);
  OfferWayBack(work, node);
}

void Relax(Relaxation &work, const World &world, bool withPortals) {
  while (work.head != work.tail) {
    int node = work.queue[work.head];
    work.head = (work.head + 1) % DISTANCE_QUEUE;
    work.queued[node] = false;
    RelaxCell(work, world, node, withPortals);
  }
}

// The regions on the line a shot into the mouth (front cell x, y, wall on
// side d) comes along, each once.
int MouthRegions(const Relaxation &work, const World &world, int x, int y, int d,
                 int (&regions)[MAX_REGIONS + 1]) {
  int count = 0;
  for (int cx = x, cy = y; InGrid(cx, cy) && !StopsShot(world, cx, cy); cx -= DX[d], cy -= DY[d]) {
    if (!Free(work, world, cx, cy)) continue;
    int region = work.floodRegion[CellIndex(cx, cy)];
    bool known = region == 0;
    for (int i = 0; i < count && !known; ++i) known = regions[i] == region;
    if (!known && count < MAX_REGIONS) regions[count++] = region;
  }
  return count;
}

// Every mouth, and per region the mouths a shot from it opens, sorted by region.
void FindMouths(Relaxation &work, const World &world) {
  std::memset(work.isFront, 0, sizeof work.isFront);
  std::memset(work.pairStart, 0, sizeof work.pairStart);
  work.mouthCount = 0;
  int regions[MAX_REGIONS + 1];
  for (int pass = 1; pass <= 2; ++pass) {
    int mouth = 0;
    for (int x = 1; x <= GRID_SIZE; ++x)
      for (int y = 1; y <= GRID_SIZE; ++y) {
        if (!Free(work, world, x, y)) continue;
        for (int d = 0; d < 4; ++d) {
          if (!TakesPortal(world, x + DX[d], y + DY[d]) || mouth >= MAX_MOUTHS) continue;
          ++mouth;
          int count = MouthRegions(work, world, x, y, d, regions);
          for (int i = 0; i < count; ++i) {
            if (pass == 1) {
              ++work.pairStart[regions[i] + 1];
            } else if (work.pairStart[regions[i]] < MAX_MOUTH_PAIRS) {
              work.pairMouth[work.pairStart[regions[i]]++] = mouth;
            }
          }
          if (pass == 2) {
            work.mouthFront[mouth] = CellIndex(x, y);
            work.isFront[CellIndex(x, y)] = true;
          }
        }
      }
    work.mouthCount = mouth;
    // After the count, each region's start; after the fill, the starts have
    // moved on to the next region's, and are put back.
    if (pass == 1) {
      for (int r = 1; r <= MAX_REGIONS + 1; ++r) work.pairStart[r] += work.pairStart[r - 1];
      for (int r = 1; r <= MAX_REGIONS + 1; ++r)
        if (work.pairStart[r] > MAX_MOUTH_PAIRS) work.pairStart[r] = MAX_MOUTH_PAIRS;
    } else {
      for (int r = MAX_REGIONS + 1; r >= 1; --r) work.pairStart[r] = work.pairStart[r - 1];
      work.pairStart[0] = 0;
    }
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
  for (int r = 0; r <= MAX_REGIONS; ++r) work.bestFront[r] = UINT32_MAX;
  std::memset(work.queued, 0, sizeof work.queued);
  work.head = 0;
  work.tail = 0;
}

// The walk from every cell to the nearest wall that takes portals, then
// the way from every exit tile back, with the portals where there is a gun.
void Spread(Relaxation &work, const World &world, bool withPortals,
            uint16_t (&out)[GRID_SIZE + 1][GRID_SIZE + 1]) {
  std::memset(&work, 0, sizeof work);
  work.regionCount = LabelRegions(work, world, false, work.region);
  StartFlood(work, world, withPortals, false);
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y)
      if (TileAt(world, x, y) == TILE_EXIT) SeedFlood(work, world, x, y);
  RunFlood(work, world);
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
uint32_t FromPortal(const uint16_t (&map)[GRID_SIZE + 1][GRID_SIZE + 1], const Portal &portal) {
  int cells[2];
  FrontCells(portal, cells);
  uint32_t best = FAR_DISTANCE;
  for (int cell : cells)
    if (cell >= 0 && map[cell / GRID_SIZE + 1][cell % GRID_SIZE + 1] < best)
      best = map[cell / GRID_SIZE + 1][cell % GRID_SIZE + 1];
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

// The flood both estimates share: first the walk from every cell to the
// nearest wall that takes portals (where there is a gun), then the values
// cleared for the seeds of a target.
void StartFlood(Relaxation &work, const World &grid, bool withPortals, bool tall) {
  work.tall = tall;
  work.withPortals = withPortals;
  if (withPortals) {
    work.floodRegionCount = LabelRegions(work, grid, tall, work.floodRegion);
    FindMouths(work, grid);
  }
  StartValues(work);
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y)
      if (withPortals && Free(work, grid, x, y) && BesidePortalWall(grid, x, y))
        Offer(work, CellIndex(x, y), 0);
  Relax(work, grid, false);
  std::memcpy(work.toMouth, work.value, sizeof work.toMouth);
  StartValues(work);
}

void ClearFlood(Relaxation &work) { StartValues(work); }

void SeedFlood(Relaxation &work, const World &grid, int x, int y) {
  if (InGrid(x, y) && Free(work, grid, x, y)) Offer(work, CellIndex(x, y), 0);
}

void RunFlood(Relaxation &work, const World &grid) { Relax(work, grid, work.withPortals); }

uint32_t FloodValue(const Relaxation &work, int x, int y) { return work.value[CellIndex(x, y)]; }

void BuildDistances(Solver &solver) {
  Spread(solver.relaxation, solver.start, solver.start.gunEnabled != 0, solver.distance);
  BuildPlan(solver);
}

// The walk above does not see doors, jumps or falls: where the plan finds a
// longer way (by the player's moves, round the doors, to the switch, with
// the cube to the plate), that one counts. Where the plan finds none (the
// way needs what it leaves out: a cube as a step, a hole dug, portals
// already placed), the walk does, behind every state the plan leads on from.
uint16_t Estimate(const Solver &solver, const World &world) {
  uint16_t walk = DistanceOf(solver, world);
  uint16_t plan = PlanDistance(solver, world);
  if (plan < FAR_DISTANCE) return plan;
  if (walk >= FAR_DISTANCE - OFF_PLAN_FRAMES) return walk;
  return static_cast<uint16_t>(walk + OFF_PLAN_FRAMES);
}

// Portals already placed count: with one placed, the way may be to walk to
// the nearest wall that takes portals, shoot the other there and come out of
// the placed one; with both, to walk into the one mouth the player's region
// reaches and come out of the other. `map` says how far it is from there.
uint32_t ThroughPlacedPortals(const Solver &solver, const World &world,
                              const uint16_t (&map)[GRID_SIZE + 1][GRID_SIZE + 1]) {
  const Entity &player = world.entities[PLAYER];
  int64_t x = RoundHalfEven(player.x);
  int64_t y = RoundHalfEven(player.y);
  if (!InGrid(x, y)) return FAR_DISTANCE;
  int cell = CellIndex(static_cast<int>(x), static_cast<int>(y));
  int region = solver.relaxation.region[cell];
  uint32_t toMouth = solver.relaxation.toMouth[cell];
  const Portal &yellow = world.portals[PORTAL_YELLOW];
  const Portal &blue = world.portals[PORTAL_BLUE];
  bool yellowPlaced = yellow.x != 0;
  bool bluePlaced = blue.x != 0;
  uint32_t best = FAR_DISTANCE;
  if (yellowPlaced && bluePlaced) {
    if (WalksTo(solver, yellow, region)) {
      uint32_t viaYellow = Across(x, y, yellow.x, yellow.y) + FromPortal(map, blue);
      if (viaYellow < best) best = viaYellow;
    }
    if (WalksTo(solver, blue, region)) {
      uint32_t viaBlue = Across(x, y, blue.x, blue.y) + FromPortal(map, yellow);
      if (viaBlue < best) best = viaBlue;
    }
  } else if ((yellowPlaced || bluePlaced) && toMouth < FAR_DISTANCE) {
    uint32_t viaOne = toMouth + ONE_PORTAL_COST + FromPortal(map, yellowPlaced ? yellow : blue);
    if (viaOne < best) best = viaOne;
  }
  return best;
}

uint16_t DistanceOf(const Solver &solver, const World &world) {
  const Entity &player = world.entities[PLAYER];
  int64_t x = RoundHalfEven(player.x);
  int64_t y = RoundHalfEven(player.y);
  if (!InGrid(x, y)) return FAR_DISTANCE;
  uint32_t best = solver.distance[x][y];
  uint32_t through = ThroughPlacedPortals(solver, world, solver.distance);
  if (through < best) best = through;
  return best >= FAR_DISTANCE ? FAR_DISTANCE : static_cast<uint16_t>(best);
}
