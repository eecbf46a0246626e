// The key table, level progression, SAVE.DAT and loading a level by name,
// with the failures that are reported and survived.
#include <sys/stat.h>

#include "game_session.h"

namespace {

class GameCommands : public GameFolderTest {
protected:
  // A started game on LEVELS/1-1 (the walled room), one frame run.
  std::unique_ptr<Game> Started(const char *firstLevel = "room") {
    InstallLevel(firstLevel, "LEVELS/1-1");
    WriteTextFile("OPTIONS.DAT", "0\r\n");
    auto game = NewGame();
    EXPECT_EQ(StartGame(*game), -1);
    RunFrames(*game, 1);
    return game;
  }
};

std::unique_ptr<Game> Copy(const Game &game) {
  auto copy = NewGame();
  std::memcpy(static_cast<void *>(copy.get()), &game, sizeof(Game));
  copy->world.levels = &copy->levels;
  return copy;
}

// The game as the player sees it: everything but the level-reading scratch,
// what a prompt keeps while it reads, the record of what the console shows
// and the notice outside the picture.
bool SameGame(const Game &a, const Game &b) {
  auto copy = Copy(b);
  std::memcpy(static_cast<void *>(&copy->levels), &a.levels, sizeof(LevelSource));
  copy->world.levels = a.world.levels;
  copy->world.pending = a.world.pending;
  std::memcpy(&copy->picture.previousFrame, &a.picture.previousFrame, sizeof(FrameBuffer));
  copy->notice = a.notice;
  return std::memcmp(&a, copy.get(), sizeof(Game)) == 0;
}

// Every console cell shows what the last composed picture holds (the
// bottom-right one aside, whose character is never written).
void ExpectConsoleShowsFrame(const Game &game) {
  const Picture &world = game.picture;
  for (int row = 1; row <= 50; ++row)
    for (int column = 1; column <= 80; ++column) {
      if (row == 50 && column == 80) continue;
      const ScreenCell &cell = ConsoleCell(column, row);
      ASSERT_EQ(cell.glyph, Cp437Glyph(world.currentFrame.cells[LAYER_CHAR][row][column]))
          << column << "," << row;
      ASSERT_EQ(cell.fg, world.currentFrame.cells[LAYER_TEXT][row][column]) << column << "," << row;
      ASSERT_EQ(cell.bg, world.currentFrame.cells[LAYER_BACK][row][column]) << column << "," << row;
    }
}

TEST_F(GameCommands, KeyTableWalksJumpsAndIgnoresEveryOtherCode) {
  auto game = Started();
  struct Case {
    int code;
    bool walkLeft, walkRight;
    double pushUp;
  };
  // From walking right.
  const Case cases[] = {
      {'a', true, false, 0.0}, {'d', false, true, 0.0}, {'s', false, false, 0.0}, {'w', false, true, 15.1}};
  for (const Case &c : cases) {
    auto copy = Copy(*game);
    copy->world.walkRight = true;
    PressGameKey(*copy, c.code);
    EXPECT_EQ(copy->world.walkLeft, c.walkLeft) << char(c.code);
    EXPECT_EQ(copy->world.walkRight, c.walkRight) << char(c.code);
    EXPECT_EQ(copy->world.entities[PLAYER].push[DIR_UP], c.pushUp) << char(c.code);
  }
  const int ignored[] = {0,   72,  75,  77,  80,  'A', 'D', 'S', 'W', 'X',
                         'R', 'E', 'M', 'q', ' ', 13,  27,  '{', 255};
  for (int code : ignored) {
    // The key is the last one taken, and nothing else changes.
    auto expected = Copy(*game);
    expected->world.lastKey = static_cast<uint8_t>(code);
    auto copy = Copy(*game);
    PressGameKey(*copy, code);
    EXPECT_TRUE(SameGame(*expected, *copy)) << "code " << code;
  }
}

TEST_F(GameCommands, QuitClearsTheScreenInTheCurrentColours) {
  auto game = Started();
  SetTextColor(5);
  SetBackColor(3);
  try {
    PressGameKey(*game, 'x');
    FAIL() << "x did not end the program";
  } catch (const ProgramEnded &end) {
    EXPECT_EQ(end.exitCode, 0);
  }
  for (int row = 1; row <= 50; ++row)
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(ConsoleCell(column, row).glyph, U' ');
      ASSERT_EQ(ConsoleCell(column, row).fg, 5);
      ASSERT_EQ(ConsoleCell(column, row).bg, 3);
    }
}

