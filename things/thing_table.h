// The things of a level, each as the game draws it, with its name and what it
// does (thing_table.cpp): the keys page, the page's legend and the editor's
// reminder all name them from this one table.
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

// Which thing a line names, for a program that says how it is made (the
// editor); the lines of one thing share it.
enum ThingKind : uint8_t {
  THING_NONE, // not a thing of a level (a part of the status row)
  THING_YOU,
  THING_WALL,
  THING_RED_WALL,
  THING_GRILLE,
  THING_HAZARD,
  THING_EXIT,
  THING_PLATE,
  THING_SWITCH,
  THING_DOOR,
  THING_DISPENSER,
  THING_CUBE,
  THING_CUBE_ON_PLATE,
  THING_PORTALS,
};
constexpr int THING_KIND_COUNT = THING_PORTALS;

struct Thing {
  ThingCell cells[THING_CELLS_MAX];
  int cellCount;
  const char *name; // empty on a line that goes on with the thing above
  const char *what;
  ThingKind kind = THING_NONE;
};
extern const Thing THINGS[];
extern const int THING_COUNT;
// The name of a thing of that kind; empty for none.
const char *ThingName(ThingKind kind);
