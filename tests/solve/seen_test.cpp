// The solver's seen-set keeps a state once, judged by its whole words: two
// different states that share one hash are both kept, and a state met again
// is known whatever its hash's slot holds.
#include <gtest/gtest.h>

#include <cstring>

#include "solve.h"

namespace {

Solver solver; // large: one for the whole test program

void PrepareEmptyLevel() {
  std::memset(static_cast<void *>(&solver.start), 0, sizeof solver.start);
  solver.start.levelWidth = 10;
  solver.start.levelHeight = 10;
  solver.start.TileMap[2][5] = TILE_EXIT;
  std::memcpy(static_cast<void *>(&solver.origin), &solver.start, sizeof solver.origin);
  solver.options = Options{"empty", 1.0, 1, 0, DEFAULT_WEIGHT, MIN_MEMORY_MB, nullptr, nullptr, false};
  ASSERT_TRUE(PrepareSearch(solver));
  PrepareWorker(solver, solver.workers[0]);
}

// A state of the empty level with the player at (x, 3).
void StateAt(double x, Snapshot &state) {
  Worker &worker = solver.workers[0];
  worker.world.entities[PLAYER].x = x;
  worker.world.entities[PLAYER].y = 3;
  CaptureState(solver, worker, state);
}

Snapshot first;
Snapshot second;
constexpr uint32_t FRAMES = 100; // the frame each state is reached in, unless a test says

TEST(SolveSeen, StatesSharingAHashAreBothKept) {
  PrepareEmptyLevel();
  StateAt(4, first);
  StateAt(5, second);
  const uint64_t sameHash = 0x1234567800000042ull;
  uint32_t a = 0;
  uint32_t b = 0;
  ASSERT_EQ(KeepState(solver, solver.workers[0], first, sameHash, FRAMES, a), SEEN_NEW);
  ASSERT_EQ(KeepState(solver, solver.workers[0], second, sameHash, FRAMES, b), SEEN_NEW);
  EXPECT_NE(a, b);
  uint32_t again = 0;
  EXPECT_EQ(KeepState(solver, solver.workers[0], first, sameHash, FRAMES, again), SEEN_BEFORE);
  EXPECT_EQ(KeepState(solver, solver.workers[0], second, sameHash, FRAMES, again), SEEN_BEFORE);
  EXPECT_TRUE(SameAsStored(solver, second, solver.nodes[b].stored));
  EXPECT_FALSE(SameAsStored(solver, first, solver.nodes[b].stored));
}

// A state whose grid differs from the loaded level in more cells than any
// small bound is kept whole: the two differ only in their last cell.
TEST(SolveSeen, EveryChangedCellIsPartOfTheState) {
  PrepareEmptyLevel();
  Worker &worker = solver.workers[0];
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= 40; ++y) SetTile(worker.world, x, y, TILE_SOLID);
  StateAt(4, first);
  SetTile(worker.world, GRID_SIZE, GRID_SIZE, TILE_SOLID);
  StateAt(4, second);
  EXPECT_EQ(first.changeCount + 1, second.changeCount);
  uint32_t index = 0;
  ASSERT_EQ(KeepState(solver, solver.workers[0], first, StateHash(solver, first), FRAMES, index), SEEN_NEW);
  EXPECT_EQ(KeepState(solver, solver.workers[0], second, StateHash(solver, first), FRAMES, index), SEEN_NEW);
}

// The same state reached sooner replaces the one kept, with the same stored
// words, so that the search goes on from the earlier frame; reached later
// (or in the same frame), it is covered by the one kept.
TEST(SolveSeen, AStateReachedSoonerTakesThePlaceOfTheLaterOne) {
  PrepareEmptyLevel();
  StateAt(4, first);
  uint64_t hash = StateHash(solver, first);
  uint32_t later = 0;
  uint32_t sooner = 0;
  uint32_t again = 0;
  ASSERT_EQ(KeepState(solver, solver.workers[0], first, hash, FRAMES, later), SEEN_NEW);
  EXPECT_EQ(KeepState(solver, solver.workers[0], first, hash, FRAMES + 1, again), SEEN_BEFORE);
  ASSERT_EQ(KeepState(solver, solver.workers[0], first, hash, FRAMES - 10, sooner), SEEN_NEW);
  EXPECT_NE(sooner, later);
  EXPECT_EQ(solver.nodes[sooner].stored, solver.nodes[later].stored);
  EXPECT_EQ(KeepState(solver, solver.workers[0], first, hash, FRAMES - 5, again), SEEN_BEFORE);
}

} // namespace
