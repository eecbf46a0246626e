// The commands that do more than one step: the objects, the two typed-number
// prompts, and saving and loading the level file pair.
#include <cstring>

#include "console.h"
#include "datafile.h"
#include "editor.h"
#include "keys.h"

namespace {

constexpr int KEY_SWITCH_KIND = '1';
constexpr int MESSAGE_ROW = 50;

bool ButtonListFull() { return Editor().document.nextButton > MAX_BUTTONS; }
bool DoorListFull() { return Editor().document.nextDoor > MAX_DOORS; }
bool DispenserListFull() { return Editor().document.nextDispenser > MAX_DISPENSERS; }

// The button under the cursor for a link, looked up in the compacted list.
int ButtonToLink() {
  const EditorState &editor = Editor();
  CompactButtons();
  return FindButtonAt(editor.cursorX, editor.cursorY);
}

// One typed number as typed; false when the token is no number. The
// commands keep its low 8 bits.
bool ReadTypedNumber(int32_t &number) {
  char token[TYPED_TOKEN_MAX + 1];
  int length = ReadTypedToken(token, sizeof token);
  return ParseIntegerToken(token, length, number);
}

// The typed name, then the line end that closes it; the prompt's name
// stands outside the picture meanwhile.
void ReadTypedName(const char *prompt) {
  EditorState &editor = Editor();
  ConsoleShowNotice(prompt, NOTICE_OUTSIDE_ONLY);
  ResetColors();
  ReadLine(editor.levelName, sizeof editor.levelName);
  SkipTypedLine();
}

// A failed file operation is told on the bottom row and acknowledged with
// one key; the author's work stays.
void ShowFailure() {
  EditorState &editor = Editor();
  DescribeFailure(editor.status, editor.message, sizeof editor.message);
  editor.message[MESSAGE_MAX] = 0;
  MoveCursor(1, MESSAGE_ROW);
  WriteText(editor.message);
  if (ReadKeyCode() == KEY_EXTENDED) ReadKeyCode(); // one key, both its codes
}

void FillLevelFromDocument() {
  EditorState &editor = Editor();
  const EditorDocument &doc = editor.document;
  LevelData &level = editor.level;
  std::memset(&level, 0, sizeof level);
  level.gunEnabled = doc.gunEnabled;
  level.reservedValue = 0;
  level.levelWidth = doc.levelWidth;
  level.levelHeight = doc.levelHeight;
  for (int y = 1; y <= doc.levelHeight; ++y)
    for (int x = 1; x <= doc.levelWidth; ++x) level.tiles[y][x] = doc.EditGrid[y][x];
  level.startX = doc.startX;
  level.startY = doc.startY;
  level.buttonCount = static_cast<uint8_t>(doc.nextButton - 1);
  level.doorCount = static_cast<uint8_t>(doc.nextDoor - 1);
  level.dispenserCount = static_cast<uint8_t>(doc.nextDispenser - 1);
  for (int i = 1; i <= level.buttonCount; ++i) level.buttons[i] = doc.ButtonList[i];
  for (int i = 1; i <= level.doorCount; ++i) level.doors[i] = doc.DoorList[i];
  for (int i = 1; i <= level.dispenserCount; ++i) level.dispensers[i] = doc.DispenserList[i];
}

// The reader has refused levels beyond the grid and the lists, so every
// value fits the document.
void FillDocumentFromLevel() {
  EditorState &editor = Editor();
  EditorDocument &doc = editor.document;
  const LevelData &level = editor.level;
  doc.levelWidth = level.levelWidth;
  doc.levelHeight = level.levelHeight;
  doc.gunEnabled = level.gunEnabled; // a level without the gun stays without it
  for (int y = 1; y <= level.levelHeight; ++y)
    for (int x = 1; x <= level.levelWidth; ++x) doc.EditGrid[y][x] = level.tiles[y][x];
  doc.startX = static_cast<uint8_t>(static_cast<int>(level.startX));
  doc.startY = static_cast<uint8_t>(static_cast<int>(level.startY));
  for (int i = 1; i <= level.buttonCount; ++i) doc.ButtonList[i] = level.buttons[i];
  for (int i = 1; i <= level.doorCount; ++i) doc.DoorList[i] = level.doors[i];
  for (int i = 1; i <= level.dispenserCount; ++i) doc.DispenserList[i] = level.dispensers[i];
  doc.nextButton = static_cast<uint8_t>(level.buttonCount + 1);
  doc.nextDoor = static_cast<uint8_t>(level.doorCount + 1);
  doc.nextDispenser = static_cast<uint8_t>(level.dispenserCount + 1);
}

void JoinName(char *out, const char *base, const char *extension) {
  std::strcpy(out, base);
  std::strcat(out, extension);
}

} // namespace

// A full list takes no new button: the key does nothing.
void ButtonCommand() {
  EditorState &editor = Editor();
  EditorDocument &doc = editor.document;
  int i = FindButtonAt(editor.cursorX, editor.cursorY);
  if (i != 0) {
    doc.ButtonList[i].x = 0; // its kind stays
    doc.ButtonList[i].y = 0;
    return;
  }
  if (ButtonListFull()) return;
  Button &button = doc.ButtonList[doc.nextButton];
  button.x = editor.cursorX;
  button.y = editor.cursorY;
  int kindKey = ReadKeyCode(); // without redrawing
  button.kind = kindKey == KEY_SWITCH_KIND ? BUTTON_KIND_SWITCH : BUTTON_KIND_PLATE;
  ++doc.nextButton;
  if (kindKey == EDITOR_KEY_QUIT) QuitCommand(); // the plate just placed is not saved: x asks first
}

