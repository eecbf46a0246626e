// The simulation's step alone, with no console linked: the reads a frame
// asks for and is resumed with, the exit and hazard loads, the state a run
// carries in, and the failures it reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>

#include "core.h"

namespace {

// A level drawn as rows: '.' empty, '#' solid, 'E' exit, 'H' hazard.
LevelData LevelFromRows(std::initializer_list<const char *> rows, double startX, double startY) {
  LevelData level{};
  int y = 0;
  for (const char *row : rows) {
    ++y;
    level.levelWidth = static_cast<uint8_t>(std::strlen(row));
    for (int x = 1; x <= level.levelWidth; ++x)
      level.tiles[y][x] = static_cast<uint8_t>(std::strchr(".#EH", row[x - 1]) - ".#EH");
  }
  level.levelHeight = static_cast<uint8_t>(y);
  level.startX = startX;
  level.startY = startY;
  return level;
}

// A world on a level it holds itself: every load takes that level again.
struct Offline {
  LevelSource source{};
  World world{};
};

std::unique_ptr<Offline> OnLevel(const LevelData &level) {
  auto offline = std::make_unique<Offline>();
  offline->source.level = level;
  offline->source.offline = true;
  offline->world.levels = &offline->source;
  offline->world.customLevel = true;
  FileStatus status;
  EXPECT_TRUE(TryLoadCurrentLevel(offline->world, status));
  return offline;
}

// A room with a floor; the player (head at row 2) in column 3, carrying the
// cube of a dispenser.
std::unique_ptr<Offline> CarryingACube() {
  LevelData level = LevelFromRows({"#######", "#.....#", "#.....#", "#######"}, 3, 2);
  level.dispenserCount = 1;
  level.dispensers[1] = Dispenser{6, 2, 0};
  auto offline = OnLevel(level);
  World &world = offline->world;
  EXPECT_EQ(Step(world, FrameInput{}).wait, WAIT_FRAME_KEY);
  world.hand = HAND_CUBE;
  world.carriedCube = 1;
  return offline;
}

TEST(CoreStep, APutDownAsksForItsSideOneKeyAtATime) {
  auto offline = CarryingACube();
  World &world = offline->world;
  FrameResult result = Step(world, KeyInput('e'));
  EXPECT_EQ(result.wait, WAIT_SIDE_KEY);
  EXPECT_EQ(world.hand, HAND_EMPTY); // while the side is asked for
  for (uint8_t key : {'w', 'x', 'D'}) {
    EXPECT_EQ(Step(world, KeyInput(key)).wait, WAIT_SIDE_KEY) << key;
    EXPECT_EQ(world.lastKey, key); // every key read counts as the last one
    EXPECT_EQ(world.entities[2].y, 3.0);
  }
  EXPECT_EQ(Step(world, KeyInput('a')).wait, WAIT_NONE);
  EXPECT_EQ(world.entities[2].x, 2.0);
  EXPECT_EQ(world.lastKey, 'a');

  // Walls on both sides: no side is asked for, and the result says so.
  auto walled = CarryingACube();
  SetTile(walled->world, 2, 3, TILE_SOLID);
  SetTile(walled->world, 4, 3, TILE_SOLID);
  result = Step(walled->world, KeyInput('e'));
  EXPECT_EQ(result.wait, WAIT_NONE);
  EXPECT_TRUE(result.putDownRefused);
  EXPECT_EQ(walled->world.hand, HAND_CUBE);
}

// m asks for a name; a name whose files cannot be read leaves the level and
// the name in force, a readable one loads.
TEST(CoreStep, ATypedNameLoadsOrLeavesTheLevelAsItWas) {
  const auto home = std::filesystem::current_path();
  ASSERT_EQ(chdir(LEVELS_DIR), 0); // the built-in level files, read only
  auto source = std::make_unique<LevelSource>();
  auto world = std::make_unique<World>();
  ASSERT_FALSE(BeginGame(*world, *source, 0, "1-1", nullptr).fatal);
  ASSERT_EQ(Step(*world, FrameInput{}).wait, WAIT_FRAME_KEY);
  world->customLevel = false;
  const uint8_t width = world->levelWidth;

  ASSERT_EQ(Step(*world, KeyInput('m')).wait, WAIT_LEVEL_NAME);
  EXPECT_TRUE(world->customLevel); // in force while the name is typed
  FrameInput typed{};
  typed.typedName = "nope";
  FrameResult result = Step(*world, typed);
  EXPECT_EQ(result.refused, REFUSED_LEVEL);
  EXPECT_EQ(source->status.code, ERR_FILE_NOT_FOUND);
  EXPECT_FALSE(world->customLevel);
  EXPECT_STREQ(world->customLevelName, "1-1");
  EXPECT_EQ(world->levelWidth, width);

  ASSERT_EQ(Step(*world, FrameInput{}).wait, WAIT_FRAME_KEY); // the next frame
  ASSERT_EQ(Step(*world, KeyInput('m')).wait, WAIT_LEVEL_NAME);
  typed.typedName = "2-1";
  result = Step(*world, typed);
  EXPECT_EQ(result.refused, REFUSED_NONE);
  ASSERT_EQ(result.loadCount, 1);
  EXPECT_EQ(result.loads[1], LOAD_BY_NAME);
  EXPECT_STREQ(world->customLevelName, "2-1");
  EXPECT_EQ(world->hand, HAND_GUN_YELLOW);

  // A level the game cannot go on without ends it, with the file's error.
  std::strcpy(world->customLevelName, "gone");
  ASSERT_EQ(Step(*world, FrameInput{}).wait, WAIT_FRAME_KEY);
  result = Step(*world, KeyInput('r'));
  EXPECT_TRUE(result.fatal);
  EXPECT_EQ(source->status.code, ERR_FILE_NOT_FOUND);
  std::filesystem::current_path(home);
}

TEST(CoreStep, TheExitLoadsTheNextLevelEndsTheGameOrStopsTheSolver) {
  const LevelData level = LevelFromRows({"#####", "#.E.#", "#...#", "#####"}, 2, 2);
  struct Case {
    const char *what;
    bool custom;
    uint8_t levelNumber;
    bool stopAtExit;
    int loads;
    bool won;
    uint8_t levelAfter;
  };
  const Case cases[] = {{"a built-in level", false, 3, false, 1, false, 4},
                        {"the last built-in level", false, LEVEL_COUNT, false, 0, true, LEVEL_COUNT},
                        {"a level by name", true, 3, false, 1, false, 3},
                        {"the solver's", false, 3, true, 0, false, 3}};
  for (const Case &c : cases) {
    auto offline = OnLevel(level);
    World &world = offline->world;
    world.customLevel = c.custom;
    world.levelNumber = c.levelNumber;
    world.entities[PLAYER].cellX = 3;
    world.entities[PLAYER].cellY = 2;
    world.entities[PLAYER].velocity[DIR_RIGHT] = 0.5; // walking when the exit is reached
    EntryState entry{};
    FrameInput input{};
    input.stopAtExit = c.stopAtExit;
    input.entry = &entry;
    FrameResult result = Step(world, input);
    EXPECT_TRUE(result.exitReached) << c.what;
    EXPECT_EQ(result.loadCount, c.loads) << c.what;
    EXPECT_EQ(result.won, c.won) << c.what;
    EXPECT_EQ(world.levelNumber, c.levelAfter) << c.what;
    // Only a frame that goes on waits for its key; a load records how the run began.
    EXPECT_EQ(result.wait, c.loads == 1 ? WAIT_FRAME_KEY : WAIT_NONE) << c.what;
    if (c.loads == 1) {
      EXPECT_EQ(entry.kind, ENTRY_EXIT) << c.what;
      EXPECT_EQ(entry.bodies[PLAYER].velocity[DIR_RIGHT], 0.5) << c.what;
      EXPECT_EQ(entry.bodies[PLAYER].cellX, 3) << c.what; // the old level's cell, before the move
    }
  }
}

// A hazard in the middle of a fall loads the level again with the fall
// still in force; a world that takes that entry over starts its next frame
// where the hazard's frame went on: with the movement, not the tests.
TEST(CoreStep, AnEntryStateStartsTheNextFrameWhereItsLoadLeftOff) {
  const LevelData level =
      LevelFromRows({"#####", "#...#", "#...#", "#...#", "#HHH#", "#HHH#", "#####"}, 2, 2);
  auto played = OnLevel(level);
  World &world = played->world;
  world.entities[PLAYER].cellX = 3;
  world.entities[PLAYER].cellY = 5;
  world.entities[PLAYER].velocity[DIR_DOWN] = 1.25;
  world.tick = 40;
  EntryState entry{};
  FrameInput input{};
  input.entry = &entry;
  FrameResult result = Step(world, input);
  ASSERT_EQ(result.loadCount, 1);
  EXPECT_EQ(result.loads[1], LOAD_HAZARD);
  EXPECT_EQ(entry.kind, ENTRY_HAZARD);
  EXPECT_EQ(entry.tick, 40);
  EXPECT_EQ(entry.bodies[PLAYER].velocity[DIR_DOWN], 1.25);

  // A fresh world on the same level: the entry puts it back in the hazard's cell.
  auto fresh = OnLevel(level);
  ApplyEntryState(fresh->world, entry);
  result = Step(fresh->world, FrameInput{});
  EXPECT_EQ(result.loadCount, 0); // the hazard test was the load's frame's
  EXPECT_EQ(fresh->world.tick, world.tick);
  EXPECT_EQ(std::memcmp(&fresh->world.entities[PLAYER], &world.entities[PLAYER], sizeof(Entity)), 0);
  // The frame after that is a whole one again.
  fresh->world.pending.wait = WAIT_NONE;
  fresh->world.entities[PLAYER].cellX = 3;
  fresh->world.entities[PLAYER].cellY = 6;
  EXPECT_EQ(Step(fresh->world, FrameInput{}).loadCount, 1);
}

} // namespace
