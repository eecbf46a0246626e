// The title menu under the headless console: what it reads of the player's
// files, the words it finds for how a program ended, its pages, and the
// programs it starts (stand-in scripts that say how they were called).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console.h"
#include "front.h"
#include "screen.h"
#include "screen_rows.h"
#include "terminal_codec.h"
#include "unprivileged.h"
#include "work_folder.h"

namespace {

// Reads back the console as DrawPage last left it, so a test has to call DrawPage first. Rows
// count from 1, and the newline after each keeps a search from matching text that runs from one
// row into the next.
std::string ScreenText() {
  std::string text;
  for (int row = 1; row <= CONSOLE_ROWS; ++row) text += RowText(row) + "\n";
  return text;
}

// Each message is followed by a bar, empty ones too, so a comparison also fixes which line a text
// stands on. With nothing to tell the result is "||||". Index 0 of the array is left out: messages
// count from 1.
std::string Messages(const FrontState &state) {
  std::string text;
  for (int i = 1; i <= MESSAGE_LINES; ++i) text += std::string(state.message[i]) + "|";
  return text;
}

class FrontTest : public WorkFolderTest {
protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    Clear();
  }
  // The menu's record is megabytes large: cleared in place, never copied.
  void Clear() { std::memset(static_cast<void *>(&state), 0, sizeof state); }
  void Start() { StartFront(state); }
  void Press(int key, int scan = 0) { HandleMenuKey(state, key, scan); }
  void Down() { Press(KEY_EXTENDED, SCAN_DOWN); }
  // A stand-in program: writes its arguments to ARGS, then runs `body`.
  std::string StandIn(const std::string &name, const std::string &body) {
    Put(name, "#!/bin/sh\nprintf '%s\\n' \"$*\" > ARGS\n" + body + "\n");
    chmod(PathOf(name).c_str(), 0755);
    return PathOf(name);
  }
  // What the menu asked of its own command program: the words after the
  // paths it passes on.
  std::string CommandWords() {
    std::string args = Get("ARGS");
    size_t at = args.find("--command ");
    return at == std::string::npos ? "(no command) " + args : args.substr(at + std::strlen("--command "));
  }
  void Summary(const std::string &lines) { Put("RECORDS/SUMMARY.TXT", "cellquest-records 1\r\n" + lines); }
  void PutLevel(const std::string &name) {
    std::filesystem::create_directories(PathOf("LEVELS"));
    std::filesystem::copy_file(std::string(LEVELS_DIR) + "/1-1.map", PathOf("LEVELS/" + name + ".map"));
    std::filesystem::copy_file(std::string(LEVELS_DIR) + "/1-1.mst", PathOf("LEVELS/" + name + ".mst"));
  }
  FrontState state;
};

// ------------------------------------------------------- the player's files

TEST_F(FrontTest, RecordsGiveTriesBestTimesAndTheLevelsReached) {
  Put("SAVE.DAT", "3\r\n");
  Put("OPTIONS.DAT", "5\r\n");
  Summary("4 1 2 625 1-1\r\n"
          "2 0 0 0 2-2\r\n"
          "7 2 3 1000 LEVELS\\my level\r\n"
          "1 0 1 500 LEVELS\\" +
          std::string(OWN_TYPED_MAX, 'a') + "\r\n"); // the longest name the level list shows
  Start();
  EXPECT_EQ(state.savedLevel, 3);
  EXPECT_TRUE(state.stepKnown);
  EXPECT_EQ(state.stepTime, 5);
  EXPECT_EQ(state.builtin[1].tries, 4);
  EXPECT_EQ(state.builtin[1].deaths, 1);
  EXPECT_EQ(state.builtin[1].finishes, 2);
  EXPECT_EQ(state.builtin[1].bestFrames, 625);
  const LevelRecord *mine = NamedRecordOf(state, "levels\\MY LEVEL");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->bestFrames, 1000);
  const LevelRecord *longest = NamedRecordOf(state, ("LEVELS\\" + std::string(OWN_TYPED_MAX, 'a')).c_str());
  ASSERT_NE(longest, nullptr);
  EXPECT_EQ(longest->bestFrames, 500);
  // At or before the saved level, or the furthest level played.
  for (int number = 1; number <= LEVEL_COUNT; ++number) EXPECT_EQ(LevelReached(state, number), number <= 7);
  EXPECT_EQ(state.recordsTrouble[0], 0);
  EXPECT_EQ(state.selected[PAGE_MAIN], 1) << "continue is highlighted when a level is saved";
}

