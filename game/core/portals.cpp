// The portal gun, the placement of the two portals with their footprints, and
// the passage of bodies through them.
#include "core.h"

namespace {

constexpr double PORTAL_EXIT_KICK = 8.0;

struct Offset {
  int dx;
  int dy;
};

// Per facing (index 1..4): the cell in front of the mouth, the second mouth
// cell beside the anchor, and the two rim cells diagonally in front of the
// mouth's ends.
constexpr Offset FRONT[5] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
constexpr Offset SECOND_CELL[5] = {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 0}};
constexpr Offset RIM_A[5] = {{0, 0}, {1, -1}, {-1, 1}, {-1, 2}, {2, -1}};
constexpr Offset RIM_B[5] = {{0, 0}, {1, 2}, {2, 1}, {-1, -1}, {-1, -1}};

// Where a shot looks, per shot direction (index 1..4): its step, the cell F in
// front of the second mouth cell and the cell B behind the anchor, both
// relative to the hit cell.
constexpr Offset SHOT_STEP[5] = {{0, 0}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}};
constexpr Offset ROOM_FRONT[5] = {{0, 0}, {1, 1}, {1, 1}, {-1, 1}, {1, -1}};
constexpr Offset ROOM_BEHIND[5] = {{0, 0}, {0, -1}, {-1, 0}, {0, -1}, {-1, 0}};

// The four ways a passage turns push and velocity: new[j] = old[source[j]].
enum Turn { TURN_KEEP, TURN_MIRROR, TURN_CLOCKWISE, TURN_ANTICLOCKWISE };
constexpr int TURN_SOURCE[4][5] = {
    {0, DIR_LEFT, DIR_UP, DIR_RIGHT, DIR_DOWN},
    {0, DIR_RIGHT, DIR_UP, DIR_LEFT, DIR_DOWN},
    {0, DIR_DOWN, DIR_LEFT, DIR_UP, DIR_RIGHT},
    {0, DIR_UP, DIR_RIGHT, DIR_DOWN, DIR_LEFT},
};
// [entry facing][exit facing]: the entry motion becomes the motion away from
// the exit portal; two portals of one facing mirror.
constexpr Turn TURN_FOR[5][5] = {
    {},
    {TURN_KEEP, TURN_MIRROR, TURN_ANTICLOCKWISE, TURN_KEEP, TURN_CLOCKWISE},
    {TURN_KEEP, TURN_CLOCKWISE, TURN_MIRROR, TURN_ANTICLOCKWISE, TURN_KEEP},
    {TURN_KEEP, TURN_KEEP, TURN_CLOCKWISE, TURN_MIRROR, TURN_ANTICLOCKWISE},
    {TURN_KEEP, TURN_ANTICLOCKWISE, TURN_KEEP, TURN_CLOCKWISE, TURN_MIRROR},
};

bool IsFacing(int facing) { return facing >= DIR_LEFT && facing <= DIR_DOWN; }

bool IsPlaced(const Portal &portal) { return portal.x != 0; }

bool BothPlaced(const World &world) {
  return IsPlaced(world.portals[PORTAL_YELLOW]) && IsPlaced(world.portals[PORTAL_BLUE]);
}

bool HoldsGun(const World &world) { return world.hand == HAND_GUN_YELLOW || world.hand == HAND_GUN_BLUE; }

int CurrentColour(const World &world) { return world.hand - 1; }

int OtherColour(const World &world) { return 4 - world.hand; }

void SetRim(World &world, int x, int y, int16_t id) {
  if (TileAt(world, x, y) != TILE_SOLID) SetObject(world, x, y, id);
}

// Portal 2's ids are portal 1's plus one.
int16_t FootprintId(int16_t base, int p, bool clear) {
  return clear ? OBJ_NONE : static_cast<int16_t>(base + p - 1);
}

