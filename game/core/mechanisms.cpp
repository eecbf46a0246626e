// Floor plates, switches, doors, cubes and dispensers: their effects written
// into the grids at the start of a frame, the weighing of the plates, and the
// use key.
#include "core.h"

namespace {

constexpr int KEY_WALK_LEFT = 'a';
constexpr int KEY_WALK_RIGHT = 'd';
constexpr int OBJ_WEIGHTED_PLATE_LAST = OBJ_WEIGHTED_PLATE_BASE + MAX_BUTTONS;

int64_t CellOf(double v) { return RoundHalfEven(v); }

void SetCell(World &world, int64_t x, int64_t y, uint8_t tile, int16_t id) {
  SetTile(world, x, y, tile);
  SetObject(world, x, y, id);
}

// A link of 0 or past the level's buttons names a button that is always off.
int LinkedButtonState(const World &world, int link) {
  if (link < 1 || link > world.buttonCount) return 0;
  return world.buttons[link].state;
}

Entity &CubeOf(World &world, int dispenser) { return world.entities[dispenser + 1]; }

void MoveDoors(World &world) {
  for (int d = 1; d <= world.doorCount; ++d) {
    const Door &door = world.doors[d];
    if (LinkedButtonState(world, door.button) == 0) {
      SetCell(world, door.closedX, door.closedY, TILE_SOLID, OBJ_DOOR);
      SetCell(world, door.openX, door.openY, TILE_EMPTY, OBJ_NONE);
    } else {
      SetCell(world, door.closedX, door.closedY, TILE_EMPTY, OBJ_NONE);
      SetCell(world, door.openX, door.openY, TILE_SOLID, OBJ_DOOR);
    }
  }
}

// The dispenser issues its cube again only at the moment its button goes on.
void IssueCubeOnSwitchOn(World &world, int k) {
  GameDispenser &dispenser = world.dispensers[k];
  Entity &cube = CubeOf(world, k);
  if (LinkedButtonState(world, dispenser.button) != 1) {
    dispenser.lastButtonState = 0;
    return;
  }
  if (dispenser.lastButtonState != 0) return;
  dispenser.lastButtonState = 1;
  SetCell(world, CellOf(cube.x), CellOf(cube.y), TILE_EMPTY, OBJ_NONE);
  cube.x = dispenser.x;
  cube.y = dispenser.y + 1;
}

// A moving cube leaves the cell it held one movement step ago; only then has
// it entered a new cell, which portal contact goes by.
void ClearCubeTrail(World &world, int k) {
  Entity &cube = CubeOf(world, k);
  const double *v = cube.velocity;
  if (v[DIR_LEFT] == 0 && v[DIR_UP] == 0 && v[DIR_RIGHT] == 0 && v[DIR_DOWN] == 0) return;
  int64_t cx = CellOf(cube.x);
  int64_t cy = CellOf(cube.y);
  int64_t px = CellOf(cube.x - v[DIR_RIGHT] / 5 + v[DIR_LEFT] / 5);
  int64_t py = CellOf(cube.y - v[DIR_DOWN] / 5 + v[DIR_UP] / 5);
  if (px == cx && py == cy) return;
  SetCell(world, px, py, TILE_EMPTY, OBJ_NONE);
  cube.cellX = static_cast<uint8_t>(cx);
  cube.cellY = static_cast<uint8_t>(cy);
}

void StampDispensersAndCubes(World &world) {
  for (int k = 1; k <= world.dispenserCount; ++k) {
    const GameDispenser &dispenser = world.dispensers[k];
    SetObject(world, dispenser.x, dispenser.y, OBJ_DISPENSER);
    IssueCubeOnSwitchOn(world, k);
    const Entity &cube = CubeOf(world, k);
    SetCell(world, CellOf(cube.x), CellOf(cube.y), TILE_SOLID, OBJ_CUBE);
    ClearCubeTrail(world, k);
  }
}

bool CubeRestsOn(const World &world, int64_t x, int64_t y) {
  for (int k = 1; k <= world.dispenserCount; ++k) {
    const Entity &cube = world.entities[k + 1];
    if (CellOf(cube.x) == x && CellOf(cube.y) == y) return true;
  }
  return false;
}

// Every button cell gets its id back, a plate with a cube on it the weighted id.
void MarkButtonCells(World &world) {
  if (world.buttonCount == 0 || world.dispenserCount == 0) return;
  for (int b = 1; b <= world.buttonCount; ++b) {
    const GameButton &button = world.buttons[b];
    bool weighted = button.kind == BUTTON_KIND_PLATE && CubeRestsOn(world, button.x, button.y);
    SetObject(world, button.x, button.y, static_cast<int16_t>(weighted ? OBJ_WEIGHTED_PLATE_BASE + b : b));
  }
}

void WeighCell(World &world, int id) {
  if (id >= 1 && id <= MAX_BUTTONS) {
    if (world.buttons[id].kind == BUTTON_KIND_PLATE) world.buttons[id].state = 1;
  } else if (id > OBJ_WEIGHTED_PLATE_BASE && id <= OBJ_WEIGHTED_PLATE_LAST) {
    world.buttons[id - OBJ_WEIGHTED_PLATE_BASE].state = 1;
  }
}

// The cube goes beside the body cell, on the side the next "a" or "d" names,
// and only into an empty cell: a cube set into a wall would be stamped there
// as a solid cell every frame. With neither side empty no key is asked for;
// a refused side leaves the cube carried as it was. While the side is asked
// for, the hand is empty and the cube already at the body's row.
bool BeginPutDown(World &world) {
  PendingPutDown &put = world.pending.putDown;
  const Entity &player = world.entities[PLAYER];
  put.leftX = player.cellX - 1;
  put.rightX = player.cellX + 1;
  put.bodyY = player.cellY + 1;
  if (TileAt(world, put.leftX, put.bodyY) != TILE_EMPTY && TileAt(world, put.rightX, put.bodyY) != TILE_EMPTY)
    return false;
  world.hand = world.gunEnabled != 0 ? HAND_GUN_YELLOW : HAND_EMPTY;
  const Entity &cube = CubeOf(world, world.carriedCube);
  put.carriedX = cube.x;
  put.carriedY = cube.y;
  return true;
}

void EndPutDown(World &world, int sideKey) {
  const PendingPutDown &put = world.pending.putDown;
  Entity &cube = CubeOf(world, world.carriedCube);
  const int64_t sideX = sideKey == KEY_WALK_LEFT ? put.leftX : put.rightX;
  if (TileAt(world, sideX, put.bodyY) == TILE_EMPTY) {
    cube.x = static_cast<double>(sideX);
    return;
  }
  world.hand = HAND_CUBE;
  cube.x = put.carriedX;
  cube.y = put.carriedY;
}

bool ToggleSwitchAtHead(World &world) {
  const Entity &player = world.entities[PLAYER];
  int id = ObjectAt(world, player.cellX, player.cellY);
  if (id < 1 || id > MAX_BUTTONS) return false;
  GameButton &button = world.buttons[id];
  button.state = button.state == 0 ? 1 : 0;
  return true;
}

bool TakeCubeFrom(World &world, int x, int y) {
  int id = ObjectAt(world, x, y);
  if (id != OBJ_CUBE && (id <= OBJ_WEIGHTED_PLATE_BASE || id > OBJ_WEIGHTED_PLATE_LAST)) return false;
  for (int k = 1; k <= world.dispenserCount; ++k) {
    Entity &cube = CubeOf(world, k);
    if (CellOf(cube.x) != x || CellOf(cube.y) != y) continue;
    world.hand = HAND_CUBE;
    SetCell(world, x, y, TILE_EMPTY, OBJ_NONE);
    cube.x = 0;
    cube.y = 0;
    world.carriedCube = static_cast<uint8_t>(k);
    return true;
  }
  return false;
}

// The six cells beside the player, column by column, head row first.
void PickUpCube(World &world) {
  const Entity &player = world.entities[PLAYER];
  for (int x = player.cellX - 1; x <= player.cellX + 1; ++x)
    for (int y = player.cellY; y <= player.cellY + 1; ++y)
      if (TakeCubeFrom(world, x, y)) return;
}

} // namespace

