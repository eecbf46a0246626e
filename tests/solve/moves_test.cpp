// The plan's moves are the game's own: from where the player stands, a step
// of one row is climbed, a pit of one cell jumped, but a wall higher than
// any jump and a pit wider than any jump are out of reach, as the game plays
// them (a flood that walks every open cell would reach them all), and a walk
// costs the frames it takes.
#include <gtest/gtest.h>

#include <cstring>

#include "solve.h"

namespace {

Moves moves; // large: one for the whole test program
Relaxation flood;
World grid;
uint16_t map[GRID_SIZE + 1][GRID_SIZE + 1];

constexpr int FLOOR_ROW = 20; // the row the player's feet stand on is FLOOR_ROW - 1
constexpr int HEAD_ROW = FLOOR_ROW - 2;
constexpr int START_X = 5;
constexpr int TARGET_X = 30;

// A room 40 cells wide with its floor at FLOOR_ROW; `obstacle` is drawn at
// columns 15 and on: '#' a wall that many rows high (the count), '^' a pit
// of hazard that many cells wide.
void BuildRoom(char kind, int size) {
  std::memset(static_cast<void *>(&grid), 0, sizeof grid);
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      bool inside = x >= 2 && x <= 39 && y >= 2 && y < FLOOR_ROW;
      grid.TileMap[x][y] = inside ? TILE_EMPTY : TILE_SOLID;
    }
  for (int i = 0; i < size; ++i) {
    if (kind == '#')
      for (int x = 15; x <= 39; ++x) grid.TileMap[x][FLOOR_ROW - 1 - i] = TILE_SOLID;
    if (kind == '^') grid.TileMap[15 + i][FLOOR_ROW] = TILE_HAZARD;
  }
}

// The frames from the player standing at START_X to TARGET_X's cell on the
// far side (standing on the obstacle where it is a wall).
uint16_t FramesAcross(char kind, int size) {
  BuildRoom(kind, size);
  if (!BuildMoves(moves, grid)) return 0;
  StartFlood(flood, grid, false, true);
  std::memset(moves.marked, 0, sizeof moves.marked);
  int targetY = kind == '#' ? HEAD_ROW - size : HEAD_ROW;
  moves.marked[(TARGET_X - 1) * GRID_SIZE + (targetY - 1)] = true;
  MovesMap(moves, grid, flood, map);
  return map[START_X][HEAD_ROW];
}

TEST(SolveMoves, ReachWhatTheGameReachesAndNoMore) {
  struct Case {
    char kind;
    int size;
    bool reached;
  };
  const Case cases[] = {
      {'#', 0, true}, {'#', 1, true},  {'#', 6, false},  {'#', 12, false},
      {'^', 1, true}, {'^', 3, false}, {'^', 12, false},
  };
  for (const Case &c : cases) {
    uint16_t frames = FramesAcross(c.kind, c.size);
    ASSERT_NE(frames, 0) << c.kind << c.size;
    EXPECT_EQ(frames < FAR_DISTANCE, c.reached) << "obstacle " << c.kind << " of " << c.size;
  }
}

TEST(SolveMoves, AWalkCostsItsFrames) {
  // A walk covers a tenth of a cell a frame: 25 cells from rest take about
  // 275 frames. A move that lands off the middle of a cell goes on from its
  // middle, so a way of jumps may seem up to a fifth shorter, never longer.
  uint16_t frames = FramesAcross('#', 0);
  EXPECT_GE(frames, 200);
  EXPECT_LE(frames, 290);
}

} // namespace