TEST_F(GameCommands, SaveAndLoadTheReachedLevel) {
  auto game = Started();
  World *world = &game->world;
  InstallLevel("plate", "LEVELS/1-4");
  InstallLevel("hazard", "mine");
  world->levelNumber = 4;
  PressGameKey(*game, '[');
  EXPECT_EQ(ReadTextFile("SAVE.DAT"), "4\r\n");

  // A named level is loaded; [ leaves SAVE.DAT alone there.
  QueueKeys("mine\r");
  PressGameKey(*game, 'm');
  ASSERT_TRUE(world->customLevel);
  world->levelNumber = 7;
  PressGameKey(*game, '[');
  EXPECT_EQ(ReadTextFile("SAVE.DAT"), "4\r\n");

  // ] goes back to the built-in levels, at the start of the saved one.
  world->entities[PLAYER].x = 9.0;
  PressGameKey(*game, ']');
  EXPECT_FALSE(world->customLevel);
  EXPECT_EQ(world->levelNumber, 4);
  EXPECT_EQ(world->buttonCount, 1);
  EXPECT_EQ(world->entities[PLAYER].x, 8.0);

  // The number's low 8 bits name the level; the rest of its line is skipped.
  WriteTextFile("SAVE.DAT", "260 99\r\n");
  world->levelNumber = 1;
  PressGameKey(*game, ']');
  EXPECT_EQ(world->levelNumber, 4);
}

TEST_F(GameCommands, SaveThatCannotBeWrittenStopsTheProgram) {
  auto game = Started();
  std::filesystem::create_directory("SAVE.DAT");
  try {
    PressGameKey(*game, '[');
    FAIL() << "[ did not stop";
  } catch (const ProgramEnded &end) {
    EXPECT_NE(end.exitCode, 0);
  }
}

// ] and m that cannot load report what failed on row 50, wait for one key
// and go on with the level, the mode and every field as they were.
TEST_F(GameCommands, FailedLoadsAreReportedAndLeaveTheGameAsItWas) {
  struct Case {
    const char *name;
    const char *saveFile; // nullptr: none
    int key;
    std::string typed; // the keys typed after the command, with the key that ends the message
    const char *message;
  };
  const Case cases[] = {
      {"no SAVE.DAT", nullptr, ']', "z", "Cannot load saved level: SAVE.DAT: No such file or directory"},
      {"not a number", "three\r\n", ']', "z", "Cannot load saved level: SAVE.DAT: "},
      {"level 12", "12\r\n", ']', "z", "SAVE.DAT: level 12 is not a level from 1 to 9"},
      {"empty SAVE.DAT", "", ']', "z", "SAVE.DAT: level 0 is not a level from 1 to 9"},
      {"saved level missing", "3\r\n", ']', "z",
       "Cannot load level: LEVELS\\1-3.MAP: No such file or directory"},
      {"no such name", nullptr, 'm', "nope\rz", "Cannot load level: nope.MAP: No such file or directory"},
      {"arrow key ends the message", nullptr, 'm', std::string("nope\r\0H", 7),
       "Cannot load level: nope.MAP: "},
      {"half a level", nullptr, 'm', "half\rz", "Cannot load level: half.MST: No such file or directory"},
  };
  for (const Case &c : cases) {
    HeadlessReset();
    auto game = Started();
    World *world = &game->world;
    InstallLevel("room", "named");
    WriteTextFile("half.MAP", ReadTextFile(std::string(FIXTURES_DIR) + "/game/room.map"));
    std::filesystem::remove("SAVE.DAT");
    if (c.saveFile != nullptr) WriteTextFile("SAVE.DAT", c.saveFile);
    // In custom mode with a name, walking, a portal placed.
    QueueKeys("named\r");
    PressGameKey(*game, 'm');
    world->walkLeft = true;
    world->portals[1] = Portal{1, 4, DIR_LEFT};
    world->levelNumber = 2;
    world->lastKey = static_cast<uint8_t>(c.key);
    RunFrames(*game, 1);
    auto before = Copy(*game);

    QueueKeys(c.typed);
    PressGameKey(*game, c.key);
    EXPECT_EQ(ConsoleRowText(50).rfind(c.message, 0), 0u) << c.name << ": " << ConsoleRowText(50);
    EXPECT_FALSE(HeadlessKeysLeft()) << c.name << ": the message takes one key";
    EXPECT_TRUE(SameGame(*before, *game)) << c.name;
    EXPECT_TRUE(world->customLevel) << c.name;
    EXPECT_STREQ(world->customLevelName, "named") << c.name;

    // The next frame draws the whole picture again.
    GameRun run = RunFrames(*game, 1);
    EXPECT_EQ(run.frames, 1) << c.name;
    ExpectConsoleShowsFrame(*game);
  }
}

