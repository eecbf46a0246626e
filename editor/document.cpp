// The editor's document: reset, compaction of the three lists and the
// searches for the object under a cell.
#include <cstring>

#include "editor.h"

namespace {

// The searches and compactions look at the next free position too, but the
// lists end at their last record.
int LastExamined(int next, int capacity) { return next < capacity ? next : capacity; }

bool IsEmpty(const Button &button) { return button.x == 0; }
bool IsEmpty(const Door &door) { return door.button == 0; }
bool IsEmpty(const Dispenser &dispenser) { return dispenser.x == 0; }

// Moves the non-empty records of positions 1..next (next included) to the
// front, in order, and returns the new next free position.
template <typename Record> uint8_t CompactList(Record *list, int next, int capacity) {
  int kept = 0;
  int last = LastExamined(next, capacity);
  for (int i = 1; i <= last; ++i) {
    if (IsEmpty(list[i])) continue;
    ++kept;
    list[kept] = list[i];
    if (kept != i) list[i] = Record{};
  }
  return static_cast<uint8_t>(kept + 1);
}

bool DoorTouches(const Door &door, int x, int y) {
  return (door.closedX == x && door.closedY == y) || (door.openX == x && door.openY == y);
}

} // namespace

void StartEditorState() {
  EditorState &editor = Editor();
  std::memset(&editor, 0, sizeof editor);
  ResetDocument();
}

void ResetDocument() {
  EditorState &editor = Editor();
  EditorDocument &doc = editor.document;
  std::memset(&doc, 0, sizeof doc);
  doc.nextButton = 1;
  doc.nextDoor = 1;
  doc.nextDispenser = 1;
  doc.levelWidth = EDITOR_START_SIZE;
  doc.levelHeight = EDITOR_START_SIZE;
  doc.gunEnabled = NEW_LEVEL_GUN;
  editor.cursorX = 1;
  editor.cursorY = 1;
}

void CompactButtons() {
  EditorDocument &doc = Editor().document;
  doc.nextButton = CompactList(doc.ButtonList, doc.nextButton, MAX_BUTTONS);
}

void CompactDoors() {
  EditorDocument &doc = Editor().document;
  doc.nextDoor = CompactList(doc.DoorList, doc.nextDoor, MAX_DOORS);
}

void CompactDispensers() {
  EditorDocument &doc = Editor().document;
  doc.nextDispenser = CompactList(doc.DispenserList, doc.nextDispenser, MAX_DISPENSERS);
}

int FindButtonAt(int x, int y) {
  const EditorDocument &doc = Editor().document;
  int found = 0;
  int last = LastExamined(doc.nextButton, MAX_BUTTONS);
  for (int i = 1; i <= last; ++i)
    if (doc.ButtonList[i].x == x && doc.ButtonList[i].y == y) found = i;
  return found;
}

int FindDoorAt(int x, int y) {
  const EditorDocument &doc = Editor().document;
  int found = 0;
  int last = LastExamined(doc.nextDoor, MAX_DOORS);
  for (int i = 1; i <= last; ++i)
    if (DoorTouches(doc.DoorList[i], x, y)) found = i;
  return found;
}

int FindDispenserAt(int x, int y) {
  const EditorDocument &doc = Editor().document;
  int found = 0;
  int last = LastExamined(doc.nextDispenser, MAX_DISPENSERS);
  for (int i = 1; i <= last; ++i)
    if (doc.DispenserList[i].x == x && doc.DispenserList[i].y == y) found = i;
  return found;
}
