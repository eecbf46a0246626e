// The bound on where the player can be is what a proof that a level cannot
// be finished rests on: played with random keys through the game's own frame
// step, the player's head never leaves the cells it names, on every level
// that the bound finds impossible.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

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

// The first cell the player's head reached outside the bound, or none.
bool PlayRandomly(uint64_t seed, int &outsideX, int &outsideY) {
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
    if (NextRandom(seed) % 6 != 0) continue;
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
      EXPECT_FALSE(PlayRandomly(static_cast<uint64_t>(run), x, y))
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

} // namespace
