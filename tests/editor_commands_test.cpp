// The editor's keys: buttons, the placement steps that doors and dispensers
// share, the two number prompts and the limits of the lists.
#include <filesystem>

#include "editor_session.h"

namespace {

using EditorCommands = EditorSession;

// The i-th cell of an 80-column level, counted from 0, row by row.
void NthCell(int i, int &cellX, int &cellY) {
  cellX = i % 80 + 1;
  cellY = i / 80 + 1;
}

void ExpectDoor(const Door &door, int button, int closedX, int closedY, int openX, int openY) {
  EXPECT_EQ(door.button, button);
  EXPECT_EQ(door.closedX, closedX);
  EXPECT_EQ(door.closedY, closedY);
  EXPECT_EQ(door.openX, openX);
  EXPECT_EQ(door.openY, openY);
}

TEST_F(EditorCommands, ButtonsAndTheQuitKey) {
  // The kind key x places a plate and ends the program, saving nothing
  // (once asked again, as the plate is not saved).
  EditorRun run = RunEditor("6bxx");
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Editor().document.ButtonList[1].x, 2);
  EXPECT_EQ(Editor().document.ButtonList[1].kind, BUTTON_KIND_PLATE);
  EXPECT_EQ(Editor().document.nextButton, 2);
  EXPECT_TRUE(std::filesystem::is_empty("."));

  // A button is deleted without a kind key: the 6 after it moves the cursor.
  RunEditor("b1b6");
  const EditorState &editor = Editor();
  EXPECT_EQ(editor.document.ButtonList[1].x, 0);
  EXPECT_EQ(editor.document.ButtonList[1].kind, BUTTON_KIND_SWITCH);
  EXPECT_EQ(editor.document.nextButton, 2);
  EXPECT_EQ(editor.cursorX, 2);

  run = RunEditor("5x6");
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(Editor().cursorX, 1);
}

TEST_F(EditorCommands, DoorsAndDispensersShareThePlacementStep) {
  // Three d on one cell: both door cells there, no button, the step stays 2;
  // d on the button links it.
  RunEditor("b96ddd");
  EXPECT_EQ(Editor().placementStep, 2);
  EXPECT_EQ(Editor().document.nextDoor, 1);
  ExpectDoor(Editor().document.DoorList[1], 0, 2, 1, 2, 1);
  RunEditor("b96ddd4d");
  EXPECT_EQ(Editor().placementStep, 0);
  EXPECT_EQ(Editor().document.nextDoor, 2);
  ExpectDoor(Editor().document.DoorList[1], 1, 2, 1, 2, 1);

  // After c set the step, d sets the open cell of the door at nextDoor, and
  // c on a button links the dispenser.
  RunEditor("6b94c2d8c6c");
  const EditorState &editor = Editor();
  EXPECT_EQ(editor.placementStep, 0);
  EXPECT_EQ(editor.document.nextDispenser, 2);
  EXPECT_EQ(editor.document.DispenserList[1].x, 1);
  EXPECT_EQ(editor.document.DispenserList[1].button, 1);
  EXPECT_EQ(editor.document.nextDoor, 1);
  ExpectDoor(editor.document.DoorList[1], 0, 0, 0, 1, 2);

  // After d set the step, c on a button links the dispenser at
  // nextDispenser although it has no cell.
  RunEditor("6b94d6c");
  EXPECT_EQ(editor.placementStep, 0);
  EXPECT_EQ(editor.document.nextDispenser, 2);
  EXPECT_EQ(editor.document.DispenserList[1].x, 0);
  EXPECT_EQ(editor.document.DispenserList[1].button, 1);
  ExpectDoor(editor.document.DoorList[1], 0, 1, 1, 0, 0);
}

TEST_F(EditorCommands, LinkingCompactsButtonsButOldLinksKeepTheirNumbers) {
  RunEditor("b96b96b1"       // buttons at (1,1), (2,1), (3,1)
            "6d6d44d"        // door 1 on button 3
            "4b"             // button 2 deleted
            "6666d6d4444d"); // door 2 on the button at (3,1), now number 2
  const EditorDocument &doc = Editor().document;
  EXPECT_EQ(doc.nextButton, 3);
  EXPECT_EQ(doc.ButtonList[2].x, 3);
  EXPECT_EQ(doc.ButtonList[2].kind, BUTTON_KIND_SWITCH);
  EXPECT_EQ(doc.ButtonList[3].x, 0);
  ExpectDoor(doc.DoorList[1], 3, 4, 1, 5, 1);
  ExpectDoor(doc.DoorList[2], 2, 6, 1, 7, 1);

  // d on a cell of a door deletes it: all five fields are cleared.
  RunEditor("b96d6d44d6d");
  ExpectDoor(Editor().document.DoorList[1], 0, 0, 0, 0, 0);
  EXPECT_EQ(Editor().document.nextDoor, 2);
}

