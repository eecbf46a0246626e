// The solver's view of a grid cell, shared by the walk, the plan and the
// player's moves: cells numbered from 0 column by column, and what a cell
// lets a player or a shot do.
#pragma once

#include "core.h"

inline int CellIndex(int x, int y) { return (x - 1) * GRID_SIZE + (y - 1); }
inline int CellX(int cell) { return cell / GRID_SIZE + 1; }
inline int CellY(int cell) { return cell % GRID_SIZE + 1; }

// A cell a player's head or body may be in: in the grid, no wall, no hazard.
inline bool Open(const World &world, int x, int y) {
  uint8_t tile = TileAt(world, x, y);
  return InGrid(x, y) && tile != TILE_SOLID && tile != TILE_HAZARD;
}

// A head cell the player fits in: head and body open.
inline bool Fits(const World &world, int x, int y) { return Open(world, x, y) && Open(world, x, y + 1); }

inline bool TakesPortal(const World &world, int x, int y) {
  int16_t object = ObjectAt(world, x, y);
  return IsSolid(world, x, y) && object != OBJ_PORTAL_PROOF && object != OBJ_GRILLE;
}

inline bool StopsShot(const World &world, int x, int y) {
  return IsSolid(world, x, y) && ObjectAt(world, x, y) != OBJ_GRILLE;
}
