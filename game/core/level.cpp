// Level loading and reset: the file names of a level, reading its file pair
// and turning it into the running level.
#include "core.h"

#include <cstring>

namespace {

// Appends text to a name of at most LEVEL_NAME_MAX characters; the rest of a
// longer name is cut off.
void AppendToName(char *name, int &length, const char *text) {
  for (; *text != 0 && length < LEVEL_NAME_MAX; ++text) name[length++] = *text;
  name[length] = 0;
}

void BuildName(char *name, const World &world, const char *extension) {
  int length = 0;
  name[0] = 0;
  if (world.customLevel) {
    AppendToName(name, length, world.customLevelName);
  } else {
    AppendToName(name, length, "LEVELS\\");
    AppendToName(name, length, LevelNames[world.levelNumber]);
  }
  AppendToName(name, length, extension);
}

// File codes 4 and 5 become solid cells marked as grille or portal-proof
// wall; every other code is kept as it stands.
void TakeOverTile(World &world, int x, int y, uint8_t code) {
  if (code == MAP_GRILLE) {
    SetTile(world, x, y, TILE_SOLID);
    SetObject(world, x, y, OBJ_GRILLE);
  } else if (code == MAP_PORTAL_PROOF) {
    SetTile(world, x, y, TILE_SOLID);
    SetObject(world, x, y, OBJ_PORTAL_PROOF);
  } else {
    SetTile(world, x, y, code);
  }
}

} // namespace

LevelFileNames BuildLevelFileNames(const World &world) {
  LevelFileNames names;
  BuildName(names.mapFileName, world, ".MAP");
  BuildName(names.stateFileName, world, ".MST");
  return names;
}

bool TryLoadCurrentLevel(World &world, FileStatus &status) {
  LevelSource &source = *world.levels;
  if (!source.offline) {
    LevelFileNames names = BuildLevelFileNames(world);
    // Both files are read before anything of the running level is touched, so
    // a level that cannot be read leaves the world as it was.
    if (!ReadLevelFiles(names.mapFileName, names.stateFileName, false, LEVEL_MAX_HEIGHT, source.level,
                        status))
      return false;
  }
  ClearLevel(world);
  TakeOverLevel(world, source.level);
  return true;
}

void ClearLevel(World &world) {
  std::memset(world.portals, 0, sizeof world.portals);
  world.walkLeft = false;
  world.walkRight = false;
  std::memset(world.TileMap, 0, sizeof world.TileMap);
  std::memset(world.ObjectMap, 0, sizeof world.ObjectMap);
  for (int x = 1; x <= GRID_SIZE; ++x) ++world.columnWrites[x];
  for (int b = 1; b <= MAX_BUTTONS; ++b) {
    world.buttons[b].state = 0;
    world.buttons[b].x = 0;
    world.buttons[b].y = 0;
  }
  std::memset(world.doors, 0, sizeof world.doors);
}

void TakeOverLevel(World &world, const LevelData &level) {
  world.gunEnabled = level.gunEnabled;
  world.levelWidth = level.levelWidth;
  world.levelHeight = level.levelHeight;
  world.hand = level.gunEnabled != 0 ? HAND_GUN_YELLOW : HAND_EMPTY;

  for (int y = 1; y <= level.levelHeight; ++y)
    for (int x = 1; x <= level.levelWidth; ++x) TakeOverTile(world, x, y, level.tiles[y][x]);

  world.entities[PLAYER].x = level.startX;
  world.entities[PLAYER].y = level.startY;

  // Only the file's fields are taken over: a button's state, a dispenser's
  // lastButtonState and every body's motion stay as they are.
  world.buttonCount = level.buttonCount;
  for (int b = 1; b <= level.buttonCount; ++b) {
    world.buttons[b].x = level.buttons[b].x;
    world.buttons[b].y = level.buttons[b].y;
    world.buttons[b].kind = level.buttons[b].kind;
  }
  world.doorCount = level.doorCount;
  for (int d = 1; d <= level.doorCount; ++d) world.doors[d] = level.doors[d];
  world.dispenserCount = level.dispenserCount;
  for (int k = 1; k <= level.dispenserCount; ++k) {
    world.dispensers[k].x = level.dispensers[k].x;
    world.dispensers[k].y = level.dispensers[k].y;
    world.dispensers[k].button = level.dispensers[k].button;
  }

  PlaceLevelObjects(world);
}

void PlaceLevelObjects(World &world) {
  for (int b = 1; b <= world.buttonCount; ++b)
    SetObject(world, world.buttons[b].x, world.buttons[b].y, static_cast<int16_t>(b));
  // Each cube waits in the cell below its dispenser; it is stamped into the
  // grids by the next mechanisms step.
  for (int k = 1; k <= world.dispenserCount; ++k) {
    const GameDispenser &dispenser = world.dispensers[k];
    SetObject(world, dispenser.x, dispenser.y, OBJ_DISPENSER);
    world.entities[k + 1].x = dispenser.x;
    world.entities[k + 1].y = dispenser.y + 1.0;
  }
}
