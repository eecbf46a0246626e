// The keys page's tables and drawing (things.cpp): the game's keys, the
// status row and a jump's reach here, the things of a level from the table
// the editor's reminder takes as well (thing_table.h).
#pragma once

#include "thing_table.h"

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
