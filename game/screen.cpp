// Screen composition and changed-cell output: the whole picture is painted
// into currentFrame every frame, and only the cells that differ from the
// picture the console shows are sent.
#include <algorithm>
#include <cstring>

#include "console.h"
#include "game.h"

namespace {

constexpr uint8_t COLOR_BLUE = 1;
constexpr uint8_t COLOR_GREEN = 2;
constexpr uint8_t COLOR_RED = 4;
constexpr uint8_t COLOR_BROWN = 6;
constexpr uint8_t COLOR_LIGHT_GREY = 7;
constexpr uint8_t COLOR_LIGHT_GREEN = 10;
constexpr uint8_t COLOR_LIGHT_CYAN = 11;
constexpr uint8_t COLOR_YELLOW = 14;
constexpr uint8_t COLOR_WHITE = 15;

// Characters by their code-page-437 glyphs.
constexpr uint8_t CHAR_SMILING_FACE = 1;
constexpr uint8_t CHAR_HEART = 3;
constexpr uint8_t CHAR_SUN = 15;
constexpr uint8_t CHAR_ASTERISK = 42;
constexpr uint8_t CHAR_SLASH = 47;
constexpr uint8_t CHAR_BACKSLASH = 92;
constexpr uint8_t CHAR_LIGHT_SHADE = 176;
constexpr uint8_t CHAR_MEDIUM_SHADE = 177;
constexpr uint8_t CHAR_DOUBLE_CROSS = 206;
constexpr uint8_t CHAR_PLAYER_BODY = 215;
constexpr uint8_t CHAR_FULL_BLOCK = 219;
constexpr uint8_t CHAR_LOWER_HALF_BLOCK = 220;

// Status row segments.
constexpr int WALK_LEFT_LAST_COLUMN = 24;
constexpr int HAND_LAST_COLUMN = 55;

// A layer value no cell of a composed picture holds: backgrounds are 0..7.
constexpr uint8_t NO_PICTURE = 0xFF;

// Paints outside the 80 x 50 frame (an exit mark under row 50, a player
// partly or wholly off the screen) are dropped.
void Paint(World &world, int64_t column, int64_t row, int layer, uint8_t value) {
  if (column < 1 || column > SCREEN_COLS || row < 1 || row > SCREEN_ROWS) return;
  world.currentFrame.cells[layer][row][column] = value;
}

void PaintText(World &world, int64_t column, int64_t row, uint8_t color, uint8_t ch) {
  Paint(world, column, row, LAYER_TEXT, color);
  Paint(world, column, row, LAYER_CHAR, ch);
}

uint8_t PortalColor(int16_t id, int16_t base) { return id == base ? COLOR_YELLOW : COLOR_BLUE; }

bool IsPortalId(int16_t id, int16_t base) { return id == base || id == base + 1; }

// The passes cover at most the 80 x 50 cells of the screen, which lie inside
// the grids, so they read the grids directly.
void PaintMark(World &world, int x, int y) {
  int16_t id = world.ObjectMap[x][y];
  if (id == OBJ_NONE) return;
  if (id >= 1 && id <= MAX_BUTTONS) {
    const GameButton &button = world.buttons[id];
    if (button.kind == BUTTON_KIND_SWITCH)
      PaintText(world, x, y, button.state == 0 ? COLOR_RED : COLOR_GREEN, CHAR_ASTERISK);
    else
      PaintText(world, x, y, COLOR_LIGHT_GREY, CHAR_LOWER_HALF_BLOCK);
  } else if (IsPortalId(id, OBJ_PORTAL_RIM_A)) {
    PaintText(world, x, y, PortalColor(id, OBJ_PORTAL_RIM_A), CHAR_SLASH);
  } else if (IsPortalId(id, OBJ_PORTAL_GLOW)) {
    // The glow flickers between two shades from frame to frame.
    uint8_t shade = (world.tick & 1) == 0 ? CHAR_LIGHT_SHADE : CHAR_MEDIUM_SHADE;
    PaintText(world, x, y, PortalColor(id, OBJ_PORTAL_GLOW), shade);
  } else if (IsPortalId(id, OBJ_PORTAL_RIM_B)) {
    PaintText(world, x, y, PortalColor(id, OBJ_PORTAL_RIM_B), CHAR_BACKSLASH);
  }
}

void PaintPlayer(World &world) {
  const Entity &player = world.entities[PLAYER];
  PaintText(world, player.cellX, player.cellY, COLOR_LIGHT_GREY, CHAR_SMILING_FACE);
  PaintText(world, player.cellX, player.cellY + 1, COLOR_LIGHT_GREY, CHAR_PLAYER_BODY);
}

void PaintTile(World &world, int x, int y) {
  switch (world.TileMap[x][y]) {
  case TILE_SOLID: PaintText(world, x, y, COLOR_WHITE, CHAR_FULL_BLOCK); break;
  case TILE_EXIT: Paint(world, x, y + 1, LAYER_BACK, COLOR_GREEN); break;
  case TILE_HAZARD:
    Paint(world, x, y, LAYER_BACK, COLOR_BROWN);
    PaintText(world, x, y, COLOR_RED, CHAR_LIGHT_SHADE);
    break;
  case TILE_PORTAL: Paint(world, x, y, LAYER_CHAR, CHAR_LIGHT_SHADE); break;
  default: break; // empty, and codes without a look of their own
  }
}

void PaintObject(World &world, int x, int y) {
  int16_t id = world.ObjectMap[x][y];
  if (id == OBJ_NONE) return;
  if (id > OBJ_WEIGHTED_PLATE_BASE && id <= OBJ_WEIGHTED_PLATE_BASE + MAX_BUTTONS) {
    Paint(world, x, y, LAYER_BACK, COLOR_LIGHT_GREY);
    PaintText(world, x, y, COLOR_GREEN, CHAR_HEART);
    return;
  }
  switch (id) {
  case OBJ_DOOR: Paint(world, x, y, LAYER_TEXT, COLOR_LIGHT_CYAN); break;
  case OBJ_CUBE:
    Paint(world, x, y, LAYER_BACK, COLOR_LIGHT_GREY);
    PaintText(world, x, y, COLOR_RED, CHAR_HEART);
    break;
  case OBJ_DISPENSER: PaintText(world, x, y, COLOR_LIGHT_GREY, CHAR_SUN); break;
  case OBJ_PORTAL_MOUTH: Paint(world, x, y, LAYER_TEXT, COLOR_YELLOW); break;
  case OBJ_PORTAL_MOUTH + 1: Paint(world, x, y, LAYER_TEXT, COLOR_BLUE); break;
  case OBJ_GRILLE: Paint(world, x, y, LAYER_CHAR, CHAR_DOUBLE_CROSS); break;
  case OBJ_PORTAL_PROOF: Paint(world, x, y, LAYER_TEXT, COLOR_RED); break;
  default: break;
  }
}

uint8_t HandColor(uint8_t hand) {
  switch (hand) {
  case HAND_EMPTY: return COLOR_LIGHT_GREEN;
  case HAND_CUBE: return COLOR_WHITE;
  case HAND_GUN_YELLOW: return COLOR_YELLOW;
  default: return COLOR_BLUE; // HAND_GUN_BLUE
  }
}

// Row 50: walking left, what the hand holds, walking right. Its backgrounds
// are not painted.
void PaintStatusRow(World &world) {
  for (int column = 1; column <= SCREEN_COLS; ++column) {
    Paint(world, column, STATUS_ROW, LAYER_CHAR, CHAR_FULL_BLOCK);
    if (column <= WALK_LEFT_LAST_COLUMN) {
      if (world.walkLeft) Paint(world, column, STATUS_ROW, LAYER_TEXT, COLOR_WHITE);
    } else if (column <= HAND_LAST_COLUMN) {
      Paint(world, column, STATUS_ROW, LAYER_TEXT, HandColor(world.hand));
    } else if (world.walkRight) {
      Paint(world, column, STATUS_ROW, LAYER_TEXT, COLOR_WHITE);
    }
  }
}

bool CellChanged(const World &world, int row, int column) {
  for (int layer = LAYER_BACK; layer <= LAYER_CHAR; ++layer)
    if (world.currentFrame.cells[layer][row][column] != world.previousFrame.cells[layer][row][column])
      return true;
  return false;
}

} // namespace