TEST_F(FrontTest, BrokenRecordsAreIgnoredAndToldOnce) {
  struct Case {
    const char *summary;
    int tries11;
    const char *told;
  };
  const Case cases[] = {
      {"cellquest-records 1\r\n3 0 0 0 1-1\r\nnot a record\r\n-1 0 0 0 1-2\r\n", 3, "Some lines"},
      {"cellquest-records 2\r\n3 0 0 0 1-1\r\n", 0, "not a records file"},
      {"\x01\x02garbage", 0, "not a records file"},
      {"\r\n", 0, "not a records file"},
  };
  for (const Case &c : cases) {
    Clear();
    Put("RECORDS/SUMMARY.TXT", c.summary);
    Start();
    EXPECT_EQ(state.builtin[1].tries, c.tries11) << c.summary;
    EXPECT_NE(Messages(state).find(c.told), std::string::npos) << Messages(state);
    SetMessage(state, 7, "");
    Press('k'); // any page change: the trouble is not told again
    Press(' ');
    EXPECT_EQ(Messages(state), "|||||");
  }
  EXPECT_EQ(Get("RECORDS/SUMMARY.TXT"), "\r\n") << "the menu never writes the records";
}

// A RECORDS that is a file stops everyone; a read-only folder stops all but
// the superuser, so it is looked at as the user nobody when run as root.
TEST_F(FrontTest, UnwritableRecordsAreTold) {
  std::filesystem::create_directories(PathOf("RECORDS"));
  // Read and enter but no write: the folder can be listed, yet no file can be created in it.
  chmod(PathOf("RECORDS").c_str(), 0500);
  // The lambda hands its verdict back as text: empty when the message was there, otherwise what
  // was shown instead, which the check below then prints.
  std::string found = AsUnprivileged(folder, [this] {
    StartFront(state);
    return Messages(state).find("Records are not kept") == std::string::npos ? "not told: " + Messages(state)
                                                                             : "";
  });
  EXPECT_EQ(found, "");
  chmod(PathOf("RECORDS").c_str(), 0700);
  // remove deletes a folder only when it is empty and throws otherwise, so this also needs the
  // start above to have left no file behind. The name must be free before a plain file can take
  // it.
  std::filesystem::remove(PathOf("RECORDS"));
  Put("RECORDS", "not a folder\r\n");
  Start();
  EXPECT_NE(Messages(state).find("Records are not kept"), std::string::npos) << Messages(state);
}

TEST_F(FrontTest, AnUnreadableSpeedIsUnknownAndCanBeSet) {
  Put("OPTIONS.DAT", "fast\r\n");
  Start();
  EXPECT_FALSE(state.stepKnown);
  EXPECT_NE(Messages(state).find("speed is unknown"), std::string::npos);
  DrawPage(state);
  EXPECT_NE(ScreenText().find("Speed                 unknown"), std::string::npos) << ScreenText();
  Press('s');
  ASSERT_EQ(state.page, PAGE_SPEED);
  // With no known speed the highlight begins at the lowest step time, 3 ms, so two steps down are
  // needed for 5.
  Down();
  Down(); // 3, 4, then 5 ms
  Press(KEY_ENTER);
  EXPECT_EQ(Get("OPTIONS.DAT"), "5\r\n");
  EXPECT_EQ(state.page, PAGE_MAIN);
  EXPECT_NE(Messages(state).find("5 ms: the game runs at 50.0 frames a second"), std::string::npos);
}

TEST_F(FrontTest, LevelPairsAreListedWithWhyTheyDoNotLoad) {
  PutLevel("mine");
  PutLevel("1-2");
  Put("LEVELS/half.MAP", "0 0 2 2\r\n0 0\r\n0 0\r\n"); // no .mst beside it
  Put("LEVELS/wide.map", "0 0 81 1\r\n");
  Put("LEVELS/wide.mst", "1 1\r\n0\r\n0\r\n0\r\n");
  PutLevel("caf\xc3\xa9");
  PutLevel(std::string(OWN_TYPED_MAX + 1, 'z')); // listed, though the m prompt cannot take it
  Put("LEVELS/notes.txt", "not a level");
  Start();
  ASSERT_EQ(state.ownCount, 6);
  struct Expected {
    const char *name;
    int builtin;
    bool loads;
    const char *reason;
  };
  const Expected expected[] = {{"1-2", 2, true, ""},
                               {"caf\xc3\xa9", 0, false, "plain letters"},
                               {"half", 0, false, "half.MST"},
                               {"mine", 0, true, ""},
                               {"wide", 0, false, "81 columns wide"},
                               {"zzz", 0, false, "at most 248 characters"}};
  for (int i = 1; i <= state.ownCount; ++i) {
    const OwnLevel &own = state.own[i];
    const Expected &e = expected[i - 1];
    EXPECT_EQ(std::string(own.name).substr(0, std::strlen(e.name)), e.name);
    EXPECT_EQ(own.builtin, e.builtin) << own.name;
    EXPECT_EQ(own.loads, e.loads) << own.name << ": " << own.reason;
    EXPECT_NE(std::string(own.reason).find(e.reason), std::string::npos) << own.reason;
  }
  // Choosing a pair that does not load says why and starts nothing.
  Press('l');
  for (int i = 1; i <= FIRST_OWN_ENTRY; ++i) Down(); // the second of the player's own
  Press(KEY_ENTER);
  EXPECT_NE(Messages(state).find("LEVELS\\half cannot be started"), std::string::npos) << Messages(state);
  EXPECT_FALSE(std::filesystem::exists(PathOf("ARGS")));
}

