// Movement physics: pushes feed velocities, velocities move the bodies, and
// both run down every frame. Collision is only against solid tiles.
#include <cmath>

#include "core.h"

namespace {

constexpr double SIDE_UP_DECAY = 1.0;
constexpr double FALL_DECAY = 0.987;
constexpr double GRAVITY_PUSH = 10.0;
constexpr double PUSH_DIVISOR = 10.0;
constexpr double MOVE_DIVISOR = 5.0;
constexpr double WALK_VELOCITY = 0.5;
constexpr double JUMP_PUSH = 15.1;

// A search that starts more than this many rows from row 0, or at a position
// that is not a number, looks at no cell at all.
constexpr double SEARCH_REACH = 1.0e9;
// Rows skipped at once on the way to the grid stop this far before it.
constexpr int64_t SKIP_MARGIN = 2;

int BodyCount(const World &world) { return world.dispenserCount + 1; }

// A cube parked at x = 0 is being carried.
bool IsCarried(const World &world, int body) { return body != PLAYER && world.entities[body].x == 0.0; }

double LoseUpTo(double value, double amount) { return value < amount ? 0.0 : value - amount; }

// The first n >= firstN for which the cell (column, Rnd(base + step * n)) is
// solid, looking down (step 1) or up (step -1). The search stops at the
// grid's edge: when no solid cell is found, n is the first one whose row lies
// past row 100 (looking down) or above row 1 (looking up), so the result is
// the number of rows looked at up to that edge. Rows between a body outside
// the grid and the grid hold nothing and are skipped at once; a body farther
// than SEARCH_REACH rows away looks at no cell (n = firstN).
int64_t SearchSolidRow(const World &world, int64_t column, double base, int step, int64_t firstN) {
  if (!(std::fabs(base) <= SEARCH_REACH)) return firstN;
  double rowsBeforeGrid = step > 0 ? 1.0 - base : base - GRID_SIZE;
  int64_t n = firstN;
  if (rowsBeforeGrid > SKIP_MARGIN + 1) {
    auto skip = static_cast<int64_t>(std::floor(rowsBeforeGrid)) - SKIP_MARGIN;
    if (skip > n) n = skip;
  }
  for (;; ++n) {
    int64_t row = RoundHalfEven(base + static_cast<double>(step * n));
    bool pastEdge = step > 0 ? row > GRID_SIZE : row < 1;
    if (pastEdge || IsSolid(world, column, row)) return n;
  }
}

void Decay(Entity &body) {
  for (int j = DIR_LEFT; j <= DIR_RIGHT; ++j) { // left, up and right
    body.velocity[j] = LoseUpTo(body.velocity[j], SIDE_UP_DECAY);
    body.push[j] = LoseUpTo(body.push[j], SIDE_UP_DECAY);
  }
  body.velocity[DIR_DOWN] = LoseUpTo(body.velocity[DIR_DOWN], FALL_DECAY);
}

// The distances to the nearest solid cell above and below. The row right
// above the body is not looked at.
void FindGaps(const World &world, Entity &body, bool isPlayer) {
  int64_t column = RoundHalfEven(body.x);
  int64_t up = SearchSolidRow(world, column, body.y - 1.0, -1, 1);
  body.gapUp = static_cast<double>(up) - Frac(body.y);
  double firstRowBelow = isPlayer ? body.y + 2.0 : body.y + 1.0;
  int64_t down = SearchSolidRow(world, column, firstRowBelow, 1, 0);
  body.gapDown = Frac(body.y) + static_cast<double>(down);
}

double AcrossMove(const Entity &body) {
  return (body.velocity[DIR_RIGHT] - body.velocity[DIR_LEFT]) / MOVE_DIVISOR;
}

// The downward move this frame would make, push included.
double DownReach(const Entity &body) {
  return ((body.velocity[DIR_DOWN] - body.velocity[DIR_UP]) + body.push[DIR_DOWN] / PUSH_DIVISOR -
          body.push[DIR_UP] / PUSH_DIVISOR) /
         MOVE_DIVISOR;
}

double UpReach(const Entity &body) {
  return ((body.velocity[DIR_UP] - body.velocity[DIR_DOWN]) + body.push[DIR_UP] / PUSH_DIVISOR -
          body.push[DIR_DOWN] / PUSH_DIVISOR) /
         MOVE_DIVISOR;
}

// Gravity stays on while the cell under the body is free; a body whose move
// would take it past the gap onto a solid cell lands on a whole row.
void LandOrFall(const World &world, Entity &body, double underRow) {
  int64_t column = RoundHalfEven(body.x + AcrossMove(body));
  if (!IsSolid(world, column, RoundHalfEven(underRow))) {
    body.push[DIR_DOWN] = GRAVITY_PUSH;
  } else if (body.gapDown < DownReach(body)) {
    body.y = static_cast<double>(RoundHalfEven(body.y));
    body.push[DIR_DOWN] = 0.0;
  }
}

// A cube rising past the gap above it is cut down to its whole row; this is
// the one place where a position is truncated. Its motion goes on.
void StopAtCeiling(Entity &cube) {
  bool rising = cube.push[DIR_UP] != 0.0 || cube.velocity[DIR_UP] != 0.0;
  if (rising && cube.gapUp < UpReach(cube)) cube.y = Trunc(cube.y);
}

void UpdateVelocity(Entity &body) {
  for (int j = DIR_LEFT; j <= DIR_DOWN; ++j)
    body.velocity[j] = body.velocity[j] + body.push[j] / PUSH_DIVISOR;
}

// One side of the walk: a one-cell obstacle at the feet stops the walk; free
// space at head and feet lets the walking velocity be kept up.
void WalkSide(const World &world, Entity &player, int64_t column, int64_t headRow, int64_t feetRow,
              bool walking, int direction) {
  if (IsSolid(world, column, headRow)) return;
  if (IsSolid(world, column, feetRow))
    player.velocity[direction] = 0.0;
  else if (walking && player.velocity[direction] <= WALK_VELOCITY)
    player.velocity[direction] = WALK_VELOCITY;
}

// Walking uses the player's cell from the previous frame and works in the air
// as well.
void Walk(World &world) {
  Entity &player = world.entities[PLAYER];
  double dy = (player.velocity[DIR_DOWN] - player.velocity[DIR_UP]) / MOVE_DIVISOR;
  int64_t headRow = RoundHalfEven(player.cellY + dy);
  int64_t feetRow = RoundHalfEven(player.cellY + 1 + dy);
  WalkSide(world, player, player.cellX - 1, headRow, feetRow, world.walkLeft, DIR_LEFT);
  WalkSide(world, player, player.cellX + 1, headRow, feetRow, world.walkRight, DIR_RIGHT);
}

void Move(Entity &body) {
  body.x = body.x + AcrossMove(body);
  body.y = body.y + (body.velocity[DIR_DOWN] - body.velocity[DIR_UP]) / MOVE_DIVISOR;
}

bool AtRest(const Entity &body) {
  for (int j = DIR_LEFT; j <= DIR_DOWN; ++j)
    if (body.velocity[j] != 0.0 || body.push[j] != 0.0) return false;
  return true;
}

} // namespace

