// The bound on where the player can be is what a proof that a level cannot
// be finished rests on: played with random keys through the game's own frame
// step, the player's head never leaves the cells it names, on every level
// that the bound finds impossible.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "solve.h"

namespace {

Solver solver; // large: one for the whole test program
World world;

constexpr int RUNS = 60;
constexpr int FRAMES_A_RUN = 3000;
constexpr uint8_t KEYS[] = {'a', 'd', 's', 'w', 'w', 'w', 'e', '8', '4', '6', '2', '5', 'r'};

bool LoadFixture(const char *name) {
  if (chdir(FIXTURES_DIR "/solve") != 0) return false;
  std::memset(static_cast<void *>(&solver.start), 0, sizeof solver.start);
  solver.start.levelNumber = 1;
  solver.start.customLevel = true;
  std::strncpy(solver.start.customLevelName, name, LEVEL_NAME_MAX);
  solver.levels.offline = false;
  solver.start.levels = &solver.levels;
  FileStatus status;
  if (!TryLoadCurrentLevel(solver.start, status)) return false;
  solver.levels.offline = true; // a restart takes the level as read
  return true;
}

// A small generator of its own, so that every run plays the same keys.
uint64_t NextRandom(uint64_t &seed) {
  seed = seed * 6364136223846793005ull + 1442695040888963407ull;
  return seed >> 33;
}

// The first cell the player's head reached outside the bound, or none. A
// busy run presses a key in every frame (jumps in a row climb highest).
bool PlayRandomly(uint64_t seed, bool busy, int &outsideX, int &outsideY) {
  std::memcpy(static_cast<void *>(&world), &solver.start, sizeof world);
  for (int frame = 1; frame <= FRAMES_A_RUN; ++frame) {
    if (StepFrame(world) == FRAME_EXIT) {
      outsideX = -1;
      return true;
    }
    const Entity &player = world.entities[PLAYER];
    int x = static_cast<int>(RoundHalfEven(player.x));
    int y = static_cast<int>(RoundHalfEven(player.y));
    if (!BoundReached(solver, x, y)) {
      outsideX = x;
      outsideY = y;
      return true;
    }
    if (!busy && NextRandom(seed) % 6 != 0) continue;
    uint8_t key = KEYS[NextRandom(seed) % sizeof KEYS];
    Action action{key, 0, 0, 0};
    if (key == 'e' && world.hand == HAND_CUBE) action.side = NextRandom(seed) % 2 == 0 ? 'a' : 'd';
    PressAction(world, action);
  }
  return false;
}

TEST(SolveBound, RandomPlayStaysWithinTheBoundOfEveryImpossibleLevel) {
  for (const char *name : {"plateau", "twodoors", "deadplate", "walled", "sealed"}) {
    ASSERT_TRUE(LoadFixture(name)) << name;
    Verdict verdict;
    BoundReach(solver, verdict);
    ASSERT_TRUE(verdict.impossible) << name << ": " << verdict.reason;
    for (int run = 1; run <= RUNS; ++run) {
      int x = 0;
      int y = 0;
      EXPECT_FALSE(PlayRandomly(static_cast<uint64_t>(run), run % 2 == 0, x, y))
          << name << ", run " << run << ": the head at column " << x << ", row " << y;
    }
  }
}

// The level files that the bound cannot judge are left to the search.
TEST(SolveBound, NoProofWhereCubesOrPortalsCouldPassWalls) {
  for (const char *name : {"cubeplate", "portal", "leftput", "twohops"}) {
    ASSERT_TRUE(LoadFixture(name)) << name;
    Verdict verdict;
    BoundReach(solver, verdict);
    EXPECT_FALSE(verdict.impossible) << name;
  }
}

// The rows the head rises above the last row from which a jump could start,
// played with the game's own step from `keys` (one a frame, '.' for none).
int RiseOfKeys(World &grid, const char *keys) {
  int launchRow = grid.entities[PLAYER].cellY;
  int best = 0;
  for (const char *key = keys; *key != 0; ++key) {
    if (*key != '.') PressAction(grid, Action{static_cast<uint8_t>(*key), 0, 0, 0});
    StepFrame(grid);
    const Entity &player = grid.entities[PLAYER];
    if (IsSolid(grid, player.cellX, player.cellY + 2) && !IsSolid(grid, player.cellX, player.cellY - 1))
      launchRow = player.cellY;
    if (launchRow - player.cellY > best) best = launchRow - player.cellY;
  }
  return best;
}

void ClearGrid(World &grid) {
  std::memset(static_cast<void *>(&grid), 0, sizeof grid);
  grid.levels = &solver.levels;
}

void Solid(World &grid, int fromX, int toX, int fromY, int toY) {
  for (int x = fromX; x <= toX; ++x)
    for (int y = fromY; y <= toY; ++y) grid.TileMap[x][y] = TILE_SOLID;
}

void Place(World &grid, int x, int y) {
  grid.entities[PLAYER].x = x;
  grid.entities[PLAYER].y = y;
  grid.entities[PLAYER].cellX = static_cast<uint8_t>(x);
  grid.entities[PLAYER].cellY = static_cast<uint8_t>(y);
}

// Climbs that a jump from rest on a flat floor does not show: each must be
// within what the measures found, as the bound lets the head climb that far.
TEST(SolveBound, TheMeasuresCoverClimbsAfterAStepDownAndAfterALongFall) {
  MeasureMotion(solver);
  ASSERT_TRUE(solver.bound.stairsWhole);
  // Off a one-row step to the left, then back against it with the jump key
  // pressed three times: five rows, where a jump from a floor climbs two.
  ClearGrid(world);
  Solid(world, 1, 30, 71, 80);
  Solid(world, 20, 30, 70, 70);
  Place(world, 20, 68);
  int stepDown = RiseOfKeys(world, "a.....d....w..ww..........");
  EXPECT_EQ(stepDown, 5);
  EXPECT_GE(solver.bound.stairRows, stepDown);
  // A fall of 50 rows sinks two rows into the floor, and a jump from there
  // climbs as from the foot of a wall.
  for (int drop : {0, 20, 50}) {
    ClearGrid(world);
    Solid(world, 1, 30, 82, 100);
    Place(world, 20, 80 - drop);
    int rise = RiseOfKeys(world, (std::string(180, '.') + std::string(30, 'w')).c_str());
    int measured = 0;
    double speed = 0;
    ASSERT_TRUE(MeasureLandingClimb(solver, drop, drop, measured, speed));
    EXPECT_GE(measured, rise) << "a drop of " << drop;
    if (drop == 50) {
      EXPECT_GT(measured, 2);
    }
  }
}

} // namespace