// Every pair is listed in the order of its name, whatever order the folder
// gives, the list scrolls to the last one, and the pages say how many; one
// more than the list holds is counted.
TEST_F(FrontTest, TenThousandPairsAreAllListed) {
  constexpr int PAIRS = 10000;
  for (int number = 1; number <= LEVEL_COUNT; ++number) PutLevel(LevelNames[number]); // as the launcher does
  for (int number = 1; number <= BONUS_LEVELS; ++number) PutLevel(BONUS_NAMES[number]);
  PutLevel("p00000");
  for (int i = PAIRS - 1; i >= 1; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "LEVELS/p%05d", i);
    std::filesystem::create_hard_link(PathOf("LEVELS/p00000.map"), PathOf(std::string(name) + ".map"));
    std::filesystem::create_hard_link(PathOf("LEVELS/p00000.mst"), PathOf(std::string(name) + ".mst"));
  }
  Start();
  ASSERT_EQ(state.ownCount, LEVEL_COUNT + BONUS_LEVELS + PAIRS);
  EXPECT_EQ(state.ownUnlisted, 0);
  for (int i = 1; i <= PAIRS; ++i) {
    const OwnLevel *own = OwnLevelOfEntry(state, FIRST_OWN_ENTRY - 1 + i);
    ASSERT_NE(own, nullptr) << i;
    ASSERT_EQ(std::atoi(own->name + 1), i - 1) << own->name;
  }
  DrawPage(state);
  EXPECT_NE(ScreenText().find("Your own levels in LEVELS: 10000 "), std::string::npos) << ScreenText();
  Press('l');
  Press(KEY_EXTENDED, SCAN_UP); // from the first entry to the last
  EXPECT_EQ(state.selected[PAGE_LEVELS], FIRST_OWN_ENTRY - 1 + PAIRS);
  DrawPage(state);
  std::string screen = ScreenText();
  EXPECT_NE(screen.find("and the 10000 level pairs in LEVELS"), std::string::npos) << screen;
  EXPECT_NE(screen.find("LEVELS\\p09999"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("LEVELS\\p00000"), std::string::npos) << "scrolled to the end";
  // Beyond what the list holds, the pairs that come first by name stay listed
  // and the rest are counted.
  std::filesystem::create_hard_link(PathOf("LEVELS/p00000.map"), PathOf("LEVELS/a-first.map"));
  std::filesystem::create_hard_link(PathOf("LEVELS/p00000.mst"), PathOf("LEVELS/a-first.mst"));
  ReadPlayerFiles(state);
  EXPECT_EQ(state.ownUnlisted, 1);
  EXPECT_STREQ(OwnLevelOfEntry(state, FIRST_OWN_ENTRY)->name, "a-first");
  EXPECT_STREQ(OwnLevelOfEntry(state, FIRST_OWN_ENTRY - 1 + PAIRS)->name, "p09998");
  DrawPage(state);
  EXPECT_NE(ScreenText().find("and 10000 of the 10001 level pairs in LEVELS"), std::string::npos)
      << ScreenText();
}

TEST_F(FrontTest, RecordingsAreListedByTheirLevelLine) {
  Put("RECORDS/2-1.keys", "# level 2-1\r\n# frames 500\r\n1 ]\r\n");
  Put("RECORDS/my-levels_mine.keys", "# level LEVELS\\mine\r\n# frames 77\r\n1 m\r\n");
  Put("RECORDS/1-3.keys", "# level 1-3\r\n# frames 9\r\n");
  Put("RECORDS/stray.keys", "1 d\r\n"); // no level line: not a recording
  Start();
  // The order follows the level named inside each file. The third one shows that the name is taken
  // from there too: the file is called my-levels_mine, the list says LEVELS\mine.
  ASSERT_EQ(state.recordingCount, 3);
  EXPECT_STREQ(state.recordings[1].level, "1-3");
  EXPECT_STREQ(state.recordings[2].level, "2-1");
  EXPECT_EQ(state.recordings[2].frames, 500);
  EXPECT_STREQ(state.recordings[3].level, "LEVELS\\mine");
}

