// Saving and loading the level file pair, and what a failed save or load
// leaves of the author's work.
#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "editor_session.h"

namespace {

using EditorFiles = EditorSession;

std::string LowerCase(std::string text) {
  for (char &ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

std::string TenZeros() {
  std::string line;
  for (int i = 0; i < 10; ++i) line += "0 ";
  return line + "\r\n";
}

// The level of the file format's example plus a switch and a dispenser:
// rows 0 0 0 0 / 0 0 0 2 / 1 1 1 1, start (1,1), a plate at (2,2), a door
// from (3,2) to (3,1) on the plate, a switch at (1,1) and a dispenser at
// (2,1) on the switch.
const char *const EVERY_KIND_KEYS = "s4 3\r"       // 4 x 3, the cursor at (1,1)
                                    "p"            // the start
                                    "n2\r66625"    // the exit at (4,2)
                                    "n1\r25454545" // the floor row
                                    "86b9"         // the plate at (2,2)
                                    "6d8d42d"      // the door on it
                                    "48b1"         // the switch at (1,1)
                                    "6c4c";        // the dispenser on the switch
const char *const EVERY_KIND_MAP = "1 0 4 3\r\n0 0 0 0 \r\n0 0 0 2 \r\n1 1 1 1 \r\n";
const char *const EVERY_KIND_MST = "1 1\r\n2\r\n2 2 1\r\n1 1 0\r\n1\r\n1 3 2 3 1\r\n1\r\n2 1 2\r\n";

struct SaveCase {
  const char *what;
  std::string keys;
  std::string map;
  std::string mst;
};

TEST_F(EditorFiles, SavesByteForByte) {
  std::string untouchedMap = "1 0 10 10\r\n";
  for (int row = 0; row < 10; ++row) untouchedMap += TenZeros();
  const SaveCase cases[] = {
      {"untouched", "", untouchedMap, "0 0\r\n0\r\n0\r\n0\r\n"},
      {"every kind", EVERY_KIND_KEYS, EVERY_KIND_MAP, EVERY_KIND_MST},
      {"one column", "s1 3\rn252\r5", "1 0 1 3\r\n252 \r\n0 \r\n0 \r\n", "0 0\r\n0\r\n0\r\n0\r\n"},
      // A dispenser waiting for its button counts as complete; a door
      // waiting for its button is not written.
      {"waiting dispenser", "s2 1\r6c", "1 0 2 1\r\n0 0 \r\n", "0 0\r\n0\r\n0\r\n1\r\n2 1 0\r\n"},
      {"waiting door", "s2 1\rb9d6d", "1 0 2 1\r\n0 0 \r\n", "0 0\r\n1\r\n1 1 1\r\n0\r\n0\r\n"},
  };
  for (const SaveCase &c : cases) {
    SCOPED_TRACE(c.what);
    RunEditor(c.keys + "qlevel\r");
    EXPECT_EQ(ReadFileBytes("level.map"), c.map);
    EXPECT_EQ(ReadFileBytes("level.mst"), c.mst);
  }
}

TEST_F(EditorFiles, SaveCompactsAndEditingGoesOn) {
  // Two buttons, the first deleted; a door on the second. The save
  // compacts, the door keeps its link 2, and the placement step survives.
  RunEditor("b96b96dd4d4b666dqlevel\r6");
  const EditorState &editor = Editor();
  EXPECT_EQ(editor.document.nextButton, 2);
  EXPECT_EQ(editor.document.ButtonList[1].x, 2);
  EXPECT_EQ(editor.document.DoorList[1].button, 2);
  EXPECT_EQ(editor.placementStep, 1);
  EXPECT_EQ(editor.cursorX, 5);
  EXPECT_EQ(ReadFileBytes("level.mst"), "0 0\r\n1\r\n2 1 1\r\n1\r\n2 3 1 3 1\r\n0\r\n");

  // The same name again overwrites both files.
  RunEditor("qlevel\r");
  EXPECT_EQ(ReadFileBytes("level.mst"), "0 0\r\n0\r\n0\r\n0\r\n");
}

TEST_F(EditorFiles, LoadThenSaveGivesTheSameBytes) {
  RunEditor(std::string(EVERY_KIND_KEYS) + "qlevel\r");
  RunEditor("7cwlevel\rqcopy\r");
  EXPECT_EQ(ReadFileBytes("copy.map"), EVERY_KIND_MAP);
  EXPECT_EQ(ReadFileBytes("copy.mst"), EVERY_KIND_MST);
  const EditorState &editor = Editor();
  EXPECT_EQ(editor.brush, 1);         // kept by the load
  EXPECT_EQ(editor.placementStep, 1); // likewise
  EXPECT_EQ(editor.document.nextButton, 3);
  EXPECT_EQ(editor.document.nextDoor, 2);
  EXPECT_EQ(editor.cursorX, 1);
}

TEST_F(EditorFiles, LoadTakesAnyWellFormedPair) {
  // Upper-case names, gun off, a reserved 5, lone line ends, extra values, a
  // link past the list: read as it stands and written back in the editor's
  // own form, the gun still off and the reserved value 0.
  std::filesystem::copy(FIXTURES_DIR "/editor/LOOSE.MAP", "LOOSE.MAP");
  std::filesystem::copy(FIXTURES_DIR "/editor/LOOSE.MST", "LOOSE.MST");
  RunEditor("wloose\rqsaved\r");
  EXPECT_EQ(ReadFileBytes("saved.map"), "0 0 3 2\r\n1 0 3 \r\n2 0 1 \r\n");
  EXPECT_EQ(ReadFileBytes("saved.mst"), "2 1\r\n1\r\n2 1 0\r\n1\r\n7 3 1 3 2\r\n0\r\n");
}

// A level without the portal gun, changed and saved again, stays without
// it; a new level, after a load or not, has the gun.
TEST_F(EditorFiles, TheGunSettingIsKeptAsLoaded) {
  WriteFileBytes("gunless.map", "0 0 2 1\r\n0 0 \r\n");
  WriteFileBytes("gunless.mst", "1 1\r\n0\r\n0\r\n0\r\n");
  RunEditor("wgunless\r6n1\r5qgunless\rrqnew\r");
  EXPECT_EQ(ReadFileBytes("gunless.map"), "0 0 2 1\r\n0 1 \r\n");
  EXPECT_EQ(ReadFileBytes("new.map").substr(0, 11), "1 0 10 10\r\n");
}

TEST_F(EditorFiles, FailedSaveKeepsTheWork) {
  std::filesystem::create_directory("pair.mst"); // the .mst cannot replace a folder
  WriteFileBytes("pair.map", "old");
  struct Case {
    const char *name;
    const char *shown; // part of the message on row 50
  } cases[] = {{"nofolder\\level", "nofolder"}, {"pair", "pair"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = "b96675";
    RunEditor(before);
    EditorDocument expected;
    std::memcpy(&expected, &Editor().document, sizeof expected);

    // The message waits for a key ...
    RunEditor(before + "q" + c.name + "\r");
    EXPECT_NE(RowText(50).find(c.shown), std::string::npos) << RowText(50);

    // ... and then editing goes on with the document as it was.
    EditorRun run = RunEditor(before + "q" + c.name + "\r" + "x" + "4");
    EXPECT_FALSE(run.ended); // the x only answered the message
    EXPECT_EQ(std::memcmp(&expected, &Editor().document, sizeof expected), 0);
    EXPECT_EQ(Editor().cursorX, 2);
  }
  EXPECT_EQ(ReadFileBytes("pair.map"), "old");
  EXPECT_FALSE(std::filesystem::exists("nofolder"));
}

// A name as long as a file name may be (less ".map") saves; one longer
// than that fails with the reason whole on row 50, the name shortened.
TEST_F(EditorFiles, LongNamesSaveOrSayWhyNot) {
  const std::string longest(NAME_MAX - 4, 'n');
  RunEditor("q" + longest + "\r");
  EXPECT_EQ(ReadFileBytes(longest + ".mst"), "0 0\r\n0\r\n0\r\n0\r\n");
  RunEditor("q" + std::string(TYPED_NAME_MAX, 'n') + "\r");
  EXPECT_EQ(RowText(50, 1, MESSAGE_MAX),
            std::string(28, 'n') + "..." + std::string(24, 'n') + ".map: File name too long");
}

// A FIFO or a device as the level's file is refused at once; editing goes on.
TEST_F(EditorFiles, SpecialFilesAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo("pipe.map", 0644), 0);
  std::filesystem::create_symlink("/dev/zero", "zero.map");
  WriteFileBytes("zero.mst", "0 0\r\n");
  alarm(60); // a load that waits ends the test instead of hanging it
  for (const char *name : {"pipe", "zero"}) {
    SCOPED_TRACE(name);
    RunEditor(std::string("6w") + name + "\r");
    EXPECT_NE(RowText(50).find(": not a regular file but a "), std::string::npos) << RowText(50);
    EditorRun run = RunEditor(std::string("6w") + name + "\rz6");
    EXPECT_FALSE(run.ended);
    EXPECT_EQ(Editor().cursorX, 3);
  }
  alarm(0);
}

TEST_F(EditorFiles, FailedLoadKeepsTheDocument) {
  for (const char *name : {"TALL", "WIDE", "BADVALUE", "MANYDOORS"}) {
    std::filesystem::copy(std::string(FIXTURES_DIR "/editor/") + name + ".MAP", std::string(name) + ".MAP");
    std::filesystem::copy(std::string(FIXTURES_DIR "/editor/") + name + ".MST", std::string(name) + ".MST");
  }
  std::string before = "s20 12\rb96d6d44d6cn3\r5p";
  RunEditor(before);
  EditorState expected;
  std::memcpy(&expected, &Editor(), sizeof expected);

  for (const char *name : {"missing", "tall", "wide", "badvalue", "manydoors"}) {
    SCOPED_TRACE(name);
    RunEditor(before + "w" + name + "\r");
    EXPECT_NE(LowerCase(RowText(50)).find(name), std::string::npos) << RowText(50);

    RunEditor(before + "w" + name + "\r" + "z");
    const EditorState &editor = Editor();
    EXPECT_EQ(std::memcmp(&expected.document, &editor.document, sizeof expected.document), 0);
    EXPECT_EQ(editor.cursorX, expected.cursorX);
    EXPECT_EQ(editor.brush, expected.brush);
    EXPECT_EQ(editor.placementStep, expected.placementStep);
  }
}

} // namespace
