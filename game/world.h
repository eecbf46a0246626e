// The game's whole state: one record, zero at start, alive for the whole run.
// Every game step reads and writes it directly; nothing is allocated.
#pragma once

#include <cstdint>

#include "datafile.h"
#include "levelfile.h"
#include "player.h"

constexpr int GRID_SIZE = 100;
constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 50;
constexpr int STATUS_ROW = 50;
constexpr int MAX_ENTITIES = 11; // the player and one cube per dispenser
constexpr int LEVEL_COUNT = 9;
constexpr int PLAYER = 1;

// Directions index push and velocity and are a portal's facing.
constexpr int DIR_LEFT = 1;
constexpr int DIR_UP = 2;
constexpr int DIR_RIGHT = 3;
constexpr int DIR_DOWN = 4;

// TileMap codes while the game runs.
constexpr uint8_t TILE_EMPTY = 0;
constexpr uint8_t TILE_SOLID = 1;
constexpr uint8_t TILE_EXIT = 2;
constexpr uint8_t TILE_HAZARD = 3;
constexpr uint8_t TILE_PORTAL = 4;

// ObjectMap ids.
constexpr int16_t OBJ_NONE = 0;
constexpr int16_t OBJ_WEIGHTED_PLATE_BASE = 200; // + plate number while a cube rests on it
constexpr int16_t OBJ_DOOR = 1001;
constexpr int16_t OBJ_CUBE = 1002;
constexpr int16_t OBJ_DISPENSER = 1003;
constexpr int16_t OBJ_PORTAL_MOUTH = 1010; // + portal - 1
constexpr int16_t OBJ_PORTAL_RIM_A = 1020;
constexpr int16_t OBJ_PORTAL_GLOW = 1030;
constexpr int16_t OBJ_PORTAL_RIM_B = 1040;
constexpr int16_t OBJ_GRILLE = 2001;
constexpr int16_t OBJ_PORTAL_PROOF = 2002;

constexpr int PORTAL_YELLOW = 1;
constexpr int PORTAL_BLUE = 2;

// What the player holds.
constexpr uint8_t HAND_EMPTY = 0;
constexpr uint8_t HAND_CUBE = 1;
constexpr uint8_t HAND_GUN_YELLOW = 2;
constexpr uint8_t HAND_GUN_BLUE = 3;

// Layers of a FrameBuffer.
constexpr int LAYER_BACK = 1;
constexpr int LAYER_TEXT = 2;
constexpr int LAYER_CHAR = 3;

struct Entity {
  double x;
  double y;
  uint8_t cellX;
  uint8_t cellY;
  double gapUp;
  double gapDown;
  double push[DIR_DOWN + 1];     // indexed by direction 1..4
  double velocity[DIR_DOWN + 1]; // indexed by direction 1..4
};

struct GameButton {
  uint8_t state;
  uint8_t x;
  uint8_t y;
  uint8_t kind;
};

struct GameDispenser {
  uint8_t x;
  uint8_t y;
  uint8_t button;
  uint8_t lastButtonState;
};

struct Portal {
  uint8_t x;
  uint8_t y;
  uint8_t facing;
};

struct FrameBuffer {
  uint8_t cells[LAYER_CHAR + 1][SCREEN_ROWS + 1][SCREEN_COLS + 1]; // [layer][row][column], 1-based
};

// The level's cells as the last composition painted them (marks, tiles and
// objects; not the player or the status row), so that a frame composes again
// only the columns written since and those whose look changes without a
// write (screen.cpp).
static_assert(SCREEN_ROWS < 64, "a column's rows fit one 64-bit mask");
struct ComposedLevel {
  FrameBuffer picture;
  uint32_t columnWritesSeen[SCREEN_COLS + 1]; // World::columnWrites when the column was composed
  uint64_t changingRows[SCREEN_COLS + 1];     // bit y: cell (x, y) holds a button or a portal glow
  uint8_t width;                              // the level's size on the screen when composed
  uint8_t height;
  bool valid; // false: compose every column (zero at start)
};

// The start-up options; all zero is the plain start: level 1, no records.
struct GameOptions {
  uint8_t startLevel; // 1..LEVEL_COUNT, 0 for the first
  bool record;
  char loadName[LEVEL_NAME_MAX + 1]; // a level to start on as m would load it; empty for none
};

// The records kept under --record (records.cpp): RECORDS/SUMMARY.TXT, and
// the keys of the level run being played.
constexpr int RECORDING_KEYS_MAX = 16384; // keys of one level run; a longer run is not recorded

