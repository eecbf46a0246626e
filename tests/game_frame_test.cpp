// Start-up with OPTIONS.DAT and the order of the steps of one frame.
#include "game_session.h"

namespace {

class GameFrame : public GameFolderTest {};

TEST_F(GameFrame, StepTimeIsTheLow16BitsOfTheFirstNumberInOptions) {
  struct Case {
    const char *text; // nullptr: no OPTIONS.DAT
    int exitCode;     // -1: starts
    int StepTime;
  };
  const Case cases[] = {{"10\r\n", -1, 10},
                        {"0\r\n", -1, 0},
                        {"", -1, 0},
                        {"  \r\n 65536 junk\r\n", -1, 0},
                        {"-1\r\n", -1, 65535},
                        {"70000 5\r\n", -1, 4464},
                        {"ten\r\n", ERR_INVALID_NUMBER, 0},
                        {nullptr, ERR_FILE_NOT_FOUND, 0}};
  InstallLevel("room", "LEVELS/1-1");
  for (const Case &c : cases) {
    std::filesystem::remove("OPTIONS.DAT");
    if (c.text != nullptr) WriteTextFile("OPTIONS.DAT", c.text);
    auto game = NewGame();
    EXPECT_EQ(StartGame(*game), c.exitCode) << (c.text ? c.text : "no file");
    if (c.exitCode < 0) {
      EXPECT_EQ(game->StepTime, c.StepTime) << c.text;
    }
  }
}

// A frame starts four step times after the one before (16 ms for 4); the
// virtual clock moves to each frame's start.
TEST_F(GameFrame, FramesStartFourStepTimesApart) {
  InstallLevel("room", "LEVELS/1-1");
  for (int StepTime : {0, 4, 25}) {
    HeadlessReset();
    WriteTextFile("OPTIONS.DAT", std::to_string(StepTime) + "\r\n");
    auto game = NewGame();
    ASSERT_EQ(StartGame(*game), -1);
    double before = HeadlessClockMs();
    RunFrames(*game, 3);
    EXPECT_EQ(HeadlessClockMs() - before, 3.0 * 4 * StepTime);
  }
}

// Time spent elsewhere (a wait for a key, say) is not made up afterwards: the
// next frame starts at once and the ones after keep their period.
TEST_F(GameFrame, ALateFrameStartsAtOnceWithoutCatchingUp) {
  InstallLevel("room", "LEVELS/1-1");
  WriteTextFile("OPTIONS.DAT", "4\r\n");
  auto game = NewGame();
  ASSERT_EQ(StartGame(*game), -1);
  RunFrames(*game, 1);
  SleepMs(1000); // one second spent outside the frames
  double late = HeadlessClockMs();
  RunFrames(*game, 1);
  EXPECT_EQ(HeadlessClockMs(), late);
  RunFrames(*game, 2);
  EXPECT_EQ(HeadlessClockMs() - late, 2 * 16.0);
}

TEST_F(GameFrame, TheFirstLevelIsReadBeforeOptionsAndTheScreenIsNotCleared) {
  Screen().cells[30][70].glyph = U'Q';
  auto game = NewGame();
  World *world = &game->world;
  EXPECT_EQ(StartGame(*game), ERR_PATH_NOT_FOUND); // no LEVELS folder, and no OPTIONS.DAT either
  EXPECT_EQ(ConsoleRowText(1).rfind("Runtime error 3 at $", 0), 0u) << ConsoleRowText(1);
  std::filesystem::create_directory("LEVELS");
  EXPECT_EQ(StartGame(*game), ERR_FILE_NOT_FOUND);

  HeadlessReset();
  Screen().cells[30][70].glyph = U'Q';
  InstallLevel("room", "LEVELS/1-1");
  WriteTextFile("OPTIONS.DAT", "0\r\n");
  game = NewGame();
  world = &game->world;
  ASSERT_EQ(StartGame(*game), -1);
  EXPECT_EQ(world->levelNumber, 1);
  EXPECT_EQ(world->tick, 0);
  EXPECT_FALSE(world->customLevel);
  EXPECT_EQ(world->entities[PLAYER].cellX, 0); // no cell until the first movement step
  RunFrames(*game, 1);
  EXPECT_EQ(world->tick, 1);
  EXPECT_EQ(world->entities[PLAYER].cellX, 3);
  EXPECT_EQ(world->entities[PLAYER].cellY, 6);
  EXPECT_EQ(ConsoleCell(70, 30).glyph, U'Q'); // off the level: never drawn
}

// The exit test of a frame loads the next level; the rest of that frame still
// uses the player's cell from the old level.
TEST_F(GameFrame, TestsAfterAnExitSeeTheNewLevelAtTheOldCell) {
  InstallLevel("exit", "LEVELS/1-1");
  InstallLevel("exit", "LEVELS/1-2");
  InstallLevel("plate", "LEVELS/1-3");
  InstallLevel("room", "LEVELS/1-4");
  WriteTextFile("OPTIONS.DAT", "0\r\n");
  auto game = NewGame();
  World *world = &game->world;
  ASSERT_EQ(StartGame(*game), -1);
  RunFrames(*game, 1);
  EXPECT_EQ(world->levelNumber, 1); // the first frame's cell is (0, 0)
  RunFrames(*game, 1);
  EXPECT_EQ(world->levelNumber, 2); // one exit per frame, even onto another exit
  RunFrames(*game, 1);
  EXPECT_EQ(world->levelNumber, 3);
  // The plate of level 3 lies under the old cell's body and is weighed in the
  // same frame; the new start cell takes over only after the movement step.
  EXPECT_EQ(world->buttons[1].state, 1);
  EXPECT_EQ(world->entities[PLAYER].cellX, 8);
  RunFrames(*game, 1);
  EXPECT_EQ(world->buttons[1].state, 0);
  EXPECT_EQ(world->levelNumber, 3);
}

// One frame over a level where the steps meet: a door leaf in a glow cell, a
// player standing in a portal anchor, the glow drawn by the tick.
TEST_F(GameFrame, StepsRunInTheirOrder) {
  auto game = NewGame();
  World *world = &game->world;
  LevelData level =
      LevelFromRows({"############", "#..........#", "#..........#", "#..........#", "#..........#",
                     "#..........#", "#..........#", "#..........#", "#..........#", "############"});
  level.buttonCount = 1;
  level.buttons[1] = Button{6, 9, BUTTON_KIND_SWITCH}; // off: the door stays closed
  level.doorCount = 1;
  level.doors[1] = Door{1, 2, 5, 8, 8}; // closed in the lower glow cell of portal 1
  level.startX = 1;
  level.startY = 4;
  UseLevel(*world, level);
  // Two left-wall portals: passing from one to the other stops the walk.
  world->portals[PORTAL_YELLOW] = Portal{1, 4, DIR_LEFT};
  world->portals[PORTAL_BLUE] = Portal{1, 7, DIR_LEFT};
  OpenPortalCells(*world);
  world->entities[PLAYER].cellX = 1;
  world->entities[PLAYER].cellY = 4;
  world->walkLeft = true;

  GameRun run = RunFrames(*game, 1);
  ASSERT_EQ(run.frames, 1);
  // The footprints are stamped after the mechanisms.
  EXPECT_EQ(ObjectAt(*world, 2, 5), OBJ_PORTAL_GLOW);
  // The tick is counted before the picture is composed: tick 1 draws the medium shade.
  EXPECT_EQ(world->tick, 1);
  EXPECT_EQ(game->picture.currentFrame.cells[LAYER_CHAR][4][2], 177);
  // Portal contact comes after movement and before the picture: the passage
  // cleared the walk flag that row 50 shows.
  EXPECT_EQ(world->entities[PLAYER].x, 2.0);
  EXPECT_EQ(world->entities[PLAYER].y, 7.0);
  EXPECT_FALSE(world->walkLeft);
  EXPECT_EQ(game->picture.currentFrame.cells[LAYER_TEXT][STATUS_ROW][1], 0);
}

TEST_F(GameFrame, OneKeyPerFrameAfterThePause) {
  InstallLevel("room", "LEVELS/1-1");
  WriteTextFile("OPTIONS.DAT", "10\r\n");
  auto game = NewGame();
  World *world = &game->world;
  ASSERT_EQ(StartGame(*game), -1);
  QueueKeys(std::string("da\0K", 4));
  const struct {
    int lastKey;
    bool walkLeft, walkRight;
  } frames[] = {
      {'d', false, true}, {'a', true, false}, {0, true, false}, {'K', true, false}, {'K', true, false}};
  for (const auto &expected : frames) {
    RunFrames(*game, 1);
    EXPECT_EQ(world->lastKey, expected.lastKey);
    EXPECT_EQ(world->walkLeft, expected.walkLeft);
    EXPECT_EQ(world->walkRight, expected.walkRight);
  }
}

} // namespace