// ------------------------------------------------------------------ texts

TEST(FrontTexts, TimesAtTheGamesPace) {
  struct Case {
    int64_t frames;
    const char *seconds;
    const char *clock;
  };
  // A second has 62.5 frames, so one frame is 16 ms, and tenths are rounded to the nearest: 3
  // frames are 0.048 s and give 0.0, 4 are 0.064 s and give 0.1, 3906 are 62.496 s and give 62.5.
  // The clock has no hours: 225000 frames are 60:00.0.
  const Case cases[] = {{0, "0.0", "0:00.0"},     {1, "0.0", "0:00.0"},     {2, "0.0", "0:00.0"},
                        {3, "0.0", "0:00.0"},     {4, "0.1", "0:00.1"},     {625, "10.0", "0:10.0"},
                        {3906, "62.5", "1:02.5"}, {3750, "60.0", "1:00.0"}, {225000, "3600.0", "60:00.0"}};
  for (const Case &c : cases) {
    char text[32];
    FormatSeconds(c.frames, text, sizeof text);
    EXPECT_STREQ(text, c.seconds) << c.frames;
    FormatClock(c.frames, text, sizeof text);
    EXPECT_STREQ(text, c.clock) << c.frames;
  }
  // A frame takes four steps, so the rate is 1000 / (4 * step time): 3 ms give 83.3 and 8 ms give
  // 31.3. The table needs one entry for each step time from the lowest to the highest, as the loop
  // indexes it by the distance from the lowest.
  const char *speeds[] = {"83.3", "62.5", "50.0", "41.7", "35.7", "31.3"};
  for (int step = STEP_TIME_LOWEST; step <= STEP_TIME_HIGHEST; ++step) {
    char text[48];
    FormatFramesPerSecond(step, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(speeds[step - STEP_TIME_LOWEST]) + " frames a second");
  }
}

TEST(FrontTexts, HowTheGameEnded) {
  struct Case {
    bool lastKnown;
    LastGame last;
    ProgramEnd end;
    const char *first;
    const char *second;
    int startedLevel = 0;
  };
  const Case cases[] = {
      {true,
       {END_WON, "2-4", 3906},
       {true, false, 0, ""},
       "Level 2-4 finished: all nine levels done in 1:02.5",
       "",
       1},
      {true,
       {END_WON, "2-4", 1994},
       {true, false, 0, ""},
       "Level 2-4 finished in 0:31.9: the last level, played alone.",
       "",
       9},
      {true,
       {END_WON, "2-4", 1994},
       {true, false, 0, ""},
       "Level 2-4 finished: levels 2-2 to 2-4 done in 0:31.9",
       "",
       7},
      {true,
       {END_QUIT, "LEVELS\\mine", 625},
       {true, false, 0, ""},
       "You left the game on level LEVELS\\mine after 0:10.0",
       "Nothing is saved"},
      {false, {}, {true, false, 0, ""}, "The game ended.", ""},
      {true,
       {END_QUIT, "1-1", 1},
       {true, false, 3, "game: LEVELS\\1-1.MAP: No such file or directory\nmore\n"},
       "The game stopped with error 3: a folder it needs does not exist.",
       "game: LEVELS\\1-1.MAP: No such file"},
      {false, {}, {true, false, 201, ""}, "The game stopped with error 201: a level is larger", ""},
      {false, {}, {true, false, 130, ""}, "The game was stopped by Ctrl-C.", ""},
      {false, {}, {true, true, 9, ""}, "The game was stopped by signal 9.", ""},
      {false,
       {},
       {false, false, 127, "cannot start /no/game: No such file or directory"},
       "The game could not be started.",
       "cannot start /no/game"},
  };
  for (const Case &c : cases) {
    static FrontState state; // too large for the stack
    std::memset(static_cast<void *>(&state), 0, sizeof state);
    state.startedLevel = c.startedLevel;
    DescribeGameEnd(state, c.end, c.lastKnown, c.last);
    EXPECT_EQ(std::string(state.message[1]).rfind(c.first, 0), 0u) << state.message[1];
    EXPECT_EQ(std::string(state.message[2]).rfind(c.second, 0), 0u) << state.message[2];
  }
}