// A FIFO or a device in a level's place is refused at once, at start-up as
// a run-time error and at the m prompt as a message; a name too long for
// the row is shortened in its middle, never the reason.
TEST_F(GameCommands, SpecialFilesAndLongNamesAreRefusedWithTheWholeReason) {
  std::filesystem::create_directories("LEVELS");
  ASSERT_EQ(mkfifo("LEVELS/1-1.MAP", 0644), 0);
  WriteTextFile("OPTIONS.DAT", "0\r\n");
  alarm(60); // a read that waits ends the test instead of hanging it
  auto stopped = NewGame();
  EXPECT_EQ(StartGame(*stopped), ERR_ACCESS_DENIED);
  std::filesystem::remove("LEVELS/1-1.MAP");

  auto game = Started();
  World *world = &game->world;
  std::filesystem::create_symlink("/dev/zero", "zero.MAP");
  const struct {
    std::string name;
    const char *reason;
  } cases[] = {
      {"zero", ": zero.MAP: not a regular file but a device"},
      {std::string(250, 'n'), "nnnn...nnnnnnnnnnn.MAP: No such file or directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    QueueKeys(c.name + "\rz");
    PressGameKey(*game, 'm');
    std::string row = ConsoleRowText(50);
    EXPECT_EQ(row.rfind("Cannot load level: ", 0), 0u) << row;
    std::string shown = row.substr(0, row.find_last_not_of(' ') + 1);
    ASSERT_GE(shown.size(), std::strlen(c.reason)) << row;
    EXPECT_EQ(shown.substr(shown.size() - std::strlen(c.reason)), c.reason) << row;
    EXPECT_FALSE(world->customLevel);
  }
  alarm(0);
}

TEST_F(GameCommands, LoadByNameReadsALineAndRedrawsEverything) {
  auto game = Started();
  World *world = &game->world;
  InstallLevel("plate", "one");
  InstallLevel("gunless", "sub/two");
  RunFrames(*game, 1);
  SetTextColor(5);
  SetBackColor(3);
  QueueKeys("one\r");
  PressGameKey(*game, 'm');
  EXPECT_TRUE(world->customLevel);
  EXPECT_STREQ(world->customLevelName, "one");
  EXPECT_EQ(world->levelNumber, 1);
  EXPECT_EQ(Screen().scrollCount, 1u); // the typed line's end at row 50
  // The name was echoed from the bottom-left cell in light grey on black.
  EXPECT_EQ(ConsoleCell(1, 49).glyph, U'o');
  EXPECT_EQ(ConsoleCell(1, 49).fg, 7);
  EXPECT_EQ(ConsoleCell(1, 49).bg, 0);
  RunFrames(*game, 1);
  ExpectConsoleShowsFrame(*game);

  // A second m waits for a new line; typed text is kept as it is.
  QueueKeys("SUB\\TWO\r");
  PressGameKey(*game, 'm');
  EXPECT_STREQ(world->customLevelName, "SUB\\TWO");
  EXPECT_EQ(world->hand, HAND_EMPTY);
  // In custom mode r and the exit replay the named level.
  world->entities[PLAYER].x = 5.0;
  PressGameKey(*game, 'r');
  EXPECT_EQ(world->entities[PLAYER].x, 3.0);
  SetTile(*world, 5, 5, TILE_EXIT);
  world->entities[PLAYER].cellX = 5;
  world->entities[PLAYER].cellY = 5;
  world->entities[PLAYER].x = 5.0;
  CheckTiles(*world);
  EXPECT_EQ(world->levelNumber, 1);
  EXPECT_EQ(world->entities[PLAYER].x, 3.0);
  EXPECT_EQ(TileAt(*world, 5, 5), TILE_EMPTY);
}

TEST_F(GameCommands, HazardRestartsWithTheMotionStillInForce) {
  auto game = Started("hazard");
  World *world = &game->world;
  Entity &player = world->entities[PLAYER];
  player.cellX = 3;
  player.cellY = 6;
  player.x = 3.0;
  player.velocity[DIR_DOWN] = 2.5;
  player.push[DIR_DOWN] = 10.0;
  world->walkRight = true;
  CheckTiles(*world);
  EXPECT_EQ(player.x, 8.0);
  EXPECT_EQ(player.velocity[DIR_DOWN], 2.5);
  EXPECT_EQ(player.push[DIR_DOWN], 10.0);
  EXPECT_FALSE(world->walkRight);
}

TEST_F(GameCommands, TheExitOfTheNinthLevelEndsTheGameLeavingThePicture) {
  auto game = Started("exit");
  World *world = &game->world;
  world->levelNumber = 9;
  world->entities[PLAYER].cellX = 3;
  world->entities[PLAYER].cellY = 6;
  RunFrames(*game, 1);
  ScreenModel before = Screen();
  GameRun run = RunFrames(*game, 1);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(std::memcmp(&before, &Screen(), sizeof(ScreenModel)), 0);
}

TEST_F(GameCommands, ANextBuiltInLevelThatCannotBeReadStopsTheProgram) {
  auto game = Started("exit");
  World *world = &game->world;
  GameRun run = RunFrames(*game, 1);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, ERR_FILE_NOT_FOUND);
  EXPECT_EQ(world->levelNumber, 2);
}

} // namespace
