// What the game tells the player outside its picture: a death, a save, a cube
// that stays in the hands, the two questions, and the folder form after a
// bare name; and how long a notice of what happened stands.
#include <filesystem>

#include "game_session.h"

namespace {

class GameNotices : public GameFolderTest {
protected:
  // A started game on LEVELS/1-1, the walled room (start (3, 6), the body
  // cell below it), one frame run; `stepTime` paces the headless clock.
  std::unique_ptr<Game> Started(const char *stepTime = "0") {
    InstallLevel("room", "LEVELS/1-1");
    WriteTextFile("OPTIONS.DAT", std::string(stepTime) + "\r\n");
    auto game = NewGame();
    EXPECT_EQ(StartGame(*game), -1);
    RunFrames(*game, 1);
    return game;
  }
};

// A key whose command reads more keys than are queued: the read ends the run
// where it waits.
void PressUntilKeysRunOut(Game &game, int code) {
  try {
    PressGameKey(game, code);
  } catch (const InputEnded &) {}
}

// The player's head on a hazard tile: the next frame's test restarts the level.
void StepOntoHazard(Game &game) {
  World &world = game.world;
  SetTile(world, 6, 6, TILE_HAZARD);
  world.entities[PLAYER].cellX = 6;
  world.entities[PLAYER].cellY = 6;
  RunFrames(game, 1);
}

void LoadByName(Game &game, const char *typed) {
  QueueKeys(typed);
  PressGameKey(game, 'm');
}

TEST_F(GameNotices, ADeathSaysWhichLevelStartsAgain) {
  auto game = Started();
  StepOntoHazard(*game);
  EXPECT_STREQ(ConsoleNotice(), "Lost to a hazard: 1-1 starts again.");
  InstallLevel("room", "mine");
  LoadByName(*game, "mine\r");
  StepOntoHazard(*game);
  EXPECT_STREQ(ConsoleNotice(), "Lost to a hazard: mine starts again.");
}

struct SaveCase {
  const char *saveFile; // SAVE.DAT before "[" in a level loaded by name; nullptr: none
  const char *notice;
};

TEST_F(GameNotices, ASaveSaysWhatTheLoadKeyLoadsAndANamedLevelThatNothingIsSaved) {
  auto game = Started();
  game->world.levelNumber = 3;
  PressGameKey(*game, '[');
  EXPECT_STREQ(ConsoleNotice(), "Saved: ] loads 1-3.");

  InstallLevel("room", "mine");
  LoadByName(*game, "mine\r");
  const SaveCase cases[] = {
      {nullptr, "Not saved: [ saves only the built-in levels, and ] has no saved level yet."},
      {"4\r\n", "Not saved: [ saves only the built-in levels; ] loads 1-4."},
      {"265\r\n",
       "Not saved: [ saves only the built-in levels; ] loads 2-4."}, // its low 8 bits, as ] reads it
      {"0\r\n", "Not saved: [ saves only the built-in levels; SAVE.DAT names no level for ]."},
      {"four\r\n", "Not saved: [ saves only the built-in levels; ] cannot read SAVE.DAT."},
  };
  for (const SaveCase &c : cases) {
    std::filesystem::remove("SAVE.DAT");
    if (c.saveFile != nullptr) WriteTextFile("SAVE.DAT", c.saveFile);
    PressGameKey(*game, '[');
    EXPECT_STREQ(ConsoleNotice(), c.notice) << (c.saveFile != nullptr ? c.saveFile : "no SAVE.DAT");
    if (c.saveFile != nullptr) {
      EXPECT_EQ(ReadTextFile("SAVE.DAT"), c.saveFile); // untouched
    }
  }
}

struct PutDownCase {
  bool leftWall, rightWall; // beside the body cell
  const char *sideKeys;
  const char *notice;
};

TEST_F(GameNotices, ThePutDownAsksForItsSideAndSaysWhenTheCubeStaysCarried) {
  const PutDownCase cases[] = {
      {false, false, "", "Put the cube down: a on the left, d on the right"},
      {false, false, "xq5", "Put the cube down: a on the left, d on the right"}, // other keys leave it asked
      {false, false, "a", ""},
      {true, false, "a", "No room for the cube on the left: it stays in your hands."},
      {false, true, "d", "No room for the cube on the right: it stays in your hands."},
      {true, false, "d", ""},
      {true, true, "", "No room for the cube on either side: it stays in your hands."},
  };
  for (const PutDownCase &c : cases) {
    auto game = Started();
    World &world = game->world;
    world.dispenserCount = 1;
    world.dispensers[1] = GameDispenser{10, 2, 0, 0};
    world.hand = HAND_CUBE;
    world.carriedCube = 1;
    if (c.leftWall) SetTile(world, 2, 7, TILE_SOLID);
    if (c.rightWall) SetTile(world, 4, 7, TILE_SOLID);
    QueueKeys(c.sideKeys);
    PressUntilKeysRunOut(*game, 'e');
    EXPECT_STREQ(ConsoleNotice(), c.notice) << c.leftWall << c.rightWall << c.sideKeys;
  }
}

struct TypedCase {
  const char *keys; // after m: the name, and the key that takes a failure away
  const char *notice;
};

TEST_F(GameNotices, TheLevelPromptIsNamedAndABareNameGetsItsFolder) {
  auto game = Started();
  InstallLevel("room", "LEVELS/1-5");
  InstallLevel("room", "LEVELS/Mine");
  InstallLevel("room", "here");
  const TypedCase cases[] = {
      {"1-5\r ", "No level 1-5 here: type LEVELS\\1-5 for the game's level."},
      {"mine\r ", "No level mine here: type LEVELS\\mine for the one in the LEVELS folder."},
      {"2-4\r ", ""},         // no such pair in LEVELS either
      {"LEVELS\\1-9\r ", ""}, // a name with its folder is taken as meant
      {"LEVELS\\1-5\r", ""},  // loaded: the prompt's name goes
      {"here\r", ""},
  };
  for (const TypedCase &c : cases) {
    LoadByName(*game, c.keys);
    EXPECT_STREQ(ConsoleNotice(), c.notice) << c.keys;
  }
  // A pair in LEVELS is not named when the name here exists but cannot be read.
  WriteTextFile("1-5.MAP", "1 0 x");
  WriteTextFile("1-5.MST", "3 6\r\n0\r\n0\r\n0\r\n");
  LoadByName(*game, "1-5\r ");
  EXPECT_STREQ(ConsoleNotice(), "");

  // While the name is typed.
  PressUntilKeysRunOut(*game, 'm');
  EXPECT_STREQ(ConsoleNotice(),
               "Load a level: type its name with its folder, as LEVELS\\1-3 for level 1-3, then Enter");
}

TEST_F(GameNotices, ANoticeGoesAfterAboutTwoSecondsOrAtAKeyOnceItCouldBeRead) {
  auto game = Started("4"); // 16 ms a frame on the headless clock
  StepOntoHazard(*game);
  PressGameKey(*game, 's'); // at once: still there to be read
  EXPECT_STREQ(ConsoleNotice(), "Lost to a hazard: 1-1 starts again.");
  RunFrames(*game, 33);
  PressGameKey(*game, 's');
  EXPECT_STREQ(ConsoleNotice(), "");

  StepOntoHazard(*game);
  RunFrames(*game, 120);
  EXPECT_STREQ(ConsoleNotice(), "Lost to a hazard: 1-1 starts again.");
  RunFrames(*game, 10);
  EXPECT_STREQ(ConsoleNotice(), "");
}

} // namespace
