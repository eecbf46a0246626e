// The level file pair: the exact bytes the editor writes, what both programs
// accept when reading, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "headless.h"
#include "levelfile.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Checks ReadLevelFiles and WriteLevelFiles against real files in a temporary folder. Small
// builders fill a LevelData, a save turns it into a .map and .mst, and the tests compare the exact
// bytes or read the pair back and compare field by field. Reading is tried in two modes: a
// whole-number start with the editor's height limit, and a real-number start with the game's
// larger one. Refusals are checked through FileStatus: its code, the file it names and its reason.
// The save tests also look at the folder listing and use the write seam, which is armed before a
// save and disarmed before the load that follows.
constexpr int GAME_HEIGHT = LEVEL_MAX_HEIGHT;
constexpr int EDITOR_HEIGHT = EDITOR_MAX_HEIGHT;

// Fixture whose ReadPair puts literal file contents through the reader, so that a test can state
// malformed or short input directly instead of producing it with the writer.
class LevelfileTest : public TempFolderTest {
protected:
  // Writes the pair t.map / t.mst and reads it back.
  bool ReadPair(const std::string &map, const std::string &mst, bool wholeStart, LevelData &data,
                FileStatus &status) {
    // The same two names are used for each call, so a test can run through many cases without
    // cleaning up between them.
    Put("t.map", map);
    Put("t.mst", mst);
    // Clearing the status keeps an error of an earlier case from satisfying the checks of this
    // one.
    status = FileStatus{};
    // One flag picks both the way the start is parsed and the height limit, so a case runs wholly
    // as the editor (40 rows) or wholly as the game (50 rows).
    return ReadLevelFiles(PathOf("t.map").c_str(), PathOf("t.mst").c_str(), wholeStart,
                          wholeStart ? EDITOR_HEIGHT : GAME_HEIGHT, data, status);
  }
};

// Binary mode keeps CR LF as it is on disk, which the byte comparisons depend on. A file that
// cannot be opened gives an empty string, not an error.
std::string FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Everything starts at zero, including slot 0 of the arrays, which stays unused because tiles,
// buttons, doors and dispensers count from 1. The gun is on, so a test expecting a header of zeros
// has to clear it. Sizes are cut to eight bits.
LevelData EmptyLevel(int width, int height) {
  LevelData data;
  std::memset(&data, 0, sizeof data);
  data.gunEnabled = 1;
  data.levelWidth = static_cast<uint8_t>(width);
  data.levelHeight = static_cast<uint8_t>(height);
  return data;
}

// The 4 x 3 level with a plate, a door linked to it and no dispensers.
LevelData ExampleLevel() {
  LevelData data = EmptyLevel(4, 3);
  // Tiles are indexed row first, then column: this is column 4 of row 2.
  data.tiles[2][4] = MAP_EXIT;
  for (int column = 1; column <= 4; ++column) data.tiles[3][column] = MAP_SOLID;
  data.startX = 1;
  data.startY = 1;
  data.buttonCount = 1;
  data.buttons[1] = Button{2, 2, BUTTON_KIND_PLATE};
  data.doorCount = 1;
  // Linked to button 1, closed at column 3 row 2 and open one row higher, at column 3 row 1.
  data.doors[1] = Door{1, 3, 2, 3, 1};
  return data;
}

