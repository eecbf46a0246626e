// The hint key: the world and the picture come back byte for byte whatever
// the search finds, and the key never reaches the game.
#include "game_session.h"

namespace {

class GameHint : public GameFolderTest {};

TEST_F(GameHint, TheWorldAndThePictureComeBackAsTheyWere) {
  struct Case {
    const char *fixture;
    HintOutcome outcome;
  };
  // "walk": the exit seven cells right of the player; "room": no exit at all.
  const Case cases[] = {{"walk", HINT_SHOWN}, {"room", HINT_IMPOSSIBLE}};
  WriteTextFile("OPTIONS.DAT", "0\r\n");
  for (const Case &c : cases) {
    HeadlessReset();
    InstallLevel(c.fixture, "LEVELS/1-1");
    auto game = NewGame();
    ASSERT_EQ(StartGame(*game), -1);
    QueueKeys("d");
    ASSERT_FALSE(RunFrames(*game, 5).ended);
    auto before = std::make_unique<Game>();
    std::memcpy(static_cast<void *>(before.get()), game.get(), sizeof(Game));
    EXPECT_EQ(GiveHint(*game), c.outcome) << c.fixture;
    EXPECT_EQ(std::memcmp(&before->world, &game->world, sizeof(World)), 0) << c.fixture;
    EXPECT_EQ(std::memcmp(&before->picture.currentFrame, &game->picture.currentFrame, sizeof(FrameBuffer)), 0)
        << c.fixture;
    EXPECT_EQ(std::memcmp(&before->levels, &game->levels, sizeof(LevelSource)), 0) << c.fixture;
    EXPECT_STREQ(ConsoleNotice(), "") << c.fixture;
  }
}

// An h at a frame's key poll is the hint's, never the game's key; inside a
// typed name it stays a character.
TEST_F(GameHint, TheKeyIsTakenOnlyAtTheFramePoll) {
  WriteTextFile("OPTIONS.DAT", "0\r\n");
  InstallLevel("walk", "LEVELS/1-1");
  InstallLevel("room", "hh");
  HeadlessReset();
  auto game = NewGame();
  ASSERT_EQ(StartGame(*game), -1);
  char error[128];
  const char script[] = "2 h\n4 m\n4 hh\\r\n";
  ASSERT_TRUE(HeadlessLoadScript(script, sizeof script - 1, error, sizeof error)) << error;
  for (int frame = 1; frame <= 3; ++frame) {
    HeadlessSetFrame(frame);
    ASSERT_FALSE(RunFrames(*game, 1).ended);
  }
  EXPECT_EQ(game->world.lastKey, 0);
  HeadlessSetFrame(4);
  ASSERT_FALSE(RunFrames(*game, 1).ended);
  EXPECT_TRUE(game->world.customLevel);
  EXPECT_STREQ(game->world.customLevelName, "hh");
}

// The recording of a finished run says that a hint was used in it, and only
// then; its keys and frames are those of the run without the hint.
TEST_F(GameHint, TheRecordingSaysAHintWasUsed) {
  WriteTextFile("OPTIONS.DAT", "0\r\n");
  InstallLevel("walk", "LEVELS/1-1");
  std::string plain;
  for (bool hinted : {false, true}) {
    std::filesystem::remove_all("RECORDS");
    HeadlessReset();
    auto game = NewGame();
    game->options.record = true;
    ASSERT_EQ(StartGame(*game), -1);
    std::string script = hinted ? "2 h\n3 d\n" : "3 d\n";
    char error[128];
    ASSERT_TRUE(HeadlessLoadScript(script.data(), script.size(), error, sizeof error)) << error;
    GameRun run{};
    for (int frame = 1; frame <= 600 && !run.ended; ++frame) {
      HeadlessSetFrame(frame);
      run = RunFrames(*game, 1);
    }
    ASSERT_TRUE(run.ended) << "the exit is reached and level 1-2 is missing";
    std::string recording = ReadTextFile("RECORDS/1-1.keys");
    ASSERT_NE(recording, "");
    const std::string line = "# hint used\r\n";
    size_t at = recording.find(line);
    EXPECT_EQ(at != std::string::npos, hinted) << recording;
    if (!hinted) plain = recording;
    if (hinted && at != std::string::npos) {
      EXPECT_EQ(recording.erase(at, line.size()), plain);
    }
  }
}

} // namespace