void MechanismsStep(World &world) {
  MoveDoors(world);
  StampDispensersAndCubes(world);
  MarkButtonCells(world);
}

void WeighPlates(World &world) {
  for (int b = 1; b <= MAX_BUTTONS; ++b)
    if (world.buttons[b].kind == BUTTON_KIND_PLATE) world.buttons[b].state = 0;
  const Entity &player = world.entities[PLAYER];
  WeighCell(world, ObjectAt(world, player.cellX, player.cellY + 1));
  for (int k = 1; k <= world.dispenserCount; ++k) {
    const Entity &cube = CubeOf(world, k);
    WeighCell(world, ObjectAt(world, CellOf(cube.x), CellOf(cube.y)));
  }
}

bool TakePutDownSide(World &world, int key) {
  world.lastKey = static_cast<uint8_t>(key);
  CubeOf(world, world.carriedCube).y = static_cast<double>(world.pending.putDown.bodyY);
  if (key != KEY_WALK_LEFT && key != KEY_WALK_RIGHT) return false;
  EndPutDown(world, key);
  return true;
}

bool UseAction(World &world, FrameResult &result) {
  if (world.hand == HAND_CUBE) {
    if (BeginPutDown(world)) return true;
    result.putDownRefused = true;
    return false;
  }
  if (ToggleSwitchAtHead(world)) return false;
  PickUpCube(world);
  return false;
}