// A level at every limit, with varied values.
LevelData FullLevel() {
  // The editor's height is used, not the game's 50 rows, so that the same level can be read in
  // both modes.
  LevelData data = EmptyLevel(LEVEL_MAX_WIDTH, EDITOR_MAX_HEIGHT);
  for (int row = 1; row <= EDITOR_MAX_HEIGHT; ++row)
    for (int column = 1; column <= LEVEL_MAX_WIDTH; ++column)
      data.tiles[row][column] = static_cast<uint8_t>((row * 31 + column * 7) % 253);
  // The formula above gives values from 0 to 252 that change by 7 (mod 253) from one column to the
  // next, so a shifted or dropped value shows up. For example, row 1 column 1 holds 38, and row 40
  // column 80 holds 1800 % 253 = 29.
  data.startX = 80;
  data.startY = 40;
  data.buttonCount = MAX_BUTTONS;
  // Columns run through 1 to 80 and rows through 1 to 40, while the kind alternates between 0 and
  // 1. Button 200, for example, is at column 41, row 1, with kind 0.
  for (int i = 1; i <= MAX_BUTTONS; ++i)
    data.buttons[i] = Button{static_cast<uint8_t>(i % 80 + 1), static_cast<uint8_t>(i % 40 + 1),
                             static_cast<uint8_t>(i % 2)};
  data.doorCount = MAX_DOORS;
  // Links go up to 200, the last button, which still fits in a byte. The remainders also produce
  // coordinates of 0 (closedX of door 80, openY of door 40), so zeros inside records must survive
  // too.
  for (int i = 1; i <= MAX_DOORS; ++i)
    data.doors[i] =
        Door{static_cast<uint8_t>(i * 2), static_cast<uint8_t>(i % 80), 40, 1, static_cast<uint8_t>(i % 40)};
  data.dispenserCount = MAX_DISPENSERS;
  // Columns are 8 to 80, and the links 249 down to 240 lie past the 200 buttons: a link is kept as
  // a number and not checked against the button list.
  for (int i = 1; i <= MAX_DISPENSERS; ++i)
    data.dispensers[i] = Dispenser{static_cast<uint8_t>(i * 8), 2, static_cast<uint8_t>(250 - i)};
  return data;
}

// Compares the used part of two levels; cells outside the size and records past the counts are
// ignored. The ASSERT checks return from this helper only, so the calling test goes on after a
// mismatch.
void ExpectSameLevel(const LevelData &actual, const LevelData &expected) {
  EXPECT_EQ(actual.gunEnabled, expected.gunEnabled);
  EXPECT_EQ(actual.reservedValue, expected.reservedValue);
  // The sizes must agree before the tile loop, because the expected size bounds the indexes used
  // on both levels. The three record counts are asserted before their loops for the same reason.
  ASSERT_EQ(actual.levelWidth, expected.levelWidth);
  ASSERT_EQ(actual.levelHeight, expected.levelHeight);
  for (int row = 1; row <= expected.levelHeight; ++row)
    for (int column = 1; column <= expected.levelWidth; ++column)
      ASSERT_EQ(actual.tiles[row][column], expected.tiles[row][column])
          << "column " << column << " row " << row;
  EXPECT_EQ(actual.startX, expected.startX);
  EXPECT_EQ(actual.startY, expected.startY);
  ASSERT_EQ(actual.buttonCount, expected.buttonCount);
  for (int i = 1; i <= expected.buttonCount; ++i) {
    SCOPED_TRACE(testing::Message() << "button " << i);
    EXPECT_EQ(actual.buttons[i].x, expected.buttons[i].x);
    EXPECT_EQ(actual.buttons[i].y, expected.buttons[i].y);
    EXPECT_EQ(actual.buttons[i].kind, expected.buttons[i].kind);
  }
  ASSERT_EQ(actual.doorCount, expected.doorCount);
  for (int i = 1; i <= expected.doorCount; ++i) {
    SCOPED_TRACE(testing::Message() << "door " << i);
    EXPECT_EQ(actual.doors[i].button, expected.doors[i].button);
    EXPECT_EQ(actual.doors[i].closedX, expected.doors[i].closedX);
    EXPECT_EQ(actual.doors[i].closedY, expected.doors[i].closedY);
    EXPECT_EQ(actual.doors[i].openX, expected.doors[i].openX);
    EXPECT_EQ(actual.doors[i].openY, expected.doors[i].openY);
  }
  ASSERT_EQ(actual.dispenserCount, expected.dispenserCount);
  for (int i = 1; i <= expected.dispenserCount; ++i) {
    SCOPED_TRACE(testing::Message() << "dispenser " << i);
    EXPECT_EQ(actual.dispensers[i].x, expected.dispensers[i].x);
    EXPECT_EQ(actual.dispensers[i].y, expected.dispensers[i].y);
    EXPECT_EQ(actual.dispensers[i].button, expected.dispensers[i].button);
  }
}

// The name serves both as the base name of the stored fixture pair and as that of the pair saved
// in the temporary folder.
struct GoldenCase {
  const char *name;
  LevelData data;
};

