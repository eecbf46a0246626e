// The simulation's whole state: one record, zero at start, alive for the
// whole run. Every step reads and writes it directly; nothing is allocated.
// What only a program around the simulation needs (the picture, the records,
// the pacing) lives in that program's own record.
#pragma once

#include <cstdint>

#include "datafile.h"
#include "level_names.h"
#include "levelfile.h"

constexpr int GRID_SIZE = 100;
constexpr int MAX_ENTITIES = 11; // the player and one cube per dispenser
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

// Where a level's files are read into before they replace the running level;
// owned by the program around the world. Offline, no file is read or
// written: every load takes `level` as it stands (a search that plays the
// level it has read once, on many threads at once), and a save writes
// nothing.
struct LevelSource {
  LevelData level;
  bool offline;
  FileStatus status; // the last failure of a file the world read or wrote
};

// A frame that stopped at a read (see core.h) keeps here what the read's
// effect needs.
struct PendingPutDown {
  int64_t leftX;
  int64_t rightX;
  int64_t bodyY;
  double carriedX;
  double carriedY;
};

struct PendingRead {
  uint8_t wait;           // a StepWait; WAIT_NONE between frames
  PendingPutDown putDown; // WAIT_SIDE_KEY
  bool oldCustom;         // WAIT_LEVEL_NAME: the mode and the name before the prompt
  char oldName[LEVEL_NAME_MAX + 1];
  uint8_t entrySkip; // an EntryKind: the next frame begins after a load mid-frame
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

  PendingRead pending;
  LevelSource *levels; // the program's; a load reads into it first
};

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