TEST_F(EditorCommands, SizeAndBrushPrompts) {
  struct Case {
    const char *keys; // after the brush is 1 and the cursor at (3,2)
    int width;
    int height;
    int brush;
    int cursorX;
  } cases[] = {
      {"s0 0\r", 1, 1, 1, 1},
      {"s200 100\r", 80, 40, 1, 1},
      {"s300 5\r", 44, 5, 1, 1},
      {"s7\r9 4\rn5\r", 7, 9, 5, 1}, // the numbers may span lines; the rest is skipped
      {"n253\r", 10, 10, 252, 3},
      {"n255\r", 10, 10, 252, 3},
      {"n0\r", 10, 10, 0, 3},
      {"n256\r", 10, 10, 0, 3},
      // A typed value that is no number drops the command; the rest of the
      // line goes with it, and editing goes on.
      {"sx 9\rn3\r", 10, 10, 3, 3},
      {"s5 1.5\r6", 10, 10, 1, 4},
      {"n1.5\r", 10, 10, 1, 3},
      {"n-\r7", 10, 10, 2, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    RunEditor(std::string("7662") + c.keys);
    const EditorState &editor = Editor();
    EXPECT_EQ(editor.document.levelWidth, c.width);
    EXPECT_EQ(editor.document.levelHeight, c.height);
    EXPECT_EQ(editor.brush, c.brush);
    EXPECT_EQ(editor.cursorX, c.cursorX);
  }
}

TEST_F(EditorCommands, FullListsTakeNothingMore) {
  std::string keys = "s80 40\r";
  int x = 1;
  int y = 1;
  int cellX = 0;
  int cellY = 0;
  for (int i = 0; i < MAX_BUTTONS; ++i) {
    NthCell(i, cellX, cellY);
    keys += WalkTo(x, y, cellX, cellY) + "b9";
  }
  for (int i = 0; i < MAX_DOORS; ++i) { // each door on a button, linked to it
    NthCell(i, cellX, cellY);
    keys += WalkTo(x, y, cellX, cellY) + "ddd";
  }
  for (int i = 0; i < MAX_DISPENSERS; ++i) {
    NthCell(i, cellX, cellY);
    keys += WalkTo(x, y, cellX, cellY) + "cc";
  }
  keys += WalkTo(x, y, 1, 5) + "b" + "6"; // no kind key is read: the 6 moves
  keys += "dcqfull\r";
  RunEditor(keys);
  const EditorState &editor = Editor();
  EXPECT_EQ(editor.document.nextButton, MAX_BUTTONS + 1);
  EXPECT_EQ(editor.document.nextDoor, MAX_DOORS + 1);
  EXPECT_EQ(editor.document.nextDispenser, MAX_DISPENSERS + 1);
  EXPECT_EQ(editor.document.ButtonList[MAX_BUTTONS].x, 40);
  EXPECT_EQ(editor.document.ButtonList[MAX_BUTTONS].y, 3);
  EXPECT_EQ(editor.placementStep, 0);
  EXPECT_EQ(editor.cursorX, 2);
  EXPECT_EQ(editor.cursorY, 5);
  ExpectDoor(editor.document.DoorList[MAX_DOORS], MAX_DOORS, 20, 2, 20, 2);
  EXPECT_EQ(editor.document.DispenserList[MAX_DISPENSERS].button, MAX_DISPENSERS);
  std::string mst = ReadFileBytes("full.mst");
  EXPECT_EQ(mst.substr(0, 10), "0 0\r\n200\r\n");
  EXPECT_NE(mst.find("\r\n100\r\n1 1 1 1 1\r\n"), std::string::npos);
  EXPECT_NE(mst.find("\r\n10\r\n1 1 1\r\n"), std::string::npos);
  EXPECT_EQ(mst.substr(mst.size() - 11), "\r\n10 1 10\r\n");
}

} // namespace
