// The editor's screen: the whole picture is composed off-screen in every pass
// and then written to the console cell by cell.
#include <cstring>

#include "console.h"
#include "editor.h"
#include "palette.h"

namespace {

constexpr int DIGIT_COUNTERS = 4;

constexpr std::array<const char *, GLYPH_COUNT> BuildGlyphStrings() {
  std::array<const char *, GLYPH_COUNT> table{};
  // Entries the editor never shows are blanks too, so that any entry fills
  // exactly one cell.
  for (const char *&entry : table) entry = " ";
  table[GLYPH_BLANK] = " ";
  table[GLYPH_EXIT] = "\x01";      // a smiling face
  table[GLYPH_DISPENSER] = "\x03"; // a heart
  table[GLYPH_CURSOR] = "+";
  const char *const digits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (int d = 0; d < 10; ++d) table[GLYPH_DIGIT_ZERO + d] = digits[d];
  table[GLYPH_HAZARD] = "\xC2\xB0";   // the degree sign
  table[GLYPH_WALL] = "\xE2\x96\x88"; // the full block, as the game draws walls
  return table;
}

// Cells outside the frame (column or row 0, or beyond 80 x 50 for values
// read from a file) are left out.
bool InFrame(int x, int y) { return x >= 1 && x <= FRAME_COLS && y >= 1 && y <= FRAME_ROWS; }

void SetLayer(int layer, int x, int y, uint8_t value) {
  if (InFrame(x, y)) Editor().frame.cells[layer][y][x] = value;
}

void SetBack(int x, int y, uint8_t color) { SetLayer(FRAME_BACK, x, y, color); }
void SetText(int x, int y, uint8_t color) { SetLayer(FRAME_TEXT, x, y, color); }
void SetGlyph(int x, int y, uint8_t glyph) { SetLayer(FRAME_GLYPH, x, y, glyph); }

void ComposeGridOutside() {
  for (int y = 1; y <= EDIT_ROWS; ++y)
    for (int x = 1; x <= EDIT_COLS; ++x) {
      SetText(x, y, COLOR_DARK_GREY);
      SetGlyph(x, y, GLYPH_WALL);
    }
}

void ComposeTile(int x, int y, uint8_t code) {
  SetText(x, y, COLOR_LIGHT_GREY);
  SetBack(x, y, COLOR_BLACK);
  switch (code) {
  case MAP_EMPTY: SetGlyph(x, y, GLYPH_BLANK); break;
  case MAP_SOLID: SetGlyph(x, y, GLYPH_WALL); break;
  case MAP_EXIT: SetGlyph(x, y, GLYPH_EXIT); break;
  case MAP_HAZARD:
    SetBack(x, y, COLOR_BROWN);
    SetText(x, y, COLOR_RED);
    SetGlyph(x, y, GLYPH_HAZARD);
    break;
  default: break; // every other code keeps the wall glyph of the grid
  }
}

void ComposeLevelArea() {
  const EditorDocument &doc = Editor().document;
  for (int y = 1; y <= doc.levelHeight; ++y)
    for (int x = 1; x <= doc.levelWidth; ++x) ComposeTile(x, y, doc.EditGrid[y][x]);
}

void ComposeButtons() {
  const EditorDocument &doc = Editor().document;
  for (int i = 1; i <= doc.nextButton && i <= MAX_BUTTONS; ++i) {
    const Button &button = doc.ButtonList[i];
    if (button.x != 0) SetBack(button.x, button.y, COLOR_BROWN);
  }
}

void ComposeDispensers() {
  const EditorDocument &doc = Editor().document;
  for (int i = 1; i <= doc.nextDispenser && i <= MAX_DISPENSERS; ++i) {
    const Dispenser &dispenser = doc.DispenserList[i];
    if (dispenser.x == 0) continue;
    SetBack(dispenser.x, dispenser.y, COLOR_LIGHT_GREY);
    SetText(dispenser.x, dispenser.y, COLOR_RED);
    SetGlyph(dispenser.x, dispenser.y, GLYPH_DISPENSER);
  }
}

// A door under construction has no button yet and is not drawn.
void ComposeDoors() {
  const EditorDocument &doc = Editor().document;
  for (int i = 1; i <= doc.nextDoor && i <= MAX_DOORS; ++i) {
    const Door &door = doc.DoorList[i];
    if (door.button == 0) continue;
    SetText(door.closedX, door.closedY, COLOR_BLUE);
    SetGlyph(door.closedX, door.closedY, GLYPH_WALL);
    SetText(door.openX, door.openY, COLOR_BLUE);
    SetGlyph(door.openX, door.openY, GLYPH_WALL);
  }
}

// The door under the cursor shows its button and its two cells.
void ComposeDoorUnderCursor() {
  const EditorState &editor = Editor();
  int d = FindDoorAt(editor.cursorX, editor.cursorY);
  if (d == 0) return;
  const Door &door = editor.document.DoorList[d];
  // A link read from a file may point past the list; it then marks nothing.
  if (door.button >= 1 && door.button <= MAX_BUTTONS) {
    const Button &button = editor.document.ButtonList[door.button];
    SetBack(button.x, button.y, COLOR_GREEN);
  }
  SetText(door.openX, door.openY, COLOR_LIGHT_GREEN);
  SetText(door.closedX, door.closedY, COLOR_GREEN);
}

void ComposeCounter(int row, int value) {
  int divisor = 1;
  for (int column = COUNTER_DIGITS; column >= 1; --column) {
    SetText(column, row, COLOR_LIGHT_GREY);
    SetGlyph(column, row, static_cast<uint8_t>(GLYPH_DIGIT_ZERO + value / divisor % 10));
    divisor *= 10;
  }
}

void ComposeCounters() {
  const EditorState &editor = Editor();
  const int values[DIGIT_COUNTERS] = {editor.brush, editor.document.nextButton, editor.document.nextDoor,
                                      editor.placementStep};
  for (int i = 0; i < DIGIT_COUNTERS; ++i) ComposeCounter(COUNTER_FIRST_ROW + i, values[i]);
}

void ComposeCursor() {
  const EditorState &editor = Editor();
  SetText(editor.cursorX, editor.cursorY, COLOR_RED);
  SetGlyph(editor.cursorX, editor.cursorY, GLYPH_CURSOR);
}

} // namespace