struct RecordedKey {
  int64_t frame; // the frame of the recording's script that takes it
  uint8_t code;
};

struct GameRecords {
  bool on; // --record, and a RECORDS folder with a summary that is ours or new
  RecordsBook book;
  bool tracked; // the level being played has its line in the summary (false: the summary is full)
  // The level run: loaded in frame loadFrame; the script frame of a key
  // taken in frame F is F - frameOffset.
  int64_t loadFrame;
  int64_t frameOffset;
  bool builtIn;                       // the recording starts with "1 ]", else with "1 m" and the name
  char typedName[LEVEL_NAME_MAX + 1]; // the name as typed, for "1 m"
  int keyCount;
  bool tooLong; // keys were lost: this run is not recorded
  RecordedKey keys[RECORDING_KEYS_MAX + 1];
  TextWriter writer;
};

struct World {
  uint8_t TileMap[GRID_SIZE + 1][GRID_SIZE + 1];   // [x][y]; use TileAt / SetTile
  int16_t ObjectMap[GRID_SIZE + 1][GRID_SIZE + 1]; // [x][y]; use ObjectAt / SetObject
  uint32_t columnWrites[GRID_SIZE + 1];            // bumped by every change of column x of either grid

  Entity entities[MAX_ENTITIES + 1];
  GameButton buttons[MAX_BUTTONS + 1];
  uint8_t buttonCount;
  Door doors[MAX_DOORS + 1];
  uint8_t doorCount;
  GameDispenser dispensers[MAX_DISPENSERS + 1];
  uint8_t dispenserCount;
  Portal portals[PORTAL_BLUE + 1];

  uint8_t hand;
  uint8_t carriedCube;

  uint8_t levelNumber;
  bool customLevel;
  char customLevelName[LEVEL_NAME_MAX + 1];
  uint8_t gunEnabled;
  uint8_t levelWidth;
  uint8_t levelHeight;

  bool walkLeft;
  bool walkRight;
  uint8_t lastKey;
  int32_t tick;
  uint16_t StepTime;

  FrameBuffer currentFrame;
  FrameBuffer previousFrame;
  ComposedLevel composed;

  // Scratch for a level being read: the running level is replaced only once
  // both of its files have been read completely.
  LevelData loading;

  GameOptions options;
  int64_t framesStarted; // frames begun since start-up
  GameRecords records;
};

extern const char *const LevelNames[LEVEL_COUNT + 1]; // 1..9: "1-1" .. "2-4"

// Grid access: outside 1..100 reads find 0 and writes are dropped.
// Coordinates are 64-bit so that a rounded position far off the grid never
// wraps back into it.
// They are inline: the movement steps call them in every loop.
inline bool InGrid(int64_t x, int64_t y) { return x >= 1 && x <= GRID_SIZE && y >= 1 && y <= GRID_SIZE; }
inline uint8_t TileAt(const World &world, int64_t x, int64_t y) {
  return InGrid(x, y) ? world.TileMap[x][y] : TILE_EMPTY;
}
void SetTile(World &world, int64_t x, int64_t y, uint8_t code);
inline int16_t ObjectAt(const World &world, int64_t x, int64_t y) {
  return InGrid(x, y) ? world.ObjectMap[x][y] : OBJ_NONE;
}
void SetObject(World &world, int64_t x, int64_t y, int16_t id);
inline bool IsSolid(const World &world, int64_t x, int64_t y) { return TileAt(world, x, y) == TILE_SOLID; }

// The conversions from real positions to whole numbers.
int64_t RoundHalfEvenBeyond(double v); // not a number, or at least 2^52 away from 0

// Halves go to the even neighbour: nearbyint under the default rounding mode.
// Below 2^52 adding 2^52 leaves no fraction bits, so the addition itself
// rounds, to the even neighbour on a tie; beyond it every double is whole.
inline int64_t RoundHalfEven(double v) {
  constexpr double WHOLE_FROM = 4503599627370496.0; // 2^52
  if (v >= 0.0 && v < WHOLE_FROM) return static_cast<int64_t>((v + WHOLE_FROM) - WHOLE_FROM);
  if (v < 0.0 && v > -WHOLE_FROM) return -static_cast<int64_t>((-v + WHOLE_FROM) - WHOLE_FROM);
  return RoundHalfEvenBeyond(v);
}
double Trunc(double v);
double Frac(double v);