// Ties the format to stored files, so a matching change in writer and reader cannot go unnoticed
// as it could in a round trip.
TEST_F(LevelfileTest, GoldenFilesWrittenAndRead) {
  const GoldenCase cases[] = {{"example", ExampleLevel()}, {"untouched", EmptyLevel(10, 10)}};
  for (const GoldenCase &test : cases) {
    SCOPED_TRACE(test.name);
    std::string golden = std::string(FIXTURES_DIR) + "/levelfile/" + test.name;
    FileStatus status{};
    ASSERT_TRUE(WriteLevelFiles(PathOf(test.name).c_str(), test.data, status)) << status.reason;
    EXPECT_EQ(FileBytes(PathOf(test.name) + ".map"), FileBytes(golden + ".map"));
    EXPECT_EQ(FileBytes(PathOf(test.name) + ".mst"), FileBytes(golden + ".mst"));
    for (bool wholeStart : {false, true}) {
      LevelData data;
      // The stored pair is read here, not the one just written, so the reader is tested
      // independently of the writer. Both starts are whole numbers, so the two modes must give the
      // same level.
      ASSERT_TRUE(ReadLevelFiles((golden + ".map").c_str(), (golden + ".mst").c_str(), wholeStart,
                                 wholeStart ? EDITOR_HEIGHT : GAME_HEIGHT, data, status))
          << status.reason;
      ExpectSameLevel(data, test.data);
    }
  }
}

TEST_F(LevelfileTest, OneColumnLevel) {
  LevelData level = EmptyLevel(1, 2);
  level.tiles[1][1] = 3;
  FileStatus status{};
  ASSERT_TRUE(WriteLevelFiles(PathOf("narrow").c_str(), level, status));
  // The header holds gun, reserved value, width and height. Each tile is followed by a blank, also
  // the last of its row, so a one-column row is "3 " and then CR LF.
  EXPECT_EQ(FileBytes(PathOf("narrow.map")), "1 0 1 2\r\n3 \r\n0 \r\n");
  LevelData data;
  ASSERT_TRUE(ReadLevelFiles(PathOf("narrow.map").c_str(), PathOf("narrow.mst").c_str(), true, EDITOR_HEIGHT,
                             data, status));
  ExpectSameLevel(data, level);
}

