// The keys and the things of a level as the keys page shows them
// (things.cpp): the tables the page's legend and the editor's reminder take
// as well.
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
// The game's keys and what each does.
struct KeyLine {
  const char *keys; // empty on a line that goes on with the one above
  const char *what;
};
extern const KeyLine KEY_LINES[];
extern const int KEY_LINE_COUNT;
// How far a jump reaches, in words.
constexpr int JUMP_REACH_LINES = 2;
extern const char *const JUMP_REACH[JUMP_REACH_LINES];
extern const Thing THINGS[];
extern const int THING_COUNT;
extern const Thing STATUS_PARTS[];
extern const int STATUS_PART_COUNT;
// Draws the things, the status row and a jump's reach from ROW down; returns
// the row below them.
int DrawThings(int row);
// The keys, the things, the status row and the jump's reach as one JSON
// text, for the page's legend: {"keys": [[KEYS, WHAT]...], "things" and
// "status": [{"cells": [[GLYPH, FG, BG]...], "name", "what"}...], "jump":
// [LINE...]}, each glyph in UTF-8. False when it does not fit in `capacity`.
constexpr int LEGEND_TEXT_MAX = 16384;
bool WriteLegend(char *out, int capacity);
