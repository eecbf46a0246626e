// A row of the headless screen as text, all 80 cells, with '?' for every
// glyph outside ASCII.
#pragma once

#include <string>

#include "console.h"
#include "screen.h"

inline std::string RowText(int row) {
  std::string text;
  for (int column = 1; column <= CONSOLE_COLS; ++column) {
    char32_t glyph = Screen().cells[row][column].glyph;
    text += glyph < 128 ? static_cast<char>(glyph) : '?';
  }
  return text;
}
