// The things of a level as the keys page shows them (things.cpp): the table
// the page's legend and the editor's reminder take as well.
#pragma once

#include <cstdint>

// One cell of a thing as the game paints it: a code-page-437 glyph, text and
// background colour.
struct ThingCell {
  uint8_t glyph;
  int fg;
  int bg;
};
constexpr int THING_CELLS_MAX = 3;
struct Thing {
  ThingCell cells[THING_CELLS_MAX];
  int cellCount;
  const char *name; // empty on a line that goes on with the thing above
  const char *what;
};
extern const Thing THINGS[];
extern const int THING_COUNT;
extern const Thing STATUS_PARTS[];
extern const int STATUS_PART_COUNT;
// Draws the things, the status row and a jump's reach from ROW down; returns
// the row below them.
int DrawThings(int row);