// The header keeps the gun setting it is given; the reserved value is
// always written as 0.
TEST_F(LevelfileTest, HeaderKeepsTheGunSetting) {
  // A gun value of 255 must come out as 255, not be reduced to 1, while a reserved value of 5 must
  // come out as 0.
  const struct {
    uint8_t gun, reserved;
    const char *header;
  } cases[] = {{0, 5, "0 0 1 1\r\n"}, {1, 0, "1 0 1 1\r\n"}, {255, 255, "255 0 1 1\r\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header);
    LevelData level = EmptyLevel(1, 1);
    level.gunEnabled = c.gun;
    level.reservedValue = c.reserved;
    FileStatus status{};
    ASSERT_TRUE(WriteLevelFiles(PathOf("gun").c_str(), level, status)) << status.reason;
    EXPECT_EQ(FileBytes(PathOf("gun.map")), std::string(c.header) + "0 \r\n");
  }
}

TEST_F(LevelfileTest, FullLevelRoundTrip) {
  const LevelData level = FullLevel();
  FileStatus status{};
  ASSERT_TRUE(WriteLevelFiles(PathOf("full").c_str(), level, status)) << status.reason;
  for (bool wholeStart : {false, true}) {
    LevelData data;
    ASSERT_TRUE(ReadLevelFiles(PathOf("full.map").c_str(), PathOf("full.mst").c_str(), wholeStart,
                               wholeStart ? EDITOR_HEIGHT : GAME_HEIGHT, data, status))
        << status.reason;
    ExpectSameLevel(data, level);
  }
  // The exact listing also proves that a successful save leaves no temporary and no intent record.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"full.map", "full.mst"}));
}

// Line ends matter only for dropping surplus values: a record takes as many leading values as it
// needs and the rest of its line is skipped.
TEST_F(LevelfileTest, LinesAreReadLeniently) {
  // Trailing blanks, extra values, a header across lines, lone LF and CR
  // line ends, tabs, and links past the button list.
  const std::string map = "1 0\r\n3\n2   \r\n"
                          "1\t2 3 4 5 6\r"
                          "7 8 9 \n";
  // Traced: the start is 4 5 and drops 6 7; one button follows (99 is dropped), at 10 11 with kind
  // 1; then one door, 7 1 2 3 4, without its last two values; then two dispensers, the second
  // losing the word "extra". The door's link 7 and the dispenser's link 3 exceed the single button
  // and are still kept.
  const std::string mst = "4 5 6 7 \r\n"
                          "1 99\r\n"
                          "10 11 1 12\n"
                          "1\r\n"
                          "7 1 2 3 4 5 6\r\n"
                          "2 \r\n"
                          "5 6 0\r\n"
                          "8 9 3 extra\r\n";
  for (bool wholeStart : {false, true}) {
    LevelData data;
    FileStatus status{};
    ASSERT_TRUE(ReadPair(map, mst, wholeStart, data, status)) << status.reason;
    LevelData expected = EmptyLevel(3, 2);
    const uint8_t tiles[2][3] = {{1, 2, 3}, {7, 8, 9}};
    for (int row = 1; row <= 2; ++row)
      for (int column = 1; column <= 3; ++column) expected.tiles[row][column] = tiles[row - 1][column - 1];
    expected.startX = 4;
    expected.startY = 5;
    expected.buttonCount = 1;
    expected.buttons[1] = Button{10, 11, 1};
    expected.doorCount = 1;
    expected.doors[1] = Door{7, 1, 2, 3, 4};
    expected.dispenserCount = 2;
    expected.dispensers[1] = Dispenser{5, 6, 0};
    expected.dispensers[2] = Dispenser{8, 9, 3};
    ExpectSameLevel(data, expected);
  }
}

TEST_F(LevelfileTest, ShortFilesReadZeros) {
  LevelData data;
  FileStatus status{};
  // The .map ends after one of its six tiles, and the .mst ends inside button 1, before its kind.
  // The other tiles, that kind, the whole of button 2 and the door and dispenser counts all read
  // as 0.
  ASSERT_TRUE(ReadPair("1 0 3 2\r\n5", "4 5\r\n2\r\n1 1", false, data, status)) << status.reason;
  LevelData expected = EmptyLevel(3, 2);
  expected.tiles[1][1] = 5;
  expected.startX = 4;
  expected.startY = 5;
  expected.buttonCount = 2;
  expected.buttons[1] = Button{1, 1, 0};
  ExpectSameLevel(data, expected);

  ASSERT_TRUE(ReadPair("", "", true, data, status)) << status.reason;
  expected = EmptyLevel(0, 0);
  // EmptyLevel turns the gun on, but a missing header reads as 0.
  expected.gunEnabled = 0;
  ExpectSameLevel(data, expected);

  // The game reads the start as real numbers: missing, they are unreadable.
  EXPECT_FALSE(ReadPair("", "3", false, data, status));
  // The empty .map is accepted as before; the error comes from the second start value, so the .mst
  // is the file named.
  EXPECT_EQ(status.code, ERR_INVALID_NUMBER);
  EXPECT_EQ(std::string(status.fileName), PathOf("t.mst"));
}

// Integers are parsed at full width and then cut to a byte: 257 becomes 1, 256 becomes 0, and both
// 511 and -1 become 255.
TEST_F(LevelfileTest, ValuesKeepTheirLowEightBits) {
  LevelData data;
  FileStatus status{};
  ASSERT_TRUE(ReadPair("257 256 4 1\r\n256 511 -1 +3\r\n", "0 0\r\n0\r\n0\r\n258\r\n", true, data, status))
      << status.reason;
  EXPECT_EQ(data.gunEnabled, 1);
  EXPECT_EQ(data.reservedValue, 0);
  EXPECT_EQ(data.tiles[1][1], 0);
  EXPECT_EQ(data.tiles[1][2], 255);
  EXPECT_EQ(data.tiles[1][3], 255);
  EXPECT_EQ(data.tiles[1][4], 3);
  // The limit of 10 dispensers applies to the count after the cut, or 258 would be refused.
  EXPECT_EQ(data.dispenserCount, 2); // 258 counts as 2 dispensers, here all zeros

  // The cut does not excuse what is no 32-bit signed integer: 2147483648 is one past the largest.
  // Fractions, letters and a hexadecimal prefix are unreadable as well.
  const char *unreadable[] = {"2147483648", "1.5", "x", "0x1"};
  for (const char *value : unreadable) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(
        ReadPair(std::string("1 0 1 1\r\n") + value + " \r\n", "0 0\r\n0\r\n0\r\n0\r\n", true, data, status));
    EXPECT_EQ(status.code, ERR_INVALID_NUMBER);
    EXPECT_EQ(std::string(status.fileName), PathOf("t.map"));
  }
}

