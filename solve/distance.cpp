// The search's estimate of how far a state is from the exit: for every cell
// of the grid, the frames a player whose head is there needs at least to walk
// and fall to an exit tile through cells that are not walls or hazards, as
// the level was loaded (doors and cubes are left out). Where the level gives
// the gun, any free cell beside a wall that takes portals leads to any other
// such cell for the price of two shots.
#include <cstring>

#include "solve.h"

namespace {

constexpr uint16_t ACROSS_COST = 10;     // walking covers a tenth of a cell a frame
constexpr uint16_t UPDOWN_COST = 5;      // a fall starts at a fifth of a cell a frame
constexpr uint16_t PORTAL_COST = 60;     // two shots and the walk into a mouth
constexpr uint16_t ONE_PORTAL_COST = 30; // the other shot and the walk into it
constexpr int CELLS = DISTANCE_CELLS;
constexpr int HUB = CELLS; // the node every portal cell leads to

bool Open(const World &world, int x, int y) {
  uint8_t tile = TileAt(world, x, y);
  return InGrid(x, y) && tile != TILE_SOLID && tile != TILE_HAZARD;
}

bool TakesPortal(const World &world, int x, int y) {
  int16_t object = ObjectAt(world, x, y);
  return IsSolid(world, x, y) && object != OBJ_PORTAL_PROOF && object != OBJ_GRILLE;
}

int CellIndex(int x, int y) { return (x - 1) * GRID_SIZE + (y - 1); }

void Offer(Relaxation &work, int node, uint32_t value) {
  if (value >= work.value[node]) return;
  work.value[node] = value;
  if (work.queued[node]) return;
  work.queued[node] = true;
  work.queue[work.tail] = node;
  work.tail = (work.tail + 1) % (CELLS + 2);
}

void RelaxCell(Relaxation &work, const World &world, int node) {
  int x = node / GRID_SIZE + 1;
  int y = node % GRID_SIZE + 1;
  uint32_t here = work.value[node];
  const int dx[4] = {-1, 1, 0, 0};
  const int dy[4] = {0, 0, -1, 1};
  for (int d = 0; d < 4; ++d) {
    int nx = x + dx[d];
    int ny = y + dy[d];
    if (Open(world, nx, ny)) Offer(work, CellIndex(nx, ny), here + (dx[d] != 0 ? ACROSS_COST : UPDOWN_COST));
  }
  if (work.portalCell[node]) Offer(work, HUB, here);
}

void RelaxHub(Relaxation &work) {
  for (int node = 0; node < CELLS; ++node)
    if (work.portalCell[node]) Offer(work, node, work.value[HUB] + PORTAL_COST);
}

// Relaxes from every exit tile, with or without the portal hub, into `out`.
void Spread(Relaxation &work, const World &world, bool withPortals,
            uint16_t (&out)[GRID_SIZE + 1][GRID_SIZE + 1]) {
  std::memset(&work, 0, sizeof work);
  for (int node = 0; node <= HUB; ++node) work.value[node] = UINT32_MAX;
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      bool besideWall = TakesPortal(world, x - 1, y) || TakesPortal(world, x + 1, y) ||
                        TakesPortal(world, x, y - 1) || TakesPortal(world, x, y + 1);
      work.portalCell[CellIndex(x, y)] = withPortals && Open(world, x, y) && besideWall;
    }
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y)
      if (TileAt(world, x, y) == TILE_EXIT) Offer(work, CellIndex(x, y), 0);
  while (work.head != work.tail) {
    int node = work.queue[work.head];
    work.head = (work.head + 1) % (CELLS + 2);
    work.queued[node] = false;
    if (node == HUB)
      RelaxHub(work);
    else
      RelaxCell(work, world, node);
  }
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      uint32_t value = work.value[CellIndex(x, y)];
      out[x][y] = value >= FAR_DISTANCE ? FAR_DISTANCE : static_cast<uint16_t>(value);
    }
}

uint32_t Across(int64_t fromX, int64_t fromY, int toX, int toY) {
  int64_t dx = fromX > toX ? fromX - toX : toX - fromX;
  int64_t dy = fromY > toY ? fromY - toY : toY - fromY;
  return static_cast<uint32_t>(dx * ACROSS_COST + dy * UPDOWN_COST);
}

// The walking distance from the free cells around a portal's anchor.
uint32_t FromPortal(const Solver &solver, const Portal &portal) {
  uint32_t best = FAR_DISTANCE;
  const int dx[5] = {0, -1, 1, 0, 0};
  const int dy[5] = {0, 0, 0, -1, 1};
  for (int d = 0; d < 5; ++d) {
    int x = portal.x + dx[d];
    int y = portal.y + dy[d];
    if (InGrid(x, y) && solver.walking[x][y] < best) best = solver.walking[x][y];
  }
  return best;
}

} // namespace

void BuildDistances(Solver &solver) {
  Spread(solver.relaxation, solver.start, false, solver.walking);
  Spread(solver.relaxation, solver.start, solver.start.gunEnabled != 0, solver.distance);
}

// Portals already placed count: one near the exit saves all but the other
// shot, and with both placed the way is to the one mouth and out of the other.
uint16_t DistanceOf(const Solver &solver, const World &world) {
  const Entity &player = world.entities[PLAYER];
  int64_t x = RoundHalfEven(player.x);
  int64_t y = RoundHalfEven(player.y);
  if (!InGrid(x, y)) return FAR_DISTANCE;
  uint32_t best = solver.distance[x][y];
  const Portal &yellow = world.portals[PORTAL_YELLOW];
  const Portal &blue = world.portals[PORTAL_BLUE];
  bool yellowPlaced = yellow.x != 0;
  bool bluePlaced = blue.x != 0;
  if (yellowPlaced && bluePlaced) {
    uint32_t viaYellow = Across(x, y, yellow.x, yellow.y) + FromPortal(solver, blue);
    uint32_t viaBlue = Across(x, y, blue.x, blue.y) + FromPortal(solver, yellow);
    if (viaYellow < best) best = viaYellow;
    if (viaBlue < best) best = viaBlue;
  } else if (yellowPlaced || bluePlaced) {
    uint32_t viaOne = ONE_PORTAL_COST + FromPortal(solver, yellowPlaced ? yellow : blue);
    if (viaOne < best) best = viaOne;
  }
  return best >= FAR_DISTANCE ? FAR_DISTANCE : static_cast<uint16_t>(best);
}
