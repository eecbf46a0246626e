// The search's estimate of how far a state is from the exit: for every cell
// of the grid, the frames a player whose head is there needs at least to walk
// and fall to an exit tile through cells that are not walls or hazards, as
// the level was loaded (doors and cubes are left out). Where the level gives
// the gun, any free cell beside a wall that takes portals leads to any other
// such cell for the price of two shots.
#include <cstring>

#include "solve.h"

namespace {

constexpr uint16_t ACROSS_COST = 10; // walking covers a tenth of a cell a frame
constexpr uint16_t UPDOWN_COST = 5;  // a fall starts at a fifth of a cell a frame
constexpr uint16_t PORTAL_COST = 60;
constexpr int CELLS = GRID_SIZE * GRID_SIZE;
constexpr int HUB = CELLS; // the node every portal cell leads to

struct Relaxation {
  int queue[CELLS + 2];
  bool queued[CELLS + 2];
  int head;
  int tail;
  uint32_t value[CELLS + 2];
  bool portalCell[CELLS + 1];
};
Relaxation work;

bool Open(const World &world, int x, int y) {
  uint8_t tile = TileAt(world, x, y);
  return InGrid(x, y) && tile != TILE_SOLID && tile != TILE_HAZARD;
}

bool TakesPortal(const World &world, int x, int y) {
  int16_t object = ObjectAt(world, x, y);
  return IsSolid(world, x, y) && object != OBJ_PORTAL_PROOF && object != OBJ_GRILLE;
}

int CellIndex(int x, int y) { return (x - 1) * GRID_SIZE + (y - 1); }

void Offer(int node, uint32_t value) {
  if (value >= work.value[node]) return;
  work.value[node] = value;
  if (work.queued[node]) return;
  work.queued[node] = true;
  work.queue[work.tail] = node;
  work.tail = (work.tail + 1) % (CELLS + 2);
}

void RelaxCell(const World &world, int node) {
  int x = node / GRID_SIZE + 1;
  int y = node % GRID_SIZE + 1;
  uint32_t here = work.value[node];
  const int dx[4] = {-1, 1, 0, 0};
  const int dy[4] = {0, 0, -1, 1};
  for (int d = 0; d < 4; ++d) {
    int nx = x + dx[d];
    int ny = y + dy[d];
    if (Open(world, nx, ny)) Offer(CellIndex(nx, ny), here + (dx[d] != 0 ? ACROSS_COST : UPDOWN_COST));
  }
  if (work.portalCell[node]) Offer(HUB, here);
}

void RelaxHub() {
  for (int node = 0; node < CELLS; ++node)
    if (work.portalCell[node]) Offer(node, work.value[HUB] + PORTAL_COST);
}

} // namespace

void BuildDistances(Solver &solver) {
  const World &world = solver.start;
  std::memset(&work, 0, sizeof work);
  for (int node = 0; node <= HUB; ++node) work.value[node] = UINT32_MAX;
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      bool besideWall = TakesPortal(world, x - 1, y) || TakesPortal(world, x + 1, y) ||
                        TakesPortal(world, x, y - 1) || TakesPortal(world, x, y + 1);
      work.portalCell[CellIndex(x, y)] = world.gunEnabled != 0 && Open(world, x, y) && besideWall;
    }
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y)
      if (TileAt(world, x, y) == TILE_EXIT) Offer(CellIndex(x, y), 0);
  while (work.head != work.tail) {
    int node = work.queue[work.head];
    work.head = (work.head + 1) % (CELLS + 2);
    work.queued[node] = false;
    if (node == HUB)
      RelaxHub();
    else
      RelaxCell(world, node);
  }
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      uint32_t value = work.value[CellIndex(x, y)];
      solver.distance[x][y] = value >= FAR_DISTANCE ? FAR_DISTANCE : static_cast<uint16_t>(value);
    }
}

uint16_t DistanceOf(const Solver &solver, const World &world) {
  const Entity &player = world.entities[PLAYER];
  int64_t x = RoundHalfEven(player.x);
  int64_t y = RoundHalfEven(player.y);
  if (!InGrid(x, y)) return FAR_DISTANCE;
  return solver.distance[x][y];
}