TEST_F(FrontTest, LastGameLineWithBlanksInTheName) {
  struct Case {
    const char *text;
    bool ok;
    EndKind kind;
    const char *level;
    int64_t frames;
  };
  const Case cases[] = {
      {"quit LEVELS\\my level 1234\r\nreason\r\n", true, END_QUIT, "LEVELS\\my level", 1234},
      {"won 2-4 99\r\n", true, END_WON, "2-4", 99},
      {"lost 2-4 99\r\n", false, END_NONE, "", 0},
      {"quit 2-4\r\n", false, END_NONE, "", 0},
      {"quit 2-4 x\r\n", false, END_NONE, "", 0}};
  for (const Case &c : cases) {
    Put("RECORDS/LAST.TXT", c.text);
    LastGame last{};
    EXPECT_EQ(ReadLastGame(state.reader, last), c.ok) << c.text;
    EXPECT_EQ(last.kind, c.kind) << c.text;
    EXPECT_STREQ(last.level, c.level);
    EXPECT_EQ(last.frames, c.frames);
  }
}

// ------------------------------------------------------- pages and programs

TEST_F(FrontTest, TheFirstPageShowsTheItemsAndTheNineLevels) {
  Put("SAVE.DAT", "2\r\n");
  Put("OPTIONS.DAT", "4\r\n");
  Summary("4 1 2 769 1-1\r\n1 0 1 100 1-2\r\n"); // tries, deaths and finishes all differ
  Start();
  DrawPage(state);
  std::string text = ScreenText();
  for (const char *item :
       {"c   Continue              level 1-2, saved", "n   New game", "l   Play a level",
        "w   Watch a solution", "o   Watch your best run", "e   Editor",
        "s   Speed                 step time 4 ms: 62.5 frames a second", "k   Keys", "q   Quit"})
    EXPECT_NE(text.find(item), std::string::npos) << item << "\n" << text;
  EXPECT_NE(text.find("Level   Reached    Best time   Tries   Deaths   Finished"), std::string::npos) << text;
  EXPECT_NE(text.find("1-1     yes           12.3 s       4        1          2"), std::string::npos) << text;
  EXPECT_NE(text.find("1-2     yes            1.6 s       1        0          1"), std::string::npos) << text;
  EXPECT_NE(text.find("1-3     not yet"), std::string::npos) << text;
  EXPECT_NE(text.find("2-4     not yet"), std::string::npos) << text;
  // The highlighted item stands on blue.
  EXPECT_EQ(Screen().cells[7][10].bg, 1);
  EXPECT_EQ(Screen().cells[8][10].bg, 0);
  Press('l');
  DrawPage(state);
  text = ScreenText();
  EXPECT_NE(text.find("1-1    best 12.3 s, 4 tries"), std::string::npos) << text;
  EXPECT_NE(text.find("1-2    best 1.6 s, 1 try"), std::string::npos) << text;
}

TEST_F(FrontTest, TheKeysPageComesOnceBeforeTheFirstGameWhichGetsItsLevel) {
  Put("SAVE.DAT", "4\r\n");
  // Leaves the line that the real game would leave on quitting. 125 frames at 16 ms are the 0:02.0
  // expected in the message.
  std::string game = StandIn("game", "mkdir -p RECORDS; printf 'quit 1-4 125\\r\\n' > RECORDS/LAST.TXT");
  std::snprintf(state.programs[PROGRAM_GAME], PROGRAM_PATH_MAX, "%s", game.c_str());
  Start();
  Press(KEY_ENTER); // continue: the saved 1-4
  // There is no MENU.DAT yet, so Enter has only set the game waiting behind the keys page, and the
  // next key starts it.
  ASSERT_EQ(state.page, PAGE_KEYS);
  DrawPage(state);
  std::string text = ScreenText();
  for (const char *key : {"a / d", "8 4 6 2", "restart the level", "load a level by name", "pause",
                          "Press any key to start level 1-4"})
    EXPECT_NE(text.find(key), std::string::npos) << key << "\n" << text;
  Press(' ');
  EXPECT_EQ(Get("ARGS"), "--record --level 4\n");
  // This file is the memory of the page having been shown. Other tests write it beforehand to get
  // straight to the game.
  EXPECT_EQ(Get("MENU.DAT"), "1\r\n");
  EXPECT_EQ(state.page, PAGE_MAIN);
  EXPECT_NE(Messages(state).find("You left the game on level 1-4 after 0:02.0"), std::string::npos)
      << Messages(state);
  EXPECT_NE(Messages(state).find("Continue starts at level 1-4"), std::string::npos);
  // From now on a game starts at once.
  Press('n');
  EXPECT_EQ(Get("ARGS"), "--record --level 1\n");
}

