// The editor's lists: compaction and the searches for the object in a cell.
#include <gtest/gtest.h>

#include <cstring>

#include "editor.h"

namespace {

EditorDocument &FreshDocument() {
  StartEditorState();
  return Editor().document;
}

TEST(EditorDocument, CompactionKeepsOrderAndLeavesLinksAlone) {
  EditorDocument &doc = FreshDocument();
  doc.ButtonList[1] = Button{1, 1, BUTTON_KIND_SWITCH};
  doc.ButtonList[2] = Button{0, 0, BUTTON_KIND_PLATE}; // deleted: only x and y are cleared
  doc.ButtonList[3] = Button{3, 1, BUTTON_KIND_PLATE};
  doc.nextButton = 4;
  doc.DoorList[1] = Door{3, 5, 5, 6, 5};
  doc.nextDoor = 2;

  CompactButtons();
  EXPECT_EQ(doc.nextButton, 3);
  EXPECT_EQ(doc.ButtonList[1].x, 1);
  EXPECT_EQ(doc.ButtonList[1].kind, BUTTON_KIND_SWITCH);
  EXPECT_EQ(doc.ButtonList[2].x, 3);
  EXPECT_EQ(doc.ButtonList[2].kind, BUTTON_KIND_PLATE);
  EXPECT_EQ(doc.ButtonList[3].x, 0);
  EXPECT_EQ(doc.ButtonList[3].kind, 0); // the moved record's old place is cleared completely
  EXPECT_EQ(doc.DoorList[1].button, 3); // the link keeps its number

  EditorDocument once;
  std::memcpy(&once, &doc, sizeof once);
  CompactButtons();
  EXPECT_EQ(std::memcmp(&once, &doc, sizeof once), 0);
}

TEST(EditorDocument, CompactionCountsTheNextPosition) {
  EditorDocument &doc = FreshDocument();
  CompactButtons();
  CompactDoors();
  CompactDispensers();
  EXPECT_EQ(doc.nextButton, 1);
  EXPECT_EQ(doc.nextDoor, 1);
  EXPECT_EQ(doc.nextDispenser, 1);

  // A dispenser waiting for its button is kept as a record of its own ...
  doc.DispenserList[1] = Dispenser{0, 0, 4}; // deleted, its link left behind
  doc.DispenserList[2] = Dispenser{5, 6, 0};
  doc.nextDispenser = 2;
  CompactDispensers();
  EXPECT_EQ(doc.nextDispenser, 2);
  EXPECT_EQ(doc.DispenserList[1].x, 5);
  EXPECT_EQ(doc.DispenserList[1].button, 0);

  // ... while a door without a button is no record.
  doc.DoorList[1] = Door{1, 2, 2, 3, 2};
  doc.DoorList[2] = Door{0, 4, 4, 4, 5};
  doc.nextDoor = 2;
  CompactDoors();
  EXPECT_EQ(doc.nextDoor, 2);
  EXPECT_EQ(doc.DoorList[1].button, 1);
}

TEST(EditorDocument, SearchesAnswerTheHighestPositionUpToTheNextFreeOne) {
  EditorDocument &doc = FreshDocument();
  doc.ButtonList[1] = Button{2, 2, 0};
  doc.ButtonList[2] = Button{2, 2, 1};
  doc.ButtonList[3] = Button{4, 4, 0}; // at the next free position
  doc.nextButton = 3;
  doc.DoorList[1] = Door{1, 5, 5, 6, 5};
  doc.DoorList[2] = Door{1, 6, 5, 7, 5};
  doc.DoorList[3] = Door{0, 8, 8, 0, 0}; // under construction
  doc.nextDoor = 3;
  doc.DispenserList[1] = Dispenser{3, 3, 1};
  doc.nextDispenser = 2;

  EXPECT_EQ(FindButtonAt(2, 2), 2);
  EXPECT_EQ(FindButtonAt(4, 4), 3);
  EXPECT_EQ(FindButtonAt(3, 3), 0);
  EXPECT_EQ(FindDoorAt(5, 5), 1);
  EXPECT_EQ(FindDoorAt(6, 5), 2); // open cell of 1, closed cell of 2
  EXPECT_EQ(FindDoorAt(7, 5), 2);
  EXPECT_EQ(FindDoorAt(8, 8), 3);
  EXPECT_EQ(FindDispenserAt(3, 3), 1);
  EXPECT_EQ(FindDispenserAt(2, 2), 0);

  // Full lists: the next free position lies past the last record.
  doc.nextButton = MAX_BUTTONS + 1;
  doc.ButtonList[MAX_BUTTONS] = Button{9, 9, 0};
  doc.nextDispenser = MAX_DISPENSERS + 1;
  doc.nextDoor = MAX_DOORS + 1;
  EXPECT_EQ(FindButtonAt(9, 9), MAX_BUTTONS);
  EXPECT_EQ(FindDispenserAt(3, 3), 1);
  EXPECT_EQ(FindDoorAt(8, 8), 3);
  CompactButtons();
  CompactDoors();
  CompactDispensers();
  EXPECT_EQ(doc.nextButton, 5);
  EXPECT_EQ(doc.nextDoor, 3);
  EXPECT_EQ(doc.nextDispenser, 2);
}

TEST(EditorDocument, ResetKeepsBrushAndPlacementStep) {
  EditorState &editor = Editor();
  EditorDocument &doc = FreshDocument();
  doc.EditGrid[40][80] = 7;
  doc.levelWidth = 80;
  doc.startX = 3;
  doc.ButtonList[200] = Button{1, 1, 1};
  doc.nextButton = 201;
  editor.cursorX = 5;
  editor.brush = 9;
  editor.placementStep = 2;
  ResetDocument();
  EXPECT_EQ(doc.EditGrid[40][80], 0);
  EXPECT_EQ(doc.levelWidth, 10);
  EXPECT_EQ(doc.levelHeight, 10);
  EXPECT_EQ(doc.startX, 0);
  EXPECT_EQ(doc.ButtonList[200].x, 0);
  EXPECT_EQ(doc.nextButton, 1);
  EXPECT_EQ(editor.cursorX, 1);
  EXPECT_EQ(editor.brush, 9);
  EXPECT_EQ(editor.placementStep, 2);
}

} // namespace