// A code of 0 means the line is accepted; x and y count only then.
struct StartCase {
  const char *line;
  bool wholeStart;
  int code;
  double x;
  double y;
};

// The same text can differ by mode: "-1 300" stays as it is for the game, but the editor cuts it
// to bytes, 255 and 300 - 256 = 44. A missing second value is 0 for the editor and an error for
// the game.
TEST_F(LevelfileTest, StartValuesRealForTheGameWholeForTheEditor) {
  const StartCase cases[] = {
      {"12 7", false, 0, 12, 7},
      {"12 7", true, 0, 12, 7},
      {"12.5 3", false, 0, 12.5, 3},
      {"12.5 3", true, ERR_INVALID_NUMBER, 0, 0},
      {"1e1 .5", false, 0, 10, 0.5},
      {"1e1 2", true, ERR_INVALID_NUMBER, 0, 0},
      {"-1 300", false, 0, -1, 300},
      {"-1 300", true, 0, 255, 44},
      {"7", false, ERR_INVALID_NUMBER, 0, 0},
      {"7", true, 0, 7, 0},
  };
  for (const StartCase &test : cases) {
    SCOPED_TRACE(testing::Message() << test.line << (test.wholeStart ? " in the editor" : " in the game"));
    LevelData data;
    FileStatus status{};
    bool ok = ReadPair("1 0 1 1\r\n0 \r\n", std::string(test.line) + "\r\n", test.wholeStart, data, status);
    EXPECT_EQ(ok, test.code == 0);
    if (!ok) {
      EXPECT_EQ(status.code, test.code);
      continue;
    }
    // Exact comparison of the real numbers works because the values used, such as 12.5 and 0.5,
    // have exact binary forms.
    EXPECT_EQ(data.startX, test.x);
    EXPECT_EQ(data.startY, test.y);
  }
}

// The members inMap and reason are looked at only when refused is true.
struct SizeCase {
  const char *map;
  const char *mst;
  bool wholeStart;
  bool refused;
  bool inMap;
  const char *reason;
};

// Most limits are tried at the last size that fits and at the first that does not. Accepted game
// cases need "0 0" in the .mst, since the game refuses a missing start. The game cases refused for
// their .map have an empty .mst and still report the size, so the .map is judged first.
TEST_F(LevelfileTest, LevelsBeyondTheRecordAreRefused) {
  const SizeCase cases[] = {
      {"1 0 90 1", "", true, true, true, "level is 90 columns wide; at most 80 fit"},
      {"1 0 81 1", "", false, true, true, "level is 81 columns wide; at most 80 fit"},
      {"1 0 80 1", "", true, false, true, ""},
      {"1 0 1 51", "", false, true, true, "level is 51 rows high; at most 50 fit"},
      {"1 0 1 50", "0 0", false, false, true, ""},
      {"1 0 1 41", "", true, true, true, "level is 41 rows high; at most 40 fit"},
      {"1 0 1 40", "", true, false, true, ""},
      {"1 0 1 1", "0 0\r\n201", true, true, false, "level has 201 buttons; at most 200 fit"},
      {"1 0 1 1", "0 0\r\n200", true, false, false, ""},
      {"1 0 1 1", "0 0\r\n0\r\n101", true, true, false, "level has 101 doors; at most 100 fit"},
      {"1 0 1 1", "0 0\r\n0\r\n100", true, false, false, ""},
      {"1 0 1 1", "0 0\r\n0\r\n0\r\n11", false, true, false, "level has 11 dispensers; at most 10 fit"},
      {"1 0 1 1", "0 0\r\n0\r\n0\r\n10", false, false, false, ""},
  };
  for (const SizeCase &test : cases) {
    SCOPED_TRACE(testing::Message() << test.map << " / " << test.mst << (test.wholeStart ? " (editor)" : ""));
    LevelData data;
    FileStatus status{};
    bool ok = ReadPair(std::string(test.map) + "\r\n", test.mst, test.wholeStart, data, status);
    EXPECT_EQ(ok, !test.refused) << status.reason;
    if (!test.refused) continue;
    EXPECT_EQ(status.code, ERR_LEVEL_TOO_LARGE);
    EXPECT_EQ(std::string(status.fileName), PathOf(test.inMap ? "t.map" : "t.mst"));
    EXPECT_STREQ(status.reason, test.reason);
  }
}