// Whatever way the first game of a folder is started, the keys page comes
// first, and the key that leaves it starts that very game.
TEST_F(FrontTest, TheKeysPageComesFirstOnEveryWayIntoAFirstGame) {
  PutLevel("mine");
  Put("SAVE.DAT", "2\r\n");
  std::string game = StandIn("game", "exit 0");
  struct Way {
    const char *what;
    std::vector<int> keys; // KEY_EXTENDED stands for Down
    const char *arguments;
  };
  const std::vector<int> toMine(FIRST_OWN_ENTRY - 1, KEY_EXTENDED);
  std::vector<int> mine = {'l'};
  mine.insert(mine.end(), toMine.begin(), toMine.end());
  mine.push_back(KEY_ENTER);
  const Way ways[] = {
      {"new game", {'n'}, "--record --level 1\n"},
      {"continue", {'c'}, "--record --level 2\n"},
      {"a built-in level of the list", {'l', KEY_ENTER}, "--record --level 1\n"},
      {"a level of one's own by name", mine, "--record --load LEVELS\\mine\n"},
  };
  for (const Way &way : ways) {
    Clear();
    std::filesystem::remove(PathOf("MENU.DAT"));
    std::filesystem::remove(PathOf("ARGS"));
    std::snprintf(state.programs[PROGRAM_GAME], PROGRAM_PATH_MAX, "%s", game.c_str());
    Start();
    for (int key : way.keys) key == KEY_EXTENDED ? Down() : Press(key);
    EXPECT_EQ(state.page, PAGE_KEYS) << way.what;
    EXPECT_FALSE(std::filesystem::exists(PathOf("ARGS"))) << way.what << ": started before the keys page";
    Press(' ');
    EXPECT_EQ(Get("ARGS"), way.arguments) << way.what;
    EXPECT_EQ(Get("MENU.DAT"), "1\r\n") << way.what;
  }
}

TEST_F(FrontTest, AProgramsErrorIsShownWithWhatItSaid) {
  Put("MENU.DAT", "1\r\n");
  std::string game = StandIn(
      "game", "printf '%s\\n' 'game: LEVELS\\a-level-name-long-enough-to-need-two-lines-of-the-message.MAP: "
              "No such file or directory' >&2\nexit 3");
  std::string commands = StandIn("commands", "exit 0");
  std::snprintf(state.programs[PROGRAM_GAME], PROGRAM_PATH_MAX, "%s", game.c_str());
  std::snprintf(state.programs[PROGRAM_COMMANDS], PROGRAM_PATH_MAX, "%s", commands.c_str());
  std::snprintf(state.programs[PROGRAM_EDITOR], PROGRAM_PATH_MAX, "%s", PathOf("no-editor").c_str());
  Start();
  Press('n');
  // A line longer than the screen is wrapped between words, never cut.
  EXPECT_EQ(Messages(state),
            "The game stopped with error 3: a folder it needs does not exist.|"
            "game: LEVELS\\a-level-name-long-enough-to-need-two-lines-of-the-message.MAP: No|"
            "such file or directory|||");
  Press('e');
  EXPECT_EQ(std::string(state.message[1]), "The editor could not be started.");
  EXPECT_NE(std::string(state.message[2]).find("no-editor"), std::string::npos);
  Press('w');
  Down();
  Press(KEY_ENTER); // the solution of 1-2
  EXPECT_EQ(CommandWords(), "watch 1-2\n");
  EXPECT_NE(Get("ARGS").find("--game " + game + " "), std::string::npos) << "the paths are passed on";
  Put("RECORDS/my-levels_mine.keys", "# level LEVELS\\mine\r\n# frames 77\r\n");
  ReadPlayerFiles(state);
  Press('o');
  Press(KEY_ENTER);
  EXPECT_EQ(CommandWords(), "watch LEVELS\\mine --mine\n");
  EXPECT_EQ(state.page, PAGE_MAIN);
}

