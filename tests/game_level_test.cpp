// Level loading and reset: file names, what is taken over and what is kept,
// and loads that fail.
#include "game_session.h"

namespace {

// Level 9 becomes 2-4, which fits groups of five: 8 / 5 = 1 and 8 % 5 = 3, each plus one. A custom
// name replaces the whole path, so it brings its own folder and only the extension is appended.
TEST(GameLevel, FileNamesForBuiltInAndNamedLevels) {
  auto world = NewWorld();
  world->levelNumber = 9;
  LevelFileNames names = BuildLevelFileNames(*world);
  EXPECT_STREQ(names.mapFileName, "LEVELS\\2-4.MAP");
  EXPECT_STREQ(names.stateFileName, "LEVELS\\2-4.MST");
  world->customLevel = true;
  std::strcpy(world->customLevelName, "mine\\first");
  names = BuildLevelFileNames(*world);
  EXPECT_STREQ(names.mapFileName, "mine\\first.MAP");
  EXPECT_STREQ(names.stateFileName, "mine\\first.MST");
  // A longer concatenation keeps its first 255 characters.
  std::memset(world->customLevelName, 'n', 253);
  // The memset writes no terminator, so the name must be ended by hand before it is read as a
  // string.
  world->customLevelName[253] = 0;
  names = BuildLevelFileNames(*world);
  // 253 characters plus the four of ".MAP" make 257; the last two are cut, which leaves ".M".
  EXPECT_EQ(std::string(names.mapFileName), std::string(253, 'n') + ".M");
}

TEST(GameLevel, TakeOverConvertsCodesAndPlacesObjects) {
  auto world = NewWorld();
  // The 0 goes with the empty hand expected below; the levels of the next test are built without
  // it and leave HAND_GUN_YELLOW.
  LevelData level = LevelFromRows({"#GP7", "E..H"}, 0);
  level.startX = 2.5;
  level.startY = 1.25;
  // The lists count from 1: a count of 2 means slots 1 and 2.
  level.buttonCount = 2;
  level.buttons[1] = Button{2, 2, BUTTON_KIND_PLATE};
  level.buttons[2] = Button{3, 2, BUTTON_KIND_SWITCH};
  level.doorCount = 1;
  level.doors[1] = Door{2, 3, 1, 4, 1};
  level.dispenserCount = 1;
  level.dispensers[1] = Dispenser{4, 1, 1};
  UseLevel(*world, level);

  EXPECT_EQ(world->hand, HAND_EMPTY);
  // A button puts its own list index in the object grid, so ids 1 and 2 stand at (2, 2) and (3,
  // 2). The digit 7 in the rows stays as a raw tile code, and the dispenser placed on that cell
  // changes only its object.
  const struct {
    int x, y;
    uint8_t tile;
    int16_t id;
  } cells[] = {
      {1, 1, TILE_SOLID, OBJ_NONE}, {2, 1, TILE_SOLID, OBJ_GRILLE}, {3, 1, TILE_SOLID, OBJ_PORTAL_PROOF},
      {4, 1, 7, OBJ_DISPENSER},     {1, 2, TILE_EXIT, OBJ_NONE},    {2, 2, TILE_EMPTY, 1},
      {3, 2, TILE_EMPTY, 2},        {4, 2, TILE_HAZARD, OBJ_NONE}};
  for (const auto &cell : cells) {
    EXPECT_EQ(TileAt(*world, cell.x, cell.y), cell.tile) << cell.x << "," << cell.y;
    EXPECT_EQ(ObjectAt(*world, cell.x, cell.y), cell.id) << cell.x << "," << cell.y;
  }
  EXPECT_EQ(world->entities[PLAYER].x, 2.5);
  EXPECT_EQ(world->entities[PLAYER].y, 1.25);
  EXPECT_EQ(world->doors[1].openX, 4);
  EXPECT_EQ(world->entities[2].x, 4.0); // the cube waits below its dispenser, not yet in the grids
  EXPECT_EQ(world->entities[2].y, 2.0);
  EXPECT_EQ(world->levelWidth, 4);
  EXPECT_EQ(world->levelHeight, 2);
}

TEST(GameLevel, ALoadReplacesTheLevelAndKeepsMotionAndProgress) {
  auto world = NewWorld();
  // The first level is larger than the second in its grid and its lists, so anything the second
  // load fails to clear stays visible.
  LevelData first = LevelFromRows({"....", "####"});
  first.buttonCount = 3;
  for (int b = 1; b <= 3; ++b) first.buttons[b] = Button{static_cast<uint8_t>(b), 1, BUTTON_KIND_SWITCH};
  first.doorCount = 2;
  first.doors[2] = Door{1, 3, 1, 4, 1};
  first.dispenserCount = 2;
  UseLevel(*world, first);
  world->buttons[3].state = 1;
  world->portals[1] = Portal{2, 2, DIR_DOWN};
  world->portals[2] = Portal{3, 2, DIR_DOWN};
  // (90, 90) lies outside both levels; finding it empty later shows that clearing is not limited
  // to the level's own rectangle.
  SetTile(*world, 90, 90, TILE_PORTAL);
  world->walkLeft = true;
  Entity &player = world->entities[PLAYER];
  player.velocity[DIR_DOWN] = 3.5;
  player.push[DIR_DOWN] = 10.0;
  player.cellX = 7;
  player.cellY = 8;
  player.gapDown = 1.5;
  world->dispensers[2].lastButtonState = 1;
  world->carriedCube = 2;
  world->tick = 77;
  world->levelNumber = 4;

  LevelData second = LevelFromRows({"."});
  second.buttonCount = 1;
  second.buttons[1] = Button{1, 1, BUTTON_KIND_PLATE};
  second.dispenserCount = 1;
  second.dispensers[1] = Dispenser{1, 1, 1};
  UseLevel(*world, second);

  EXPECT_EQ(world->hand, HAND_GUN_YELLOW);
  EXPECT_EQ(world->portals[1].x, 0);
  EXPECT_EQ(world->portals[2].facing, 0);
  EXPECT_EQ(TileAt(*world, 90, 90), TILE_EMPTY);
  EXPECT_FALSE(world->walkLeft);
  EXPECT_EQ(world->buttons[3].state, 0); // cleared beyond the new count too
  EXPECT_EQ(world->buttons[3].x, 0);
  // Clearing a button resets its state and position but leaves its kind, so a slot beyond
  // buttonCount can still hold an old kind.
  EXPECT_EQ(world->buttons[3].kind, BUTTON_KIND_SWITCH);
  EXPECT_EQ(world->doorCount, 0);
  const Door cleared{};
  EXPECT_EQ(std::memcmp(&world->doors[2], &cleared, sizeof(Door)), 0); // every door record is cleared
  // The new level has one dispenser, yet slot 2 keeps the button state it last saw.
  EXPECT_EQ(world->dispensers[2].lastButtonState, 1);
  EXPECT_EQ(player.velocity[DIR_DOWN], 3.5);
  EXPECT_EQ(player.push[DIR_DOWN], 10.0);
  // The cell stays at (7, 8) although the new level is one cell wide; it is MovementStep that sets
  // it, not the load.
  EXPECT_EQ(player.cellX, 7);
  EXPECT_EQ(player.cellY, 8);
  EXPECT_EQ(player.gapDown, 1.5);
  EXPECT_EQ(world->carriedCube, 2);
  EXPECT_EQ(world->tick, 77);
  EXPECT_EQ(world->levelNumber, 4);
}

TEST(GameLevel, ALevelWithoutRowsOrColumnsStillTakesItsLists) {
  auto world = NewWorld();
  LevelData level{};
  level.levelWidth = 5; // and no rows
  level.dispenserCount = 1;
  // (3, 3) is outside a level of no rows, but the dispenser is still entered there and its cube,
  // entity 2, waits one row below.
  level.dispensers[1] = Dispenser{3, 3, 0};
  UseLevel(*world, level);
  EXPECT_EQ(TileAt(*world, 1, 1), TILE_EMPTY);
  EXPECT_EQ(ObjectAt(*world, 3, 3), OBJ_DISPENSER);
  EXPECT_EQ(world->entities[2].y, 4.0);
}

class GameLevelFiles : public GameFolderTest {};

// The files are installed as "levels/1-1" and "Mine" but asked for as "LEVELS\1-1" and "mine", so
// both folder and file names have to match without regard to case.
TEST_F(GameLevelFiles, LoadsBuiltInAndNamedLevelsIgnoringLetterCase) {
  InstallLevel("room", "levels/1-1");
  InstallLevel("plate", "Mine");
  auto world = NewWorld();
  world->levelNumber = 1;
  ASSERT_TRUE(LoadLevel(*world));
  EXPECT_EQ(world->levelWidth, 12);
  EXPECT_EQ(world->entities[PLAYER].x, 3.0);
  world->customLevel = true;
  std::strcpy(world->customLevelName, "mine");
  ASSERT_TRUE(LoadLevel(*world));
  EXPECT_EQ(world->buttonCount, 1);
  EXPECT_EQ(ObjectAt(*world, 3, 7), 1);
}

TEST_F(GameLevelFiles, ALevelThatCannotBeReadLeavesTheWorldAsItWas) {
  InstallLevel("room", "LEVELS/1-1");
  InstallLevel("wide", "wide");
  WriteTextFile("nomst.MAP", ReadTextFile(std::string(FIXTURES_DIR) + "/game/room.map"));
  // The state file is well formed, so the error can only come from the "x" in the map.
  WriteTextFile("bad.MAP", "1 0 x 3\r\n");
  WriteTextFile("bad.MST", "1 1\r\n0\r\n0\r\n0\r\n");
  auto world = NewWorld();
  world->levelNumber = 1;
  ASSERT_TRUE(LoadLevel(*world));
  // A successful load clears walking flags and portals; setting them here makes a reset that runs
  // before the files are read show up in the comparison.
  world->walkRight = true;
  world->portals[1] = Portal{5, 5, DIR_UP};

  struct Case {
    const char *name;
    int code;
  };
  const Case cases[] = {{"missing", ERR_FILE_NOT_FOUND},
                        {"nomst", ERR_FILE_NOT_FOUND},
                        {"bad", ERR_INVALID_NUMBER},
                        {"wide", ERR_LEVEL_TOO_LARGE},
                        {"nofolder\\x", ERR_PATH_NOT_FOUND}};
  for (const Case &c : cases) {
    auto before = NewWorld();
    std::memcpy(before.get(), world.get(), sizeof(World));
    world->customLevel = true;
    std::strcpy(world->customLevelName, c.name);
    // The name is the test's own input, so it is written to both worlds. Both buffers held the
    // same bytes before, so what remains behind the shorter names is equal too and memcmp can
    // cover the whole World.
    before->customLevel = true;
    std::strcpy(before->customLevelName, c.name);
    FileStatus status;
    EXPECT_FALSE(TryLoadCurrentLevel(*world, status)) << c.name;
    EXPECT_EQ(status.code, c.code) << c.name;
    EXPECT_EQ(std::memcmp(world.get(), before.get(), sizeof(World)), 0) << c.name;

    // Here RunTimeError ends in a ProgramEnded exception carrying the error code as exit code;
    // coming back from the call is the failure.
    try {
      RunTimeError(status);
      ADD_FAILURE() << c.name << " did not stop the program";
    } catch (const ProgramEnded &end) {
      EXPECT_EQ(end.exitCode, c.code) << c.name;
    }
  }
}

} // namespace
