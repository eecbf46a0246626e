// Start-up with OPTIONS.DAT and the order of the steps of one frame.
#include "game_session.h"

namespace {

class GameFrame : public GameFolderTest {};

TEST_F(GameFrame, StepTimeIsTheLow16BitsOfTheFirstNumberInOptions) {
  struct Case {
    const char *text; // nullptr: no OPTIONS.DAT
    int exitCode;     // -1: starts
    int stepTime;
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
    auto world = NewWorld();
    EXPECT_EQ(StartGame(*world), c.exitCode) << (c.text ? c.text : "no file");
    if (c.exitCode < 0) {
      EXPECT_EQ(world->stepTime, c.stepTime) << c.text;
    }
  }
}

TEST_F(GameFrame, FramesPauseForTheStepTime) {
  InstallLevel("room", "LEVELS/1-1");
  for (int stepTime : {0, 25}) {
    WriteTextFile("OPTIONS.DAT", std::to_string(stepTime) + "\r\n");
    auto world = NewWorld();
    ASSERT_EQ(StartGame(*world), -1);
    double before = HeadlessClockMs();
    RunFrames(*world, 3);
    EXPECT_EQ(HeadlessClockMs() - before, 3.0 * stepTime);
  }
}

TEST_F(GameFrame, TheFirstLevelIsReadBeforeOptionsAndTheScreenIsNotCleared) {
  Screen().cells[30][70].glyph = U'Q';
  auto world = NewWorld();
  EXPECT_EQ(StartGame(*world), ERR_PATH_NOT_FOUND); // no LEVELS folder, and no OPTIONS.DAT either
  EXPECT_EQ(ConsoleRowText(1).rfind("Runtime error 3 at $", 0), 0u) << ConsoleRowText(1);
  std::filesystem::create_directory("LEVELS");
  EXPECT_EQ(StartGame(*world), ERR_FILE_NOT_FOUND);

  HeadlessReset();
  Screen().cells[30][70].glyph = U'Q';
  InstallLevel("room", "LEVELS/1-1");
  WriteTextFile("OPTIONS.DAT", "0\r\n");
  world = NewWorld();
  ASSERT_EQ(StartGame(*world), -1);
  EXPECT_EQ(world->levelNumber, 1);
  EXPECT_EQ(world->tick, 0);
  EXPECT_FALSE(world->customLevel);
  EXPECT_EQ(world->entities[PLAYER].cellX, 0); // no cell until the first movement step
  RunFrames(*world, 1);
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
  auto world = NewWorld();
  ASSERT_EQ(StartGame(*world), -1);
  RunFrames(*world, 1);
  EXPECT_EQ(world->levelNumber, 1); // the first frame's cell is (0, 0)
  RunFrames(*world, 1);
  EXPECT_EQ(world->levelNumber, 2); // one exit per frame, even onto another exit
  RunFrames(*world, 1);
  EXPECT_EQ(world->levelNumber, 3);
  // The plate of level 3 lies under the old cell's body and is weighed in the
  // same frame; the new start cell takes over only after the movement step.
  EXPECT_EQ(world->buttons[1].state, 1);
  EXPECT_EQ(world->entities[PLAYER].cellX, 8);
  RunFrames(*world, 1);
  EXPECT_EQ(world->buttons[1].state, 0);
  EXPECT_EQ(world->levelNumber, 3);
}

TEST_F(GameFrame, OneKeyPerFrameAfterThePause) {
  InstallLevel("room", "LEVELS/1-1");
  WriteTextFile("OPTIONS.DAT", "10\r\n");
  auto world = NewWorld();
  ASSERT_EQ(StartGame(*world), -1);
  QueueKeys(std::string("da\0K", 4));
  const struct {
    int lastKey;
    bool walkLeft, walkRight;
  } frames[] = {
      {'d', false, true}, {'a', true, false}, {0, true, false}, {'K', true, false}, {'K', true, false}};
  for (const auto &expected : frames) {
    RunFrames(*world, 1);
    EXPECT_EQ(world->lastKey, expected.lastKey);
    EXPECT_EQ(world->walkLeft, expected.walkLeft);
    EXPECT_EQ(world->walkRight, expected.walkRight);
  }
}

} // namespace