// Each step runs over all of its bodies before the next step starts.
void MovementStep(World &world) {
  int bodies = BodyCount(world);
  Entity &player = world.entities[PLAYER];

  for (int e = 1; e <= bodies; ++e) Decay(world.entities[e]);
  for (int e = 1; e <= bodies; ++e)
    if (!IsCarried(world, e)) FindGaps(world, world.entities[e], e == PLAYER);

  // The player's feet are two rows below its head; it has no ceiling test.
  LandOrFall(world, player, player.y + 2.0);
  for (int e = 2; e <= bodies; ++e) {
    if (IsCarried(world, e)) continue;
    Entity &cube = world.entities[e];
    LandOrFall(world, cube, (cube.y + 1.0) + cube.velocity[DIR_DOWN] / MOVE_DIVISOR);
    StopAtCeiling(cube);
  }

  for (int e = 1; e <= bodies; ++e) UpdateVelocity(world.entities[e]);
  Walk(world);
  // A carried cube stays parked at x = 0 until it is put down: its motion
  // runs down as usual, but does not take it anywhere.
  for (int e = 1; e <= bodies; ++e)
    if (!IsCarried(world, e)) Move(world.entities[e]);

  // A cell index keeps the low 8 bits of the rounded position.
  player.cellX = static_cast<uint8_t>(RoundHalfEven(player.x));
  player.cellY = static_cast<uint8_t>(RoundHalfEven(player.y));
  if (AtRest(player)) {
    player.x = static_cast<double>(RoundHalfEven(player.x));
    player.y = static_cast<double>(RoundHalfEven(player.y));
  }
}

// Only a player that has landed, with a solid cell under its feet and a free
// cell above its head, may jump; the push acts from the next movement step.
void Jump(World &world) {
  Entity &player = world.entities[PLAYER];
  bool standing = IsSolid(world, player.cellX, player.cellY + 2);
  bool headroom = !IsSolid(world, player.cellX, player.cellY - 1);
  if (standing && headroom && player.push[DIR_DOWN] == 0.0) player.push[DIR_UP] = JUMP_PUSH;
}
