// The in-memory screen model behind the console operations, shared by both
// backends. Cells hold the Unicode character they show, so a backend only has
// to send what the model says.
#pragma once

#include <cstdint>

#include "console.h"

// Colours of a cell written before the program set any: the window's own.
constexpr uint8_t FG_WINDOW = 16;
constexpr uint8_t BG_WINDOW = 8;

struct ScreenCell {
  char32_t glyph; // what the cell shows (U+0020 for a blank)
  uint8_t fg;     // 0..15, or FG_WINDOW
  uint8_t bg;     // 0..7, or BG_WINDOW
  bool written;   // false while the cell keeps what the window showed at start
};

struct ScreenModel {
  ScreenCell cells[CONSOLE_ROWS + 1][CONSOLE_COLS + 1]; // [row][column], 1-based
  // Bumped by every write to a row, so that a backend looks only at the rows
  // that changed since it last looked.
  uint32_t rowChanges[CONSOLE_ROWS + 1];
  int cursorColumn;
  int cursorRow;
  uint8_t fg;
  uint8_t bg;
  uint32_t scrollCount; // rows scrolled since start, so a backend can scroll too
  bool cursorShown;     // the terminal cursor shows (while a line is typed)
};

// The one screen model of the process.
ScreenModel &Screen();
void ScreenReset(ScreenModel &screen); // blanks, window colours, cursor (1, 1) and hidden

void ScreenMoveCursor(ScreenModel &screen, int column, int row);
void ScreenClear(ScreenModel &screen);
void ScreenPutGlyph(ScreenModel &screen, char32_t glyph); // draws and advances
void ScreenWriteByte(ScreenModel &screen, uint8_t ch);    // control codes applied
void ScreenLineFeed(ScreenModel &screen);
// For writes that set cells directly: the row counts as changed.
void ScreenRowChanged(ScreenModel &screen, int row);

// The code-page-437 glyph of each byte (byte 0 shows as a blank).
char32_t Cp437Glyph(uint8_t ch);
// UTF-8 of a character into out (at least 4 bytes); returns the length.
int EncodeUtf8(char32_t glyph, char *out);
// The first character of a UTF-8 text, or U+FFFD when it is not well formed.
char32_t DecodeUtf8(const char *text);