TEST_F(LevelfileTest, MissingFilesAndFolders) {
  // Only the .map exists, so the first load below gets past it and fails on its partner.
  Put("levels/1-1.map", "1 0 1 1\r\n0 \r\n");
  EnterFolder();
  LevelData data;
  FileStatus status{};
  EXPECT_FALSE(ReadLevelFiles("LEVELS\\1-1.MAP", "LEVELS\\1-1.MST", false, GAME_HEIGHT, data, status));
  EXPECT_EQ(status.code, ERR_FILE_NOT_FOUND);
  // The status repeats the name as the caller spelled it, with backslash and capitals, not the
  // lower-case name found on disk.
  EXPECT_STREQ(status.fileName, "LEVELS\\1-1.MST");
  EXPECT_FALSE(ReadLevelFiles("LEVELS\\1-2.MAP", "LEVELS\\1-2.MST", false, GAME_HEIGHT, data, status));
  EXPECT_EQ(status.code, ERR_FILE_NOT_FOUND);
  EXPECT_STREQ(status.fileName, "LEVELS\\1-2.MAP");
  EXPECT_FALSE(ReadLevelFiles("OTHER\\1-1.MAP", "OTHER\\1-1.MST", false, GAME_HEIGHT, data, status));
  // A missing folder has its own code, distinct from a missing file in a folder that exists.
  EXPECT_EQ(status.code, ERR_PATH_NOT_FOUND);
  EXPECT_STREQ(status.fileName, "OTHER\\1-1.MAP");
}

TEST_F(LevelfileTest, TheEditorsPairIsTheGamesLevel) {
  // The folder has to exist beforehand, because a save into a missing one fails with
  // ERR_PATH_NOT_FOUND.
  fs::create_directory(PathOf("levels"));
  EnterFolder();
  FileStatus status{};
  ASSERT_TRUE(WriteLevelFiles("LEVELS\\1-1", ExampleLevel(), status)) << status.reason;
  // The save was asked for under "LEVELS" and must land in the existing "levels" folder, with
  // lower-case extensions.
  EXPECT_EQ(Listing("levels"), (std::vector<std::string>{"1-1.map", "1-1.mst"}));
  LevelData data;
  ASSERT_TRUE(ReadLevelFiles("LEVELS\\1-1.MAP", "LEVELS\\1-1.MST", false, GAME_HEIGHT, data, status))
      << status.reason;
  ExpectSameLevel(data, ExampleLevel());

  // Saving again under another case replaces the same two files.
  LevelData changed = ExampleLevel();
  changed.tiles[1][1] = MAP_HAZARD;
  ASSERT_TRUE(WriteLevelFiles("levels/1-1", changed, status)) << status.reason;
  ASSERT_TRUE(WriteLevelFiles("Levels\\1-1", changed, status)) << status.reason;
  EXPECT_EQ(Listing("levels"), (std::vector<std::string>{"1-1.map", "1-1.mst"}));
  ASSERT_TRUE(ReadLevelFiles("LEVELS\\1-1.MAP", "LEVELS\\1-1.MST", false, GAME_HEIGHT, data, status));
  EXPECT_EQ(data.tiles[1][1], MAP_HAZARD);
}

TEST_F(LevelfileTest, AFailedSaveLeavesTheOldFiles) {
  FileStatus status{};
  ASSERT_TRUE(WriteLevelFiles(PathOf("lvl").c_str(), ExampleLevel(), status));
  const std::string oldMap = FileBytes(PathOf("lvl.map"));
  // The .mst cannot be written: the .map must not be replaced either.
  fs::remove(PathOf("lvl.mst"));
  // A folder now holds the .mst's name in another case. Names are matched without regard to case,
  // so the save runs into it.
  fs::create_directory(PathOf("LVL.MST"));
  EXPECT_FALSE(WriteLevelFiles(PathOf("lvl").c_str(), EmptyLevel(10, 10), status));
  EXPECT_NE(status.code, 0);
  EXPECT_EQ(FileBytes(PathOf("lvl.map")), oldMap);
  // Neither a new lvl.mst nor a temporary may remain beside the untouched .map.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"LVL.MST", "lvl.map"}));

  EXPECT_FALSE(WriteLevelFiles(PathOf("missing/lvl").c_str(), ExampleLevel(), status));
  EXPECT_EQ(status.code, ERR_PATH_NOT_FOUND);

  // 201 buttons still fit in the count's byte, so the writer itself has to refuse them; the last
  // listing shows that it leaves no file for "many".
  LevelData tooMany = ExampleLevel();
  tooMany.buttonCount = MAX_BUTTONS + 1;
  EXPECT_FALSE(WriteLevelFiles(PathOf("many").c_str(), tooMany, status));
  EXPECT_EQ(status.code, ERR_LEVEL_TOO_LARGE);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"LVL.MST", "lvl.map"}));
}

