// The level file pair: <name>.map (header and tile grid) and <name>.mst
// (start cell and the button, door and dispenser lists), read by the game and
// the editor and written by the editor.
#pragma once

#include <cstdint>

#include "datafile.h"

constexpr int LEVEL_MAX_WIDTH = 80;
constexpr int LEVEL_MAX_HEIGHT = 50;  // what the game can show
constexpr int EDITOR_MAX_HEIGHT = 40; // what the editor's grid holds
constexpr int MAX_BUTTONS = 200;
constexpr int MAX_DOORS = 100;
constexpr int MAX_DISPENSERS = 10;

constexpr uint8_t BUTTON_KIND_SWITCH = 0;
constexpr uint8_t BUTTON_KIND_PLATE = 1;

// Tile codes of the file.
constexpr uint8_t MAP_EMPTY = 0;
constexpr uint8_t MAP_SOLID = 1;
constexpr uint8_t MAP_EXIT = 2;
constexpr uint8_t MAP_HAZARD = 3;
constexpr uint8_t MAP_GRILLE = 4;
constexpr uint8_t MAP_PORTAL_PROOF = 5;

struct Button {
  uint8_t x;
  uint8_t y;
  uint8_t kind;
};

struct Door {
  uint8_t button; // 1-based position in the button list
  uint8_t closedX;
  uint8_t closedY;
  uint8_t openX;
  uint8_t openY;
};

struct Dispenser {
  uint8_t x;
  uint8_t y;
  uint8_t button; // 0 while not linked
};

struct LevelData {
  uint8_t gunEnabled;
  uint8_t reservedValue;
  uint8_t levelWidth;
  uint8_t levelHeight;
  uint8_t tiles[LEVEL_MAX_HEIGHT + 1][LEVEL_MAX_WIDTH + 1]; // [row][column], 1-based
  double startX;
  double startY;
  uint8_t buttonCount;
  uint8_t doorCount;
  uint8_t dispenserCount;
  Button buttons[MAX_BUTTONS + 1];
  Door doors[MAX_DOORS + 1];
  Dispenser dispensers[MAX_DISPENSERS + 1];
};

// Reads the .map file completely, then the .mst file, into `data`. With
// `wholeStart` the start cell is read as whole numbers (the editor), else as
// real numbers (the game). A level taller than `maxHeight`, wider than 80 or
// with more records than the lists hold is refused with ERR_LEVEL_TOO_LARGE.
// On failure `data` may be partly filled and must not be used.
// Files named base + ".map" and base + ".mst" are read as one pair: a save of
// it that a killed program left is finished first (see WriteLevelFiles), and
// the two are taken only when no save of the pair came between them, else
// read again; after about 10 s of a save that does not end the read fails
// with EBUSY.
bool ReadLevelFiles(const char *mapName, const char *mstName, bool wholeStart, int maxHeight, LevelData &data,
                    FileStatus &status);

// Writes base + ".map" and base + ".mst" byte for byte as the editor saves
// them. Both are written completely before either replaces an existing file,
// and a failure on the way leaves the old pair as it was. The replacing runs
// under the intent record base + ".jnl", so that after a kill or a power cut
// at any moment the next reader or saver of the pair finishes the save: the
// pair is the old one or the new one, never one of each. The save also
// removes the temporaries that killed saves of the pair left.
// A record beyond the lists or the grid is refused with ERR_LEVEL_TOO_LARGE.
bool WriteLevelFiles(const char *base, const LevelData &data, FileStatus &status);