// The mouth, glow and rim ids of portal p, or OBJ_NONE for all of them when
// `clear` is set. Rims never go onto solid cells.
void WriteFootprint(World &world, int p, bool clear) {
  const Portal &portal = world.portals[p];
  int f = portal.facing;
  int x = portal.x;
  int y = portal.y;
  int x2 = x + SECOND_CELL[f].dx;
  int y2 = y + SECOND_CELL[f].dy;
  int16_t mouth = FootprintId(OBJ_PORTAL_MOUTH, p, clear);
  int16_t glow = FootprintId(OBJ_PORTAL_GLOW, p, clear);
  int16_t rimA = FootprintId(OBJ_PORTAL_RIM_A, p, clear);
  int16_t rimB = FootprintId(OBJ_PORTAL_RIM_B, p, clear);
  SetObject(world, x, y, mouth);
  SetObject(world, x2, y2, mouth);
  // The rim at the upper or left end first, the other after the glow.
  bool rimAFirst = f == DIR_LEFT || f == DIR_UP;
  if (rimAFirst)
    SetRim(world, x + RIM_A[f].dx, y + RIM_A[f].dy, rimA);
  else
    SetRim(world, x + RIM_B[f].dx, y + RIM_B[f].dy, rimB);
  SetObject(world, x + FRONT[f].dx, y + FRONT[f].dy, glow);
  SetObject(world, x2 + FRONT[f].dx, y2 + FRONT[f].dy, glow);
  if (rimAFirst)
    SetRim(world, x + RIM_B[f].dx, y + RIM_B[f].dy, rimB);
  else
    SetRim(world, x + RIM_A[f].dx, y + RIM_A[f].dy, rimA);
}

void SetMouthTiles(World &world, uint8_t tile) {
  for (int p = PORTAL_YELLOW; p <= PORTAL_BLUE; ++p) {
    const Portal &portal = world.portals[p];
    if (!IsFacing(portal.facing)) continue;
    SetTile(world, portal.x, portal.y, tile);
    SetTile(world, portal.x + SECOND_CELL[portal.facing].dx, portal.y + SECOND_CELL[portal.facing].dy, tile);
  }
}

bool StopsShot(const World &world, int x, int y) {
  return TileAt(world, x, y) == TILE_SOLID && ObjectAt(world, x, y) != OBJ_GRILLE;
}

bool InGrid(int64_t v) { return v >= 1 && v <= GRID_SIZE; }

// The first cell from the head in the shot's direction that stops a shot.
// Cells outside the grid let it through; once the shot has left the grid for
// good it has hit nothing and false is returned.
bool ScanShot(const World &world, int direction, int &hx, int &hy) {
  const Entity &player = world.entities[PLAYER];
  int64_t x = RoundHalfEven(player.x);
  int64_t y = RoundHalfEven(player.y);
  Offset step = SHOT_STEP[direction];
  bool alongX = step.dx != 0;
  int64_t fixed = alongX ? y : x;
  int64_t from = alongX ? x : y;
  int delta = alongX ? step.dx : step.dy;
  if (!InGrid(fixed)) return false;
  // Cells before the grid's edge on the way in are empty; start at the edge.
  int64_t c = from + delta;
  if (delta > 0 && c < 1) c = 1;
  if (delta < 0 && c > GRID_SIZE) c = GRID_SIZE;
  for (; InGrid(c); c += delta) {
    int cx = static_cast<int>(alongX ? c : fixed);
    int cy = static_cast<int>(alongX ? fixed : c);
    if (StopsShot(world, cx, cy)) {
      hx = cx;
      hy = cy;
      return true;
    }
  }
  return false;
}

// A wall portal is tested one row below its hit cell, a floor or ceiling
// portal at the hit cell itself.
bool OverlapsOtherPortal(const World &world, int direction, int hx, int hy) {
  const Portal &other = world.portals[OtherColour(world)];
  int ty = direction == DIR_LEFT || direction == DIR_RIGHT ? hy + 1 : hy;
  return hx == other.x && ty == other.y;
}

void TurnMotion(double (&values)[5], Turn turn) {
  double old[5];
  for (int j = DIR_LEFT; j <= DIR_DOWN; ++j) old[j] = values[j];
  for (int j = DIR_LEFT; j <= DIR_DOWN; ++j) values[j] = old[TURN_SOURCE[turn][j]];
}

} // namespace

bool PortalFrontCell(const Portal &portal, int cell, int &x, int &y) {
  if (!IsPlaced(portal) || !IsFacing(portal.facing)) return false;
  const int f = portal.facing;
  x = portal.x + FRONT[f].dx + (cell == 2 ? SECOND_CELL[f].dx : 0);
  y = portal.y + FRONT[f].dy + (cell == 2 ? SECOND_CELL[f].dy : 0);
  return true;
}