// A save that fails at any one of its system calls (each open, write, flush
// to disk, close, link, rename and removal, counted by the writers' seam) leaves the
// old pair, or the new one where only the folder flush or the removals after
// the renames failed; never a .map of one with the .mst of the other. What a
// failure leaves besides (a replaced file not removed, an intent record) goes
// with the next load or save. Also on a file system without hard links, and
// where no old pair was.
TEST_F(LevelfileTest, AFailureAtAnyStepOfASaveLeavesOneWholePair) {
  // The wide level has width 80 and the example level width 4, which lets the loaded width tell
  // later which version was read.
  LevelData wide = EmptyLevel(LEVEL_MAX_WIDTH, EDITOR_MAX_HEIGHT); // more than one buffer of .map
  wide.tiles[1][1] = MAP_SOLID;
  const std::string base = PathOf("lvl");
  FileStatus status{};
  ASSERT_TRUE(WriteLevelFiles(base.c_str(), wide, status));
  const std::string newMap = FileBytes(base + ".map");
  const std::string newMst = FileBytes(base + ".mst");
  ASSERT_TRUE(WriteLevelFiles(base.c_str(), ExampleLevel(), status));
  const std::string oldMap = FileBytes(base + ".map");
  const std::string oldMst = FileBytes(base + ".mst");
  const std::vector<std::string> pair = {"lvl.map", "lvl.mst"};

  for (auto mode : {std::pair{true, false}, {true, true}, {false, false}}) {
    const bool oldPair = mode.first; // not a structured binding, which lambdas of clang 14 cannot capture
    const bool noLinks = mode.second;
    // Puts the folder back to the starting state with plain file operations, outside the save
    // whose steps are counted.
    auto prepare = [&] {
      fs::remove(base + ".map");
      fs::remove(base + ".mst");
      if (oldPair) {
        Put("lvl.map", oldMap);
        Put("lvl.mst", oldMst);
      }
    };
    prepare();
    // Step 0 makes nothing fail: this run only counts the steps, and its count bounds the loop
    // below. The count differs by mode, 26 with an old pair, 28 without links and 22 without an
    // old pair, so it is taken anew each time.
    ArmWriteFailure(0, noLinks);
    ASSERT_TRUE(WriteLevelFiles(base.c_str(), wide, status));
    const int steps = WriteStepsTaken();
    // In order: the .map, the .mst and the intent record each written whole
    // and flushed to the disk before it is closed; the record renamed into
    // place and the folder flushed; then each old file kept (a link, or a
    // rename without links) and the new one renamed over it; the folder
    // flushed again, so the new pair is on the disk before the old files and
    // the record are removed.
    const char *expected = !oldPair  ? "owwfcoowfcooowfcrFrrFu"
                           : noLinks ? "owwfcoowfcooowfcrFlrrlrrFuuu"
                                     : "owwfcoowfcooowfcrFlrlrFuuu";
    // The two w's in the first group are the .map, too big for one buffer. Without links each old
    // file takes a failed link and a rename before the new file's rename, hence "lrr" in place of
    // "lr".
    EXPECT_STREQ(WriteStepKinds(), expected) << "old pair " << oldPair << ", no links " << noLinks;
    EXPECT_EQ(steps, static_cast<int>(std::strlen(expected)));
    for (int step = 1; step <= steps; ++step) {
      SCOPED_TRACE(testing::Message() << "old pair " << oldPair << ", no links " << noLinks
                                      << ", failing step " << step << " of " << steps);
      prepare();
      ArmWriteFailure(step, noLinks);
      status = FileStatus{};
      EXPECT_FALSE(WriteLevelFiles(base.c_str(), wide, status));
      // Disarmed before the load, since the load may have to finish or undo the save and must not
      // be hit by the same failure.
      ArmWriteFailure(0, false);
      // The failure is reported even when it strikes after the renames, so a false result does not
      // mean that the old pair is still there.
      EXPECT_EQ(status.code, EIO);
      LevelData data;
      bool loaded =
          ReadLevelFiles((base + ".map").c_str(), (base + ".mst").c_str(), true, EDITOR_HEIGHT, data, status);
      std::vector<std::string> names = Listing();
      // Temporaries may outlast a load and are left out here; any other leftover, such as the
      // intent record, must be gone by now. The full listing after the next save covers the
      // temporaries.
      std::erase_if(names, [](const std::string &name) { return name.starts_with(".tmp"); });
      if (!oldPair && !loaded) {
        EXPECT_TRUE(names.empty()); // nothing was there, nothing is
        continue;
      }
      ASSERT_TRUE(loaded) << status.reason;
      ASSERT_EQ(names, pair);
      const std::string map = FileBytes(base + ".map");
      const std::string mst = FileBytes(base + ".mst");
      // Without an old pair only the new one counts as whole, although oldMap and oldMst still
      // hold bytes.
      bool isOld = oldPair && map == oldMap && mst == oldMst;
      bool isNew = map == newMap && mst == newMst;
      EXPECT_TRUE(isOld || isNew);
      EXPECT_EQ(data.levelWidth, isNew ? LEVEL_MAX_WIDTH : 4);
      ASSERT_TRUE(WriteLevelFiles(base.c_str(), wide, status));
      EXPECT_EQ(Listing(), pair);
    }
  }
}

