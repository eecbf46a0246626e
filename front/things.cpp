// The things of a level as the keys page shows them: each drawn with the
// glyph and colours the game paints it in, its name and what it does; then
// the game's status row and how far a jump reaches. The page's legend and the
// editor's reminder name the same things from this table.
#include "console.h"
#include "front.h"

namespace {

constexpr int COLOR_BLACK = 0;
constexpr int COLOR_BLUE = 1;
constexpr int COLOR_GREEN = 2;
constexpr int COLOR_RED = 4;
constexpr int COLOR_BROWN = 6;
constexpr int COLOR_LIGHT_GREY = 7;
constexpr int COLOR_LIGHT_GREEN = 10;
constexpr int COLOR_LIGHT_CYAN = 11;
constexpr int COLOR_YELLOW = 14;
constexpr int COLOR_WHITE = 15;

// Code-page-437 glyphs, as the game writes them.
constexpr uint8_t GLYPH_BLANK = ' ';
constexpr uint8_t GLYPH_SMILING_FACE = 1;
constexpr uint8_t GLYPH_HEART = 3;
constexpr uint8_t GLYPH_SUN = 15;
constexpr uint8_t GLYPH_ASTERISK = '*';
constexpr uint8_t GLYPH_SLASH = '/';
constexpr uint8_t GLYPH_BACKSLASH = '\\';
constexpr uint8_t GLYPH_LIGHT_SHADE = 176;
constexpr uint8_t GLYPH_DOUBLE_CROSS = 206;
constexpr uint8_t GLYPH_PLAYER_BODY = 215;
constexpr uint8_t GLYPH_FULL_BLOCK = 219;
constexpr uint8_t GLYPH_LOWER_HALF_BLOCK = 220;

constexpr int GLYPH_COLUMN = 6;
constexpr int NAME_COLUMN = 12;
constexpr int WHAT_COLUMN = 27;

void Text(int column, int row, int fg, const char *text) {
  MoveCursor(column, row);
  SetTextColor(fg);
  SetBackColor(COLOR_BLACK);
  WriteText(text);
}

void Cell(int column, int row, const ThingCell &cell) {
  MoveCursor(column, row);
  SetTextColor(cell.fg);
  SetBackColor(cell.bg);
  WriteChar(cell.glyph);
}

} // namespace

// The cells of each thing, left to right (the player's head and body, a
// portal's rim, glow and rim, are drawn side by side here).
const Thing THINGS[] = {
    {{{GLYPH_SMILING_FACE, COLOR_LIGHT_GREY, COLOR_BLACK},
      {GLYPH_PLAYER_BODY, COLOR_LIGHT_GREY, COLOR_BLACK}},
     2,
     "you",
     "head and body: two cells tall, one wide"},
    {{{GLYPH_FULL_BLOCK, COLOR_WHITE, COLOR_BLACK}}, 1, "wall", "solid; a portal can be shot onto it"},
    {{{GLYPH_FULL_BLOCK, COLOR_RED, COLOR_BLACK}}, 1, "red wall", "solid; takes no portal"},
    {{{GLYPH_DOUBLE_CROSS, COLOR_WHITE, COLOR_BLACK}},
     1,
     "grille",
     "stops you and cubes; portal shots pass it"},
    {{{GLYPH_LIGHT_SHADE, COLOR_RED, COLOR_BROWN}},
     1,
     "hazard",
     "lava: your head in it starts the level again"},
    {{{GLYPH_BLANK, COLOR_BLACK, COLOR_GREEN}}, 1, "exit", "over the green cell: your head there leads on"},
    {{{GLYPH_LOWER_HALF_BLOCK, COLOR_LIGHT_GREY, COLOR_BLACK}},
     1,
     "floor plate",
     "on while you or a cube stand on it, no longer"},
    {{{GLYPH_ASTERISK, COLOR_RED, COLOR_BLACK}, {GLYPH_ASTERISK, COLOR_GREEN, COLOR_BLACK}},
     2,
     "switch",
     "e at your head turns it on (green); it stays"},
    {{{GLYPH_FULL_BLOCK, COLOR_LIGHT_CYAN, COLOR_BLACK}}, 1, "door", "moves while its plate or switch is on"},
    {{{GLYPH_SUN, COLOR_LIGHT_GREY, COLOR_BLACK}},
     1,
     "dispenser",
     "in a wall: its switch or plate drops a cube"},
    {{{GLYPH_HEART, COLOR_RED, COLOR_LIGHT_GREY}},
     1,
     "cube",
     "e beside it picks it up, e then a or d sets it"},
    {{{GLYPH_HEART, COLOR_GREEN, COLOR_LIGHT_GREY}},
     1,
     "cube on plate",
     "holds the plate on; a cube is a step too"},
    {{{GLYPH_SLASH, COLOR_YELLOW, COLOR_BLACK},
      {GLYPH_LIGHT_SHADE, COLOR_YELLOW, COLOR_BLACK},
      {GLYPH_BACKSLASH, COLOR_YELLOW, COLOR_BLACK}},
     3,
     "portals",
     "8 4 6 2 shoot one, 5 the other colour: go into"},
    {{{GLYPH_SLASH, COLOR_BLUE, COLOR_BLACK},
      {GLYPH_LIGHT_SHADE, COLOR_BLUE, COLOR_BLACK},
      {GLYPH_BACKSLASH, COLOR_BLUE, COLOR_BLACK}},
     3,
     "",
     "one and out of the other, moving on as you came"},
};
const int THING_COUNT = sizeof THINGS / sizeof THINGS[0];