void ShootPortal(World &world, int direction) {
  if (!HoldsGun(world) || !IsFacing(direction)) return;
  int hx = 0;
  int hy = 0;
  if (!ScanShot(world, direction, hx, hy)) return;
  if (ObjectAt(world, hx, hy) == OBJ_PORTAL_PROOF) return;
  if (OverlapsOtherPortal(world, direction, hx, hy)) return;
  int fx = hx + ROOM_FRONT[direction].dx;
  int fy = hy + ROOM_FRONT[direction].dy;
  int bx = hx + ROOM_BEHIND[direction].dx;
  int by = hy + ROOM_BEHIND[direction].dy;
  // No room for the second mouth cell, and none behind the anchor either.
  if (IsSolid(world, fx, fy) && !IsSolid(world, bx, by)) return;
  RemovePortal(world);
  Portal &portal = world.portals[CurrentColour(world)];
  portal.facing = static_cast<uint8_t>(direction);
  portal.x = static_cast<uint8_t>(hx);
  portal.y = static_cast<uint8_t>(hy);
  // Tested after the removal, which may just have closed the old mouth at F.
  if (IsSolid(world, fx, fy)) {
    portal.x = static_cast<uint8_t>(bx);
    portal.y = static_cast<uint8_t>(by);
  }
  if (BothPlaced(world)) OpenPortalCells(world);
}

void ToggleGunColour(World &world) {
  if (world.hand == HAND_GUN_YELLOW)
    world.hand = HAND_GUN_BLUE;
  else if (world.hand == HAND_GUN_BLUE)
    world.hand = HAND_GUN_YELLOW;
}

void RemovePortal(World &world) {
  if (!HoldsGun(world)) return;
  int q = CurrentColour(world);
  Portal &portal = world.portals[q];
  if (IsPlaced(portal) && IsFacing(portal.facing)) WriteFootprint(world, q, true);
  if (BothPlaced(world)) SolidifyPortalCells(world);
  portal = Portal{};
}

void StampPortalFootprints(World &world) {
  for (int p = PORTAL_YELLOW; p <= PORTAL_BLUE; ++p) {
    const Portal &portal = world.portals[p];
    if (IsPlaced(portal) && IsFacing(portal.facing)) WriteFootprint(world, p, false);
  }
}

void OpenPortalCells(World &world) { SetMouthTiles(world, TILE_PORTAL); }

void SolidifyPortalCells(World &world) { SetMouthTiles(world, TILE_SOLID); }

void CheckPortalContact(World &world) {
  for (int e = PLAYER; e <= world.dispenserCount + 1; ++e) {
    for (int p = PORTAL_YELLOW; p <= PORTAL_BLUE; ++p) {
      // Each test reads the cell from before any passage of this frame.
      const Entity &body = world.entities[e];
      int cx = body.cellX;
      int cy = body.cellY;
      int ax = world.portals[p].x;
      int ay = world.portals[p].y;
      if (e != PLAYER) {
        if (cx == ax && cy == ay) TraversePortal(world, e, p);
        continue;
      }
      if (cx == ax && cy == ay) TraversePortal(world, e, p);
      if (cx == ax && cy + 1 == ay) TraversePortal(world, e, p);
      if (cx - 1 == ax && cy + 1 == ay) TraversePortal(world, e, p);
    }
  }
}

void TraversePortal(World &world, int body, int portal) {
  const Portal &exitPortal = world.portals[3 - portal];
  int entryFacing = world.portals[portal].facing;
  int exitFacing = exitPortal.facing;
  if (!IsFacing(entryFacing) || !IsFacing(exitFacing)) return;
  Entity &entity = world.entities[body];
  // Falling through a floor portal: extra downward push, unless it comes out
  // of a ceiling portal still falling.
  if (entryFacing == DIR_DOWN && exitFacing != DIR_UP) entity.push[DIR_DOWN] += PORTAL_EXIT_KICK;
  Turn turn = TURN_FOR[entryFacing][exitFacing];
  TurnMotion(entity.push, turn);
  TurnMotion(entity.velocity, turn);
  entity.x = exitPortal.x + FRONT[exitFacing].dx;
  entity.y = exitPortal.y + FRONT[exitFacing].dy;
  if (entryFacing == exitFacing && (entryFacing == DIR_LEFT || entryFacing == DIR_RIGHT)) {
    world.walkLeft = false;
    world.walkRight = false;
  }
}