// A level name as long as a file name may be, less its extension.
TEST_F(LevelfileTest, ALevelNameOfTheLongestLengthIsSaved) {
  // The four characters are ".map" or ".mst", so the finished names have exactly NAME_MAX
  // characters. A temporary name made by adding to the level's name would be too long.
  const std::string base = PathOf(std::string(NAME_MAX - 4, 'n'));
  FileStatus status{};
  ASSERT_TRUE(WriteLevelFiles(base.c_str(), ExampleLevel(), status)) << status.reason;
  LevelData data;
  ASSERT_TRUE(
      ReadLevelFiles((base + ".map").c_str(), (base + ".mst").c_str(), true, EDITOR_HEIGHT, data, status))
      << status.reason;
  EXPECT_EQ(data.doorCount, 1);
  EXPECT_EQ(Listing().size(), 2u);
}

// Counts this process's open descriptors through Linux's /proc. The directory iterator's own
// descriptor is included in each count, so it cancels out when two counts are compared.
int OpenFileCount() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(LevelfileTest, FilesAreClosedAlsoOnFailure) {
  const char *pairs[][2] = {
      {"1 0 1 1\r\n0 \r\n", "0 0\r\n0\r\n0\r\n0\r\n"}, // read completely
      {"1 0 99 1\r\n", "0 0\r\n"},                     // refused in the .map
      {"1 0 1 1\r\n0 \r\n", "0 0\r\n255\r\n"},         // refused in the .mst
      {"1 0 1 1\r\nx \r\n", "0 0\r\n"},                // unreadable in the .map
      {"1 0 1 1\r\n0 \r\n", "0 x\r\n"},                // unreadable in the .mst
  };
  // Counted before the first read, so that a descriptor left open by any of the cases shows in the
  // final comparison.
  int before = OpenFileCount();
  for (const auto &pair : pairs) {
    LevelData data;
    FileStatus status{};
    // The result is ignored on purpose: whether the pair is accepted is tested elsewhere, and here
    // only the descriptors matter.
    ReadPair(pair[0], pair[1], true, data, status);
  }
  LevelData data;
  FileStatus status{};
  // The t.map of the last pair is still there and valid, so this load fails only at the missing
  // .mst, after the .map has been opened.
  EXPECT_FALSE(
      ReadLevelFiles(PathOf("t.map").c_str(), PathOf("none.mst").c_str(), true, EDITOR_HEIGHT, data, status));
  EXPECT_EQ(OpenFileCount(), before);
}

} // namespace
