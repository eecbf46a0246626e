// The keys page's lower part: the things of a level (thing_table.h), each
// drawn with the glyph and colours the game paints it in, its name and what
// it does; then the game's status row and how far a jump reaches. The page's
// legend is written from the same tables.
#include <cstdio>

#include "console.h"
#include "front.h"
#include "glyphs.h"
#include "palette.h"
#include "screen.h"

namespace {

// Two outputs come from the tables here and from THINGS: DrawThings paints console rows, and
// WriteLegend builds one JSON text. On the drawing side a row number is handed from block to
// block, so each block starts where the last one ended. On the JSON side one LegendText passes
// through all the helpers. Once a character does not fit, its flag drops and later appends add
// nothing, so the flag is looked at once, at the end.
constexpr int GLYPH_COLUMN = 6;
constexpr int NAME_COLUMN = 12;
constexpr int WHAT_COLUMN = 27;

void Text(int column, int row, int fg, const char *text) {
  MoveCursor(column, row);
  SetTextColor(fg);
  // Cell may have left another background colour set, so each text puts black back.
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

// The game's keys, one a line; a line without keys goes on with the one above.
const KeyLine KEY_LINES[] = {
    {"a / d", "walk left / walk right (you keep walking)"},
    {"s", "stop walking"},
    {"w", "jump (when a step stops you, jump)"},
    {"e", "use: flip the switch at your head, pick up a cube beside you, or"},
    {"", "put the carried cube down: then a or d says on which side"},
    {"8 4 6 2", "shoot a portal up, left, right, down (levels with the portal gun)"},
    {"5", "switch the gun between the yellow and the blue portal"},
    {"r", "restart the level"},
    {"[", "save the level reached (Continue in the menu starts there)"},
    {"]", "load the saved level"},
    {"m", "load a level by name: type LEVELS\\ and its name, then Enter"},
    {"p", "pause, and p again to go on"},
    {"h", "hint: the next seconds of a way on from here, then paused"},
    {"x", "quit the game and come back to this menu"},
};
// things.h declares the array without a size, so sizeof works only here, where its entries are
// seen.
const int KEY_LINE_COUNT = sizeof KEY_LINES / sizeof KEY_LINES[0];

// With more strings than JUMP_REACH_LINES this does not compile; with fewer, the last pointers are
// null and AppendString would read through them.
const char *const JUMP_REACH[JUMP_REACH_LINES] = {
    "A jump lifts you two rows for a moment and carries you about two cells",
    "as you walk: over a one-row step or a one-cell pit, not up two rows.",
};

// The status row's three parts, with the colours the middle one takes.
const Thing STATUS_PARTS[] = {
    {{{CHAR_FULL_BLOCK, COLOR_WHITE, COLOR_BLACK}}, 1, "left part", "white while you walk left"},
    {{{CHAR_FULL_BLOCK, COLOR_LIGHT_GREEN, COLOR_BLACK},
      {CHAR_FULL_BLOCK, COLOR_WHITE, COLOR_BLACK},
      {CHAR_FULL_BLOCK, COLOR_YELLOW, COLOR_BLACK}},
     3,
     "middle",
     "your hand: empty, a cube, the gun set to yellow"},
    {{{CHAR_FULL_BLOCK, COLOR_BLUE, COLOR_BLACK}}, 1, "", "or to blue (5 switches it)"},
    {{{CHAR_FULL_BLOCK, COLOR_WHITE, COLOR_BLACK}}, 1, "right part", "white while you walk right"},
};
const int STATUS_PART_COUNT = sizeof STATUS_PARTS / sizeof STATUS_PARTS[0];

namespace {

// Returns the row below the last line drawn, or `row` unchanged when `count` is 0.
int DrawThingLines(const Thing *things, int count, int row) {
  for (int i = 0; i < count; ++i, ++row) {
    // Cells sit side by side from GLYPH_COLUMN: three of them take columns 6 to 8, clear of the
    // name at 12.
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
  // The increment comes first and leaves a blank row. With n things and a start at row r, the
  // things end at r + n, this heading is at r + n + 2 and the four status lines follow from r + n
  // + 3.
  Text(GLYPH_COLUMN, ++row, COLOR_WHITE, "The bottom row of the game");
  row = DrawThingLines(STATUS_PARTS, STATUS_PART_COUNT, row + 1);
  for (const char *line : JUMP_REACH) Text(GLYPH_COLUMN, ++row, COLOR_LIGHT_GREY, line);
  return row + 1;
}

namespace {

// Appends to a text of fixed room; false once it does not fit.
struct LegendText {
  char *out;
  int capacity;
  // Characters written so far, without the closing zero; also the index where the next one goes.
  int length;
  bool fits;
};

void Append(LegendText &text, const char *part) {
  for (; *part != 0 && text.fits; ++part) {
    // One place is kept for the closing zero: a capacity of 4 takes three characters, and the
    // fourth clears `fits`.
    if (text.length + 1 >= text.capacity) {
      text.fits = false;
      break;
    }
    text.out[text.length++] = *part;
  }
  text.out[text.length] = 0;
}

// A JSON string of `value`.
void AppendString(LegendText &text, const char *value) {
  Append(text, "\"");
  char one[2] = {0, 0};
  for (; *value != 0; ++value) {
    // The backslash goes in ahead of the character itself, so a name ending in one backslash is
    // written with two.
    if (*value == '"' || *value == '\\') Append(text, "\\");
    one[0] = *value;
    Append(text, one);
  }
  Append(text, "\"");
}

constexpr uint32_t UTF8_ONE_BYTE_BELOW = 0x80;
constexpr uint32_t UTF8_TWO_BYTES_BELOW = 0x800;
constexpr uint32_t UTF8_THREE_BYTES_BELOW = 0x10000;

// The glyph as the terminal shows it, in UTF-8.
void GlyphUtf8(uint8_t glyph, char *out) {
  uint32_t c = Cp437Glyph(glyph);
  int n = 0;
  if (c < UTF8_ONE_BYTE_BELOW) {
    out[n++] = static_cast<char>(c);
  } else if (c < UTF8_TWO_BYTES_BELOW) {
    out[n++] = static_cast<char>(0xC0 | (c >> 6));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < UTF8_THREE_BYTES_BELOW) {
    // Code point 0x2588, for example, becomes the bytes E2 96 88: the top four bits, then six and
    // six.
    out[n++] = static_cast<char>(0xE0 | (c >> 12));
    out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  // A code point of 0x10000 or more matches no branch and gives an empty string.
  out[n] = 0;
}

void AppendThings(LegendText &text, const Thing *things, int count) {
  Append(text, "[");
  for (int i = 0; i < count; ++i) {
    Append(text, i > 0 ? ",{\"cells\":[" : "{\"cells\":[");
    for (int c = 0; c < things[i].cellCount && c < THING_CELLS_MAX; ++c) {
      char glyph[8];
      // Two 32-bit numbers with their commas and bracket take at most 25 characters.
      char colours[32];
      GlyphUtf8(things[i].cells[c].glyph, glyph);
      Append(text, c > 0 ? ",[" : "[");
      AppendString(text, glyph);
      std::snprintf(colours, sizeof colours, ",%d,%d]", things[i].cells[c].fg, things[i].cells[c].bg);
      Append(text, colours);
    }
    Append(text, "],\"name\":");
    AppendString(text, things[i].name);
    Append(text, ",\"what\":");
    AppendString(text, things[i].what);
    Append(text, "}");
  }
  Append(text, "]");
}

} // namespace

bool WriteLegend(char *out, int capacity) {
  LegendText text{out, capacity, 0, capacity > 0};
  if (capacity > 0) out[0] = 0;
  Append(text, "{\"keys\":[");
  for (int i = 0; i < KEY_LINE_COUNT; ++i) {
    Append(text, i > 0 ? ",[" : "[");
    // A line that goes on with the one above keeps its empty keys string, so the legend's reader
    // has to join the two.
    AppendString(text, KEY_LINES[i].keys);
    Append(text, ",");
    AppendString(text, KEY_LINES[i].what);
    Append(text, "]");
  }
  Append(text, "],\"things\":");
  AppendThings(text, THINGS, THING_COUNT);
  Append(text, ",\"status\":");
  AppendThings(text, STATUS_PARTS, STATUS_PART_COUNT);
  Append(text, ",\"jump\":[");
  for (int i = 0; i < JUMP_REACH_LINES; ++i) {
    if (i > 0) Append(text, ",");
    AppendString(text, JUMP_REACH[i]);
  }
  Append(text, "]}");
  // When this is false, `out` holds only the beginning of the text, which is not complete JSON.
  return text.fits;
}