// The status row's three parts, with the colours the middle one takes.
const Thing STATUS_PARTS[] = {
    {{{GLYPH_FULL_BLOCK, COLOR_WHITE, COLOR_BLACK}}, 1, "left part", "white while you walk left"},
    {{{GLYPH_FULL_BLOCK, COLOR_LIGHT_GREEN, COLOR_BLACK},
      {GLYPH_FULL_BLOCK, COLOR_WHITE, COLOR_BLACK},
      {GLYPH_FULL_BLOCK, COLOR_YELLOW, COLOR_BLACK}},
     3,
     "middle",
     "your hand: empty, a cube, the gun set to yellow"},
    {{{GLYPH_FULL_BLOCK, COLOR_BLUE, COLOR_BLACK}}, 1, "", "or to blue (5 switches it)"},
    {{{GLYPH_FULL_BLOCK, COLOR_WHITE, COLOR_BLACK}}, 1, "right part", "white while you walk right"},
};
const int STATUS_PART_COUNT = sizeof STATUS_PARTS / sizeof STATUS_PARTS[0];

namespace {

int DrawThingLines(const Thing *things, int count, int row) {
  for (int i = 0; i < count; ++i, ++row) {
    for (int c = 0; c < things[i].cellCount && c < THING_CELLS_MAX; ++c)
      Cell(GLYPH_COLUMN + c, row, things[i].cells[c]);
    Text(NAME_COLUMN, row, COLOR_YELLOW, things[i].name);
    Text(WHAT_COLUMN, row, COLOR_LIGHT_GREY, things[i].what);
  }
  return row;
}

} // namespace

int DrawThings(int row) {
  Text(GLYPH_COLUMN, row++, COLOR_WHITE, "Things in a level");
  row = DrawThingLines(THINGS, THING_COUNT, row);
  Text(GLYPH_COLUMN, ++row, COLOR_WHITE, "The bottom row of the game");
  row = DrawThingLines(STATUS_PARTS, STATUS_PART_COUNT, row + 1);
  Text(GLYPH_COLUMN, ++row, COLOR_LIGHT_GREY,
       "A jump lifts you two rows for a moment and carries you about two cells");
  Text(GLYPH_COLUMN, ++row, COLOR_LIGHT_GREY,
       "as you walk: over a one-row step or a one-cell pit, not up two rows.");
  return row + 1;
}