// Later paints of a layer replace earlier ones: tiles and objects are painted
// over the player, and the status row over everything. The three grid passes
// visit the level column by column, each column from the top row down.
void ComposeFrame(World &world) {
  std::memset(world.currentFrame.cells, 0, sizeof world.currentFrame.cells);
  // Cells beyond the screen would paint nothing that shows.
  int width = std::min<int>(world.levelWidth, SCREEN_COLS);
  int height = std::min<int>(world.levelHeight, SCREEN_ROWS);
  for (int x = 1; x <= width; ++x)
    for (int y = 1; y <= height; ++y) PaintMark(world, x, y);
  PaintPlayer(world);
  for (int x = 1; x <= width; ++x)
    for (int y = 1; y <= height; ++y) PaintTile(world, x, y);
  for (int x = 1; x <= width; ++x)
    for (int y = 1; y <= height; ++y) PaintObject(world, x, y);
  PaintStatusRow(world);
}

void OutputFrame(World &world) {
  const FrameBuffer &frame = world.currentFrame;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    for (int column = 1; column <= SCREEN_COLS; ++column) {
      if (!CellChanged(world, row, column)) continue;
      MoveCursor(column, row);
      SetTextColor(frame.cells[LAYER_TEXT][row][column]);
      SetBackColor(frame.cells[LAYER_BACK][row][column]);
      // A character in the bottom-right cell would scroll the whole window.
      if (row != SCREEN_ROWS || column != SCREEN_COLS) WriteChar(frame.cells[LAYER_CHAR][row][column]);
    }
  }
  std::memcpy(world.previousFrame.cells, world.currentFrame.cells, sizeof world.previousFrame.cells);
}

void ForceFullRedraw(World &world) {
  for (int row = 1; row <= SCREEN_ROWS; ++row)
    for (int column = 1; column <= SCREEN_COLS; ++column)
      world.previousFrame.cells[LAYER_BACK][row][column] = NO_PICTURE;
}