// One placement step serves doors and dispensers: whichever key comes while
// a step is under way reads it as its own.
void DispenserCommand() {
  EditorState &editor = Editor();
  EditorDocument &doc = editor.document;
  if (editor.placementStep == PLACEMENT_NONE) {
    int i = FindDispenserAt(editor.cursorX, editor.cursorY);
    if (i != 0) {
      doc.DispenserList[i].x = 0; // its link stays
      doc.DispenserList[i].y = 0;
      return;
    }
    if (DispenserListFull()) return;
    doc.DispenserList[doc.nextDispenser].x = editor.cursorX;
    doc.DispenserList[doc.nextDispenser].y = editor.cursorY;
    editor.placementStep = PLACEMENT_FIRST_CELL;
    return;
  }
  if (DispenserListFull()) return;
  int b = ButtonToLink();
  if (b == 0) return; // the step goes on waiting for a button
  doc.DispenserList[doc.nextDispenser].button = static_cast<uint8_t>(b);
  ++doc.nextDispenser;
  editor.placementStep = PLACEMENT_NONE;
}

void DoorCommand() {
  EditorState &editor = Editor();
  EditorDocument &doc = editor.document;
  if (editor.placementStep == PLACEMENT_NONE) {
    int i = FindDoorAt(editor.cursorX, editor.cursorY);
    if (i != 0) {
      doc.DoorList[i] = Door{};
      return;
    }
    if (DoorListFull()) return;
    doc.DoorList[doc.nextDoor].closedX = editor.cursorX;
    doc.DoorList[doc.nextDoor].closedY = editor.cursorY;
    editor.placementStep = PLACEMENT_FIRST_CELL;
    return;
  }
  if (DoorListFull()) return;
  Door &door = doc.DoorList[doc.nextDoor];
  if (editor.placementStep == PLACEMENT_FIRST_CELL) {
    door.openX = editor.cursorX; // whichever cell, the closed one included
    door.openY = editor.cursorY;
    editor.placementStep = PLACEMENT_SECOND_CELL;
    return;
  }
  int b = ButtonToLink();
  if (b == 0) return;
  door.button = static_cast<uint8_t>(b);
  ++doc.nextDoor;
  editor.placementStep = PLACEMENT_NONE;
}

// A typed value that is no number drops the whole command. A size beyond
// the grid is made to fit, and the author is told.
void SizeCommand() {
  EditorState &editor = Editor();
  EditorDocument &doc = editor.document;
  ConsoleShowNotice(PROMPT_SIZE, NOTICE_OUTSIDE_ONLY);
  ResetColors();
  int32_t typedWidth = 0;
  int32_t typedHeight = 0;
  bool readable = ReadTypedNumber(typedWidth) && ReadTypedNumber(typedHeight);
  SkipTypedLine();
  ConsoleClearNotice();
  if (readable) {
    auto width = static_cast<uint8_t>(typedWidth);
    auto height = static_cast<uint8_t>(typedHeight);
    doc.levelWidth = width == 0 ? 1 : width > EDIT_COLS ? EDIT_COLS : width;
    doc.levelHeight = height == 0 ? 1 : height > EDIT_ROWS ? EDIT_ROWS : height;
    editor.cursorX = 1;
    editor.cursorY = 1;
    NoticeSize(typedWidth, typedHeight);
  } else {
    NoticeNoNumber("Size:");
  }
  ClearScreen();
}

void BrushCommand() {
  EditorState &editor = Editor();
  ConsoleShowNotice(PROMPT_BRUSH, NOTICE_OUTSIDE_ONLY);
  ResetColors();
  int32_t typed = 0;
  bool readable = ReadTypedNumber(typed);
  SkipTypedLine();
  ConsoleClearNotice();
  if (readable) {
    auto value = static_cast<uint8_t>(typed);
    editor.brush = value > BRUSH_MAX ? BRUSH_MAX : value;
    NoticeBrush(typed);
  } else {
    NoticeNoNumber("Brush:");
  }
  ClearScreen();
}

// Every list is compacted before it is written. A failed save leaves the
// files as they were and the document as it is.
void SaveLevel() {
  EditorState &editor = Editor();
  ReadTypedName(PROMPT_SAVE);
  CompactButtons();
  CompactDoors();
  CompactDispensers();
  FillLevelFromDocument();
  std::memset(&editor.status, 0, sizeof editor.status);
  if (WriteLevelFiles(editor.levelName, editor.level, editor.status)) {
    KeepDocument();
    NoticeSaved();
  } else {
    NoticeFailure("Saving");
    ShowFailure();
  }
  ClearScreen();
}

// The level is read in full first; only a level read without fault replaces
// the document, so a failed load loses nothing.
void LoadLevel() {
  EditorState &editor = Editor();
  ReadTypedName(PROMPT_LOAD);
  JoinName(editor.mapName, editor.levelName, ".map");
  JoinName(editor.mstName, editor.levelName, ".mst");
  std::memset(&editor.status, 0, sizeof editor.status);
  if (ReadLevelFiles(editor.mapName, editor.mstName, true, EDITOR_MAX_HEIGHT, editor.level, editor.status)) {
    ResetDocument();
    FillDocumentFromLevel();
    KeepDocument();
    NoticeLoaded();
  } else {
    NoticeFailure("Loading");
    ShowFailure();
  }
  ClearScreen();
}