TEST_F(FrontTest, LevelsNotReachedCannotBeChosenAndQuitEndsTheMenu) {
  // Without SAVE.DAT and records only 1-1 is reached.
  Start();
  Press('l');
  Down(); // 1-2, not reached
  Press(KEY_ENTER);
  EXPECT_NE(Messages(state).find("1-2 is not reached yet"), std::string::npos) << Messages(state);
  EXPECT_EQ(state.page, PAGE_LEVELS);
  Press(KEY_ESCAPE);
  EXPECT_EQ(state.page, PAGE_MAIN);
  EXPECT_FALSE(HandleMenuKey(state, 'q', 0));
  EXPECT_FALSE(HandleMenuKey(state, KEY_ESCAPE, 0));
  EXPECT_TRUE(HandleMenuKey(state, 'z', 0));
  // No level is saved, so the highlight starts on the second item. The first step up lands on
  // Continue and the next wraps round to the end.
  Start(); // New game highlighted: up past Continue to the last item, Quit
  Press(KEY_EXTENDED, SCAN_UP);
  Press(KEY_EXTENDED, SCAN_UP);
  EXPECT_FALSE(HandleMenuKey(state, KEY_ENTER, 0)) << "Enter on Quit leaves the menu";
}

} // namespace

// c on a level of the list asks the solver (through the menu's command) whether
// it can be finished and tells the verdict; the proof it keeps is marked in
// the list, is not a recording of the player's, and v watches it.
TEST_F(FrontTest, CheckingALevelTellsTheVerdictAndOffersItsProof) {
  Put("MENU.DAT", "1\r\n");
  PutLevel("mine");
  PutLevel("walled");
  std::string commands = StandIn("commands", R"(while [ "$1" != --command ]; do shift; done
case "$3" in
  'LEVELS\mine') printf '# level LEVELS\\mine\r\n# frames 125\r\n# the proof\r\n# solve LEVELS\\mine: the exit in frame 125, 1 keys, slack 0\r\n1 d\r\n' > RECORDS/my-levels_mine.proof.keys
    echo 'LEVELS\mine can be finished: found in 0.2 s' ;;
  'LEVELS\walled') echo 'solve: LEVELS\walled cannot be finished: no place the player can reach leads to the exit' >&2
    echo 'why: The highest jump, from the floor at row 40 (column 49), reaches row 34.' >&2
    echo 'why: The exit'"'"'s ledge is at row 27, out of that reach.' >&2; exit 3 ;;
  2-1) for n in 1 2 3 4 5 6; do echo "why: Reason $n." >&2; done; exit 3 ;;
  1-2) echo 'cellquest: /no/solve is missing; is Cell Quest installed completely?' >&2; exit 127 ;;
  *) echo 'solve: no way found in 60 s; the nearest came 70 frames from the exit' >&2; exit 1 ;;
esac)");
  std::snprintf(state.programs[PROGRAM_COMMANDS], PROGRAM_PATH_MAX, "%s", commands.c_str());
  std::filesystem::create_directories(PathOf("RECORDS"));
  Start();
  Press('l');
  for (int i = 1; i < FIRST_OWN_ENTRY; ++i) Down(); // LEVELS\mine, after the nine and the bonus levels
  Press('v');
  EXPECT_EQ(std::string(state.message[1]), "No proof of LEVELS\\mine yet: c looks for a way through it.");
  Press('c');
  EXPECT_EQ(CommandWords(), "solve LEVELS\\mine --seconds 60\n");
  EXPECT_EQ(Messages(state), "LEVELS\\mine can be finished: a way through in 2.0 s of play, frame-exact.|"
                             "v watches it, Enter plays the level.||||");
  EXPECT_EQ(state.recordingCount, 0) << "a proof is not the player's own run";
  DrawPage(state);
  EXPECT_NE(ScreenText().find("LEVELS\\mine        your level   proof 2.0 s frame-exact"), std::string::npos)
      << ScreenText();
  Press('v');
  EXPECT_EQ(CommandWords(), "watch LEVELS\\mine --proof\n");
  Press('l'); // back on the list, where it was left
  Down();     // LEVELS\walled
  Press('c');
  // Every reason the solver gives, without its prefix.
  EXPECT_EQ(Messages(state), "LEVELS\\walled cannot be finished:|"
                             "The highest jump, from the floor at row 40 (column 49), reaches row 34.|"
                             "The exit's ledge is at row 27, out of that reach.|||");
  Down(); // round to 1-1
  Press('c');
  EXPECT_EQ(Messages(state), "No way through 1-1 was found in 60 s:|"
                             "solve: no way found in 60 s; the nearest came 70 frames from the exit||||");
  // A solver that is not there is said as missing, never as a verdict.
  Put("SAVE.DAT", "2\r\n");
  ReadPlayerFiles(state);
  Down(); // 1-2
  Press('c');
  EXPECT_EQ(Messages(state), "The check of 1-2 ended with code 127.|"
                             "cellquest: /no/solve is missing; is Cell Quest installed completely?||||");
  // More reasons than lines: the last ones, which name the cause, stay.
  Put("SAVE.DAT", "6\r\n");
  ReadPlayerFiles(state);
  for (int i = 1; i <= 4; ++i) Down(); // 2-1
  Press('c');
  EXPECT_EQ(Messages(state), "2-1 cannot be finished:|Reason 3.|Reason 4.|Reason 5.|Reason 6.|");
}

