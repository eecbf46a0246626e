// Screen composition and changed-cell output: the whole picture is painted
// into currentFrame every frame, and only the cells that differ from the
// picture the console shows are sent.
#include <algorithm>
#include <bit>
#include <cstring>

#include "console.h"
#include "game.h"
#include "glyphs.h"
#include "palette.h"

namespace {

// Status row segments.
constexpr int WALK_LEFT_LAST_COLUMN = 24;
constexpr int HAND_LAST_COLUMN = 55;

// A layer value no cell of a composed picture holds: backgrounds are 0..7.
constexpr uint8_t NO_PICTURE = 0xFF;

// One cell of the picture being composed: its three layers, kept together
// while the passes paint it and then stored into the frame image.
struct CellLayers {
  uint8_t back;
  uint8_t text;
  uint8_t ch;
};

void StoreCell(FrameBuffer &frame, int column, int row, const CellLayers &cell) {
  frame.cells[LAYER_BACK][row][column] = cell.back;
  frame.cells[LAYER_TEXT][row][column] = cell.text;
  frame.cells[LAYER_CHAR][row][column] = cell.ch;
}

uint8_t PortalColor(int16_t id, int16_t base) { return id == base ? COLOR_YELLOW : COLOR_BLUE; }

bool IsPortalId(int16_t id, int16_t base) { return id == base || id == base + 1; }

// The marks pass for one cell.
void PaintMark(const World &world, CellLayers &cell, int16_t id) {
  if (id == OBJ_NONE) return;
  if (id >= 1 && id <= MAX_BUTTONS) {
    const GameButton &button = world.buttons[id];
    if (button.kind == BUTTON_KIND_SWITCH) {
      cell.text = button.state == 0 ? COLOR_RED : COLOR_GREEN;
      cell.ch = CHAR_ASTERISK;
    } else {
      cell.text = COLOR_LIGHT_GREY;
      cell.ch = CHAR_LOWER_HALF_BLOCK;
    }
  } else if (IsPortalId(id, OBJ_PORTAL_RIM_A)) {
    cell.text = PortalColor(id, OBJ_PORTAL_RIM_A);
    cell.ch = CHAR_SLASH;
  } else if (IsPortalId(id, OBJ_PORTAL_GLOW)) {
    // The glow flickers between two shades from frame to frame.
    cell.text = PortalColor(id, OBJ_PORTAL_GLOW);
    cell.ch = (world.tick & 1) == 0 ? CHAR_LIGHT_SHADE : CHAR_MEDIUM_SHADE;
  } else if (IsPortalId(id, OBJ_PORTAL_RIM_B)) {
    cell.text = PortalColor(id, OBJ_PORTAL_RIM_B);
    cell.ch = CHAR_BACKSLASH;
  }
}

// The tiles pass for one cell; an exit's mark on the cell below is painted
// by the caller, which knows whether that cell is on the screen.
void PaintTile(CellLayers &cell, uint8_t tile) {
  switch (tile) {
  case TILE_SOLID:
    cell.text = COLOR_WHITE;
    cell.ch = CHAR_FULL_BLOCK;
    break;
  case TILE_HAZARD:
    cell.back = COLOR_BROWN;
    cell.text = COLOR_RED;
    cell.ch = CHAR_LIGHT_SHADE;
    break;
  case TILE_PORTAL: cell.ch = CHAR_LIGHT_SHADE; break;
  default: break; // empty, the exit, and codes without a look of their own
  }
}

// The objects pass for one cell.
void PaintObject(CellLayers &cell, int16_t id) {
  if (id == OBJ_NONE) return;
  if (id > OBJ_WEIGHTED_PLATE_BASE && id <= OBJ_WEIGHTED_PLATE_BASE + MAX_BUTTONS) {
    cell.back = COLOR_LIGHT_GREY;
    cell.text = COLOR_GREEN;
    cell.ch = CHAR_HEART;
    return;
  }
  switch (id) {
  case OBJ_DOOR: cell.text = COLOR_LIGHT_CYAN; break;
  case OBJ_CUBE:
    cell.back = COLOR_LIGHT_GREY;
    cell.text = COLOR_RED;
    cell.ch = CHAR_HEART;
    break;
  case OBJ_DISPENSER:
    cell.text = COLOR_LIGHT_GREY;
    cell.ch = CHAR_SUN;
    break;
  case OBJ_PORTAL_MOUTH: cell.text = COLOR_YELLOW; break;
  case OBJ_PORTAL_MOUTH + 1: cell.text = COLOR_BLUE; break;
  case OBJ_GRILLE: cell.ch = CHAR_DOUBLE_CROSS; break;
  case OBJ_PORTAL_PROOF: cell.text = COLOR_RED; break;
  default: break;
  }
}

// Cells of the level that hold neither a tile code nor an object paint
// nothing; eight of them are skipped at once.
constexpr int SKIP_SPAN = 8;
static_assert(SCREEN_ROWS + SKIP_SPAN <= GRID_SIZE + 1, "a span starting in the level stays in the grid");

bool SpanIsEmpty(const uint8_t *tiles, const int16_t *objects) {
  uint64_t tileBytes = 0;
  uint64_t objectBytes[2] = {0, 0};
  std::memcpy(&tileBytes, tiles, sizeof tileBytes);
  std::memcpy(objectBytes, objects, sizeof objectBytes);
  return (tileBytes | objectBytes[0] | objectBytes[1]) == 0;
}

// A mark whose look depends on more than the grids: a button's on its state
// and kind, a portal glow's on the tick.
bool LooksChangeUnwritten(int16_t id) {
  return (id >= 1 && id <= MAX_BUTTONS) || IsPortalId(id, OBJ_PORTAL_GLOW);
}

// Marks, tiles and objects of one level cell at once: the three passes give
// the cell what they give it one after the other. Only the background can
// be painted already, by an exit above.
void ComposeLevelCell(const World &world, FrameBuffer &frame, int x, int y, uint8_t tile, int16_t id) {
  CellLayers cell{frame.cells[LAYER_BACK][y][x], 0, 0};
  if (id != OBJ_NONE) PaintMark(world, cell, id);
  PaintTile(cell, tile);
  if (tile == TILE_EXIT && y < SCREEN_ROWS) frame.cells[LAYER_BACK][y + 1][x] = COLOR_GREEN;
  if (id != OBJ_NONE) PaintObject(cell, id);
  StoreCell(frame, x, y, cell);
}

void ClearColumn(FrameBuffer &frame, int x) {
  for (int layer = LAYER_BACK; layer <= LAYER_CHAR; ++layer)
    for (int y = 1; y <= SCREEN_ROWS; ++y) frame.cells[layer][y][x] = 0;
}

// One level column of the composed level, from the top row down, so that an
// exit's mark reaches the cell below before that cell's own tile and
// object. A span may reach past the level's height: the grid goes on to row
// 100, and only cells of the level are composed. Returns the rows whose look
// changes without a write, as a mask.
uint64_t ComposeLevelColumn(ComposedLevel &composed, const World &world, int x, int height) {
  FrameBuffer &frame = composed.picture;
  ClearColumn(frame, x);
  const uint8_t *tiles = world.TileMap[x];
  const int16_t *objects = world.ObjectMap[x];
  uint64_t changingRows = 0;
  for (int y = 1; y <= height; y += SKIP_SPAN) {
    if (SpanIsEmpty(tiles + y, objects + y)) continue;
    int last = std::min(y + SKIP_SPAN - 1, height);
    for (int cellY = y; cellY <= last; ++cellY) {
      if ((tiles[cellY] | objects[cellY]) == 0) continue;
      ComposeLevelCell(world, frame, x, cellY, tiles[cellY], objects[cellY]);
      if (LooksChangeUnwritten(objects[cellY])) changingRows |= uint64_t{1} << cellY;
    }
  }
  return changingRows;
}

bool InLevelOnScreen(const World &world, int x, int y) {
  return x >= 1 && y >= 1 && x <= std::min<int>(world.levelWidth, SCREEN_COLS) &&
         y <= std::min<int>(world.levelHeight, SCREEN_ROWS);
}

// One cell composed from nothing in the passes' order: the mark, then the
// player (when playerGlyph is not NO_PLAYER), then the exit above, the tile
// and the object.
constexpr uint8_t NO_PLAYER = 0;

CellLayers ComposeCellAfresh(const World &world, int column, int row, uint8_t playerGlyph) {
  CellLayers cell{0, 0, 0};
  bool inLevel = InLevelOnScreen(world, column, row);
  if (inLevel) PaintMark(world, cell, world.ObjectMap[column][row]);
  if (playerGlyph != NO_PLAYER) {
    cell.text = COLOR_LIGHT_GREY;
    cell.ch = playerGlyph;
  }
  if (InLevelOnScreen(world, column, row - 1) && world.TileMap[column][row - 1] == TILE_EXIT)
    cell.back = COLOR_GREEN;
  if (inLevel) {
    PaintTile(cell, world.TileMap[column][row]);
    PaintObject(cell, world.ObjectMap[column][row]);
  }
  return cell;
}

// The cells of a column that no write changed but whose look may have.
void ComposeChangingCells(ComposedLevel &composed, const World &world, int x) {
  for (uint64_t rows = composed.changingRows[x]; rows != 0; rows &= rows - 1) {
    int y = std::countr_zero(rows);
    StoreCell(composed.picture, x, y, ComposeCellAfresh(world, x, y, NO_PLAYER));
  }
}

// Composes again the columns whose cells may look different since the last
// frame; a level of another size starts afresh.
void ComposeLevel(ComposedLevel &level, const World &world, int width, int height) {
  bool afresh = !level.valid || level.width != width || level.height != height;
  if (afresh) {
    std::memset(level.picture.cells, 0, sizeof level.picture.cells);
    level.valid = true;
    level.width = static_cast<uint8_t>(width);
    level.height = static_cast<uint8_t>(height);
  }
  for (int x = 1; x <= width; ++x) {
    if (afresh || level.columnWritesSeen[x] != world.columnWrites[x]) {
      level.columnWritesSeen[x] = world.columnWrites[x];
      level.changingRows[x] = ComposeLevelColumn(level, world, x, height);
    } else {
      ComposeChangingCells(level, world, x);
    }
  }
}

// A cell of the player's. Paints outside the 80 x 50 frame (a player partly
// or wholly off the screen) are dropped.
void ComposePlayerCell(FrameBuffer &frame, const World &world, int64_t x, int64_t y, uint8_t ch) {
  if (x < 1 || x > SCREEN_COLS || y < 1 || y > SCREEN_ROWS) return;
  int column = static_cast<int>(x);
  int row = static_cast<int>(y);
  StoreCell(frame, column, row, ComposeCellAfresh(world, column, row, ch));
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
void PaintStatusRow(FrameBuffer &frame, const World &world) {
  uint8_t hand = HandColor(world.hand);
  for (int column = 1; column <= SCREEN_COLS; ++column) {
    frame.cells[LAYER_CHAR][STATUS_ROW][column] = CHAR_FULL_BLOCK;
    if (column <= WALK_LEFT_LAST_COLUMN) {
      if (world.walkLeft) frame.cells[LAYER_TEXT][STATUS_ROW][column] = COLOR_WHITE;
    } else if (column <= HAND_LAST_COLUMN) {
      frame.cells[LAYER_TEXT][STATUS_ROW][column] = hand;
    } else if (world.walkRight) {
      frame.cells[LAYER_TEXT][STATUS_ROW][column] = COLOR_WHITE;
    }
  }
}

bool CellChanged(const FrameBuffer &now, const FrameBuffer &shown, int row, int column) {
  return now.cells[LAYER_BACK][row][column] != shown.cells[LAYER_BACK][row][column] ||
         now.cells[LAYER_TEXT][row][column] != shown.cells[LAYER_TEXT][row][column] ||
         now.cells[LAYER_CHAR][row][column] != shown.cells[LAYER_CHAR][row][column];
}

// All three layers of the row are compared before any branch, in one loop
// the compiler runs over many cells at once.
bool RowChanged(const FrameBuffer &now, const FrameBuffer &shown, int row) {
  const uint8_t *back = &now.cells[LAYER_BACK][row][1];
  const uint8_t *text = &now.cells[LAYER_TEXT][row][1];
  const uint8_t *glyph = &now.cells[LAYER_CHAR][row][1];
  const uint8_t *shownBack = &shown.cells[LAYER_BACK][row][1];
  const uint8_t *shownText = &shown.cells[LAYER_TEXT][row][1];
  const uint8_t *shownGlyph = &shown.cells[LAYER_CHAR][row][1];
  uint8_t difference = 0;
  for (int column = 0; column < SCREEN_COLS; ++column)
    difference |= (back[column] ^ shownBack[column]) | (text[column] ^ shownText[column]) |
                  (glyph[column] ^ shownGlyph[column]);
  return difference != 0;
}

void CopyRow(const FrameBuffer &now, FrameBuffer &shown, int row) {
  for (int layer = LAYER_BACK; layer <= LAYER_CHAR; ++layer)
    std::memcpy(&shown.cells[layer][row][1], &now.cells[layer][row][1], SCREEN_COLS);
}

} // namespace

// Later paints of a layer replace earlier ones: tiles and objects are painted
// over the player, and the status row over everything. The grid passes are
// done together, cell by cell, each cell getting what the three passes
// would give it in their order; the level's cells are kept from frame to
// frame and composed again only where they may have changed. The frame
// starts as that picture: everything else is clear.
void ComposeFrame(Picture &picture, const World &world) {
  // Cells beyond the screen would paint nothing that shows.
  int width = std::min<int>(world.levelWidth, SCREEN_COLS);
  int height = std::min<int>(world.levelHeight, SCREEN_ROWS);
  ComposeLevel(picture.composed, world, width, height);
  // Layer 0 of the image is never painted: it stays clear.
  FrameBuffer &frame = picture.currentFrame;
  std::memcpy(frame.cells[LAYER_BACK], picture.composed.picture.cells[LAYER_BACK],
              sizeof frame.cells[LAYER_BACK] * (LAYER_CHAR - LAYER_BACK + 1));
  const Entity &player = world.entities[PLAYER];
  ComposePlayerCell(frame, world, player.cellX, player.cellY, CHAR_SMILING_FACE);
  ComposePlayerCell(frame, world, player.cellX, int64_t{player.cellY} + 1, CHAR_PLAYER_BODY);
  PaintStatusRow(frame, world);
}

// Rows that are the same in both images are passed over whole; only the
// rows that changed are copied, the others are equal already.
void OutputFrame(Picture &picture) {
  const FrameBuffer &frame = picture.currentFrame;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    if (!RowChanged(frame, picture.previousFrame, row)) continue;
    for (int column = 1; column <= SCREEN_COLS; ++column) {
      if (!CellChanged(frame, picture.previousFrame, row, column)) continue;
      MoveCursor(column, row);
      SetTextColor(frame.cells[LAYER_TEXT][row][column]);
      SetBackColor(frame.cells[LAYER_BACK][row][column]);
      // A character in the bottom-right cell would scroll the whole window.
      if (row != SCREEN_ROWS || column != SCREEN_COLS) WriteChar(frame.cells[LAYER_CHAR][row][column]);
    }
    CopyRow(frame, picture.previousFrame, row);
  }
}

void ForceFullRedraw(Picture &picture) {
  for (int row = 1; row <= SCREEN_ROWS; ++row)
    for (int column = 1; column <= SCREEN_COLS; ++column)
      picture.previousFrame.cells[LAYER_BACK][row][column] = NO_PICTURE;
}
