// The things of a level as the keys page shows them, each drawn with the
// glyph and colours the game paints it in, its name and what it does.
#include "thing_table.h"

#include "glyphs.h"
#include "palette.h"

// The cells of each thing, left to right (the player's head and body, a
// portal's rim, glow and rim, are drawn side by side here).
const Thing THINGS[] = {
    {{{CHAR_SMILING_FACE, COLOR_LIGHT_GREY, COLOR_BLACK}, {CHAR_PLAYER_BODY, COLOR_LIGHT_GREY, COLOR_BLACK}},
     2,
     "you",
     "head and body: two cells tall, one wide",
     THING_YOU},
    {{{CHAR_FULL_BLOCK, COLOR_WHITE, COLOR_BLACK}},
     1,
     "wall",
     "solid; a portal can be shot onto it",
     THING_WALL},
    {{{CHAR_FULL_BLOCK, COLOR_RED, COLOR_BLACK}}, 1, "red wall", "solid; takes no portal", THING_RED_WALL},
    {{{CHAR_DOUBLE_CROSS, COLOR_WHITE, COLOR_BLACK}},
     1,
     "grille",
     "stops you and cubes; portal shots pass it",
     THING_GRILLE},
    {{{CHAR_LIGHT_SHADE, COLOR_RED, COLOR_BROWN}},
     1,
     "hazard",
     "lava: your head in it starts the level again",
     THING_HAZARD},
    {{{CHAR_BLANK, COLOR_BLACK, COLOR_GREEN}},
     1,
     "exit",
     "over the green cell: your head there leads on",
     THING_EXIT},
    {{{CHAR_LOWER_HALF_BLOCK, COLOR_LIGHT_GREY, COLOR_BLACK}},
     1,
     "floor plate",
     "on while you or a cube stand on it, no longer",
     THING_PLATE},
    {{{CHAR_ASTERISK, COLOR_RED, COLOR_BLACK}, {CHAR_ASTERISK, COLOR_GREEN, COLOR_BLACK}},
     2,
     "switch",
     "e at your head turns it on (green); it stays",
     THING_SWITCH},
    {{{CHAR_FULL_BLOCK, COLOR_LIGHT_CYAN, COLOR_BLACK}},
     1,
     "door",
     "moves while its plate or switch is on",
     THING_DOOR},
    {{{CHAR_SUN, COLOR_LIGHT_GREY, COLOR_BLACK}},
     1,
     "dispenser",
     "in a wall: its switch or plate drops a cube",
     THING_DISPENSER},
    {{{CHAR_HEART, COLOR_RED, COLOR_LIGHT_GREY}},
     1,
     "cube",
     "e beside it picks it up, e then a or d sets it",
     THING_CUBE},
    {{{CHAR_HEART, COLOR_GREEN, COLOR_LIGHT_GREY}},
     1,
     "cube on plate",
     "holds the plate on; a cube is a step too",
     THING_CUBE_ON_PLATE},
    {{{CHAR_SLASH, COLOR_YELLOW, COLOR_BLACK},
      {CHAR_LIGHT_SHADE, COLOR_YELLOW, COLOR_BLACK},
      {CHAR_BACKSLASH, COLOR_YELLOW, COLOR_BLACK}},
     3,
     "portals",
     "8 4 6 2 shoot one, 5 the other colour: go into",
     THING_PORTALS},
    {{{CHAR_SLASH, COLOR_BLUE, COLOR_BLACK},
      {CHAR_LIGHT_SHADE, COLOR_BLUE, COLOR_BLACK},
      {CHAR_BACKSLASH, COLOR_BLUE, COLOR_BLACK}},
     3,
     "",
     "one and out of the other, moving on as you came",
     THING_PORTALS},
};
const int THING_COUNT = sizeof THINGS / sizeof THINGS[0];

const char *ThingName(ThingKind kind) {
  for (int i = 0; i < THING_COUNT; ++i)
    if (THINGS[i].kind == kind && THINGS[i].name[0] != 0) return THINGS[i].name;
  return "";
}