constinit const std::array<const char *, GLYPH_COUNT> GlyphStrings = BuildGlyphStrings();

void ComposeEditorFrame() {
  EditorState &editor = Editor();
  std::memset(&editor.frame, 0, sizeof editor.frame);
  ComposeGridOutside();
  ComposeLevelArea();
  SetBack(editor.document.startX, editor.document.startY, COLOR_GREEN);
  ComposeButtons();
  ComposeDispensers();
  ComposeDoors();
  ComposeDoorUnderCursor();
  ComposeCounters();
  ComposeCursor();
}

// Every cell is written in every pass, the grid's 80th column too (a level
// 80 wide shows its right wall). Row 50 only gets its colours set: a glyph
// in its last cell would scroll the screen. The wrap after column 80 of the
// rows above goes to the next row, which the next pass moves to anyway; the
// cursor ends at column 1 of row 50, where prompts echo.
void ShowEditorFrame() {
  const EditorFrameBuffer &frame = Editor().frame;
  for (int row = 1; row <= FRAME_ROWS; ++row) {
    MoveCursor(1, row);
    for (int column = 1; column <= FRAME_COLS; ++column) {
      SetTextColor(frame.cells[FRAME_TEXT][row][column]);
      SetBackColor(frame.cells[FRAME_BACK][row][column]);
      if (row < FRAME_ROWS) WriteGlyph(GlyphStrings[frame.cells[FRAME_GLYPH][row][column]]);
    }
  }
  MoveCursor(1, FRAME_ROWS);
}