// The bonus levels are named once in the program; the list shipped beside
// the levels must say the same, in the same order.
TEST(FrontBonus, TheNamesAreThoseOfTheShippedList) {
  std::ifstream list(std::string(LEVELS_DIR) + "/bonus.txt");
  std::vector<std::string> names;
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') names.push_back(line);
  ASSERT_EQ(names.size(), static_cast<size_t>(BONUS_LEVELS));
  for (int number = 1; number <= BONUS_LEVELS; ++number) {
    EXPECT_EQ(names[number - 1], BONUS_NAMES[number]);
    EXPECT_TRUE(
        std::filesystem::exists(std::string(LEVELS_DIR) + "/solutions/" + names[number - 1] + ".keys"));
  }
}

// The bonus levels come after the nine with their records, start by name,
// and a finish offers the next; they are not counted as the player's own.
TEST_F(FrontTest, BonusLevelsAreListedStartedByNameAndOfferTheNext) {
  Put("MENU.DAT", "1\r\n");
  for (int number = 1; number <= BONUS_LEVELS; ++number) PutLevel(BONUS_NAMES[number]);
  PutLevel("mine");
  Summary("3 1 1 625 LEVELS\\lavalock\r\n");
  // The stand-in game finishes the level it was given: one more finish.
  std::string game = StandIn("game", "printf 'cellquest-records 1\\r\\n4 1 2 600 LEVELS\\\\lavalock\\r\\n' > "
                                     "RECORDS/SUMMARY.TXT");
  std::snprintf(state.programs[PROGRAM_GAME], PROGRAM_PATH_MAX, "%s", game.c_str());
  Start();
  DrawPage(state);
  EXPECT_NE(ScreenText().find("Your own levels in LEVELS: 1 "), std::string::npos) << ScreenText();
  Press('l');
  DrawPage(state);
  std::string text = ScreenText();
  EXPECT_NE(text.find("LEVELS\\lavalock    best 10.0 s, 3 tries"), std::string::npos) << text;
  EXPECT_NE(text.find("LEVELS\\platehall   bonus level"), std::string::npos) << text;
  EXPECT_LT(text.find("2-4"), text.find("LEVELS\\lavalock"));
  EXPECT_LT(text.find("LEVELS\\stepdrop"), text.find("LEVELS\\mine"));
  for (int i = 1; i < FIRST_BONUS_ENTRY; ++i) Down();
  Press(KEY_ENTER);
  EXPECT_EQ(Get("ARGS"), "--record --load LEVELS\\lavalock\n");
  EXPECT_EQ(state.page, PAGE_LEVELS);
  EXPECT_EQ(state.selected[PAGE_LEVELS], FIRST_BONUS_ENTRY + 1);
  EXPECT_NE(Messages(state).find("Enter plays the next one, LEVELS\\platehall"), std::string::npos)
      << Messages(state);
  Press(KEY_ENTER);
  EXPECT_EQ(Get("ARGS"), "--record --load LEVELS\\platehall\n");
  EXPECT_EQ(state.page, PAGE_MAIN) << "no finish of platehall: nothing offered";
  // A bonus pair gone from LEVELS is said, and nothing starts.
  std::filesystem::remove(PathOf("LEVELS/cubedip.map"));
  std::filesystem::remove(PathOf("ARGS"));
  ReadPlayerFiles(state);
  Press('l');
  state.selected[PAGE_LEVELS] = FIRST_BONUS_ENTRY + 2;
  Press(KEY_ENTER);
  EXPECT_NE(Messages(state).find("not in your LEVELS folder"), std::string::npos) << Messages(state);
  EXPECT_FALSE(std::filesystem::exists(PathOf("ARGS")));
  // Watch a solution lists them after all nine.
  Press('q');
  Press('w');
  state.selected[PAGE_SOLUTIONS] = ALL_SOLUTIONS_ENTRY + 2;
  std::string commands = StandIn("commands", "exit 0");
  std::snprintf(state.programs[PROGRAM_COMMANDS], PROGRAM_PATH_MAX, "%s", commands.c_str());
  Press(KEY_ENTER);
  EXPECT_EQ(CommandWords(), "watch platehall\n");
}
