// Floor plates, switches, doors, cubes and dispensers over worlds built by hand.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>

#include "console.h"
#include "game.h"
#include "game_session.h"
#include "headless.h"

namespace {

int AddButton(World &world, int x, int y, uint8_t kind) {
  int b = ++world.buttonCount;
  world.buttons[b] = GameButton{0, static_cast<uint8_t>(x), static_cast<uint8_t>(y), kind};
  SetObject(world, x, y, static_cast<int16_t>(b));
  return b;
}

void AddDoor(World &world, int button, int closedX, int closedY, int openX, int openY) {
  int d = ++world.doorCount;
  world.doors[d] =
      Door{static_cast<uint8_t>(button), static_cast<uint8_t>(closedX), static_cast<uint8_t>(closedY),
           static_cast<uint8_t>(openX), static_cast<uint8_t>(openY)};
}

// Like a level load: the cube waits in the cell below its dispenser.
Entity &AddDispenser(World &world, int x, int y, int button) {
  int k = ++world.dispenserCount;
  world.dispensers[k] =
      GameDispenser{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(button), 0};
  SetObject(world, x, y, OBJ_DISPENSER);
  Entity &cube = world.entities[k + 1];
  cube.x = x;
  cube.y = y + 1;
  return cube;
}

// The player's head at (x, y), its body cell below, as after a movement step.
void PlacePlayer(World &world, int x, int y) {
  Entity &player = world.entities[PLAYER];
  player.x = x;
  player.y = y;
  player.cellX = static_cast<uint8_t>(x);
  player.cellY = static_cast<uint8_t>(y);
}

void ExpectCell(const World &world, int x, int y, uint8_t tile, int16_t id) {
  EXPECT_EQ(TileAt(world, x, y), tile) << "tile at " << x << "," << y;
  EXPECT_EQ(ObjectAt(world, x, y), id) << "object at " << x << "," << y;
}

class MechanismsTest : public ::testing::Test {
protected:
  void SetUp() override { HeadlessReset(); }
  void TearDown() override { HeadlessReset(); }
};

struct DoorCase {
  const char *name;
  uint8_t link;
  bool open;
};

// Two doors share each link; both must move together. Button 3 lies past the
// level's two buttons and holds a stale "on" that must never be read.
TEST_F(MechanismsTest, DoorsFollowTheButtonTheyLinkTo) {
  const DoorCase cases[] = {
      {"button off", 1, false},
      {"button on", 2, true},
      {"link 0", 0, false},
      {"link past the button count", 3, false},
      {"link past the button records", 250, false},
  };
  for (const DoorCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto world = NewWorld();
    AddButton(*world, 20, 20, BUTTON_KIND_SWITCH);
    AddButton(*world, 21, 20, BUTTON_KIND_SWITCH);
    world->buttons[2].state = 1;
    world->buttons[3].state = 1;
    world->buttons[0].state = 1;
    AddDoor(*world, c.link, 5, 5, 5, 4);
    AddDoor(*world, c.link, 7, 5, 7, 4);
    // Whatever the cells held is overwritten.
    SetTile(*world, 5, 4, TILE_SOLID);
    SetObject(*world, 5, 4, OBJ_CUBE);
    SetTile(*world, 7, 4, TILE_EXIT);
    MechanismsStep(*world);
    for (int x : {5, 7}) {
      if (c.open) {
        ExpectCell(*world, x, 5, TILE_EMPTY, OBJ_NONE);
        ExpectCell(*world, x, 4, TILE_SOLID, OBJ_DOOR);
      } else {
        ExpectCell(*world, x, 5, TILE_SOLID, OBJ_DOOR);
        ExpectCell(*world, x, 4, TILE_EMPTY, OBJ_NONE);
      }
    }
  }
}

// The doors move first, then the cubes are stamped: a cube lying in the cell
// a door empties stays solid there.
TEST_F(MechanismsTest, CubeInADoorCellIsStampedAfterTheDoor) {
  auto world = NewWorld();
  int b = AddButton(*world, 20, 20, BUTTON_KIND_SWITCH);
  AddDoor(*world, b, 5, 5, 5, 4);
  AddDoor(*world, b, 7, 5, 7, 4);
  Entity &inOpenCell = AddDispenser(*world, 5, 3, 0);   // cube at (5, 4)
  Entity &inClosedCell = AddDispenser(*world, 7, 4, 0); // cube at (7, 5)
  MechanismsStep(*world);
  ExpectCell(*world, 5, 4, TILE_SOLID, OBJ_CUBE);
  ExpectCell(*world, 7, 5, TILE_SOLID, OBJ_CUBE);
  world->buttons[b].state = 1;
  MechanismsStep(*world);
  ExpectCell(*world, 5, 5, TILE_EMPTY, OBJ_NONE);
  ExpectCell(*world, 7, 5, TILE_SOLID, OBJ_CUBE);
  EXPECT_EQ(inOpenCell.y, 4);
  EXPECT_EQ(inClosedCell.y, 5);
}

TEST_F(MechanismsTest, DoorHalfWithAZeroCoordinateHasNoEffect) {
  auto world = NewWorld();
  AddButton(*world, 20, 20, BUTTON_KIND_SWITCH);
  AddDoor(*world, 1, 5, 5, 0, 0);
  MechanismsStep(*world);
  ExpectCell(*world, 5, 5, TILE_SOLID, OBJ_DOOR);
  world->buttons[1].state = 1;
  MechanismsStep(*world);
  ExpectCell(*world, 5, 5, TILE_EMPTY, OBJ_NONE);
  EXPECT_EQ(world->TileMap[0][0], 0);
  EXPECT_EQ(world->ObjectMap[0][0], 0);
}

// The cube is issued again at each off-to-on change of its button, once: by
// a switch toggled directly, and by a plate that the player's body weighs.
TEST_F(MechanismsTest, DispenserIssuesItsCubeOncePerSwitchOn) {
  const int pressed[] = {0, 1, 1, 0, 1, 1, 0, 0, 1};
  for (uint8_t kind : {BUTTON_KIND_SWITCH, BUTTON_KIND_PLATE}) {
    SCOPED_TRACE(kind == BUTTON_KIND_PLATE ? "plate" : "switch");
    auto world = NewWorld();
    int b = AddButton(*world, 30, 30, kind);
    Entity &cube = AddDispenser(*world, 10, 2, b);
    int previous = 0;
    for (int i = 0; i < static_cast<int>(std::size(pressed)); ++i) {
      SCOPED_TRACE(i);
      // The cube lies elsewhere, stamped there by an earlier step.
      cube.x = 15;
      cube.y = 8;
      SetTile(*world, 15, 8, TILE_SOLID);
      SetObject(*world, 15, 8, OBJ_CUBE);
      if (kind == BUTTON_KIND_PLATE) {
        PlacePlayer(*world, pressed[i] != 0 ? 30 : 40, 29);
        WeighPlates(*world);
      } else {
        world->buttons[b].state = static_cast<uint8_t>(pressed[i]);
      }
      ASSERT_EQ(world->buttons[b].state, pressed[i]);
      MechanismsStep(*world);
      bool issued = pressed[i] == 1 && previous == 0;
      previous = pressed[i];
      EXPECT_EQ(world->dispensers[1].lastButtonState, pressed[i]);
      if (issued) {
        EXPECT_EQ(cube.x, 10);
        EXPECT_EQ(cube.y, 3);
        ExpectCell(*world, 15, 8, TILE_EMPTY, OBJ_NONE);
        ExpectCell(*world, 10, 3, TILE_SOLID, OBJ_CUBE);
      } else {
        EXPECT_EQ(cube.x, 15);
        EXPECT_EQ(cube.y, 8);
        ExpectCell(*world, 15, 8, TILE_SOLID, OBJ_CUBE);
      }
      EXPECT_EQ(ObjectAt(*world, 10, 2), OBJ_DISPENSER);
    }
  }
}

TEST_F(MechanismsTest, DispenserWithoutAButtonKeepsItsCubeWhereverItGoes) {
  for (uint8_t link : {0, 2, 220}) {
    SCOPED_TRACE(link);
    auto world = NewWorld();
    AddButton(*world, 30, 30, BUTTON_KIND_SWITCH);
    world->buttons[1].state = 1;
    world->buttons[2].state = 1; // stale record past the count
    Entity &cube = AddDispenser(*world, 10, 2, link);
    cube.x = 15;
    cube.y = 8;
    MechanismsStep(*world);
    EXPECT_EQ(cube.x, 15);
    ExpectCell(*world, 15, 8, TILE_SOLID, OBJ_CUBE);
    EXPECT_EQ(world->dispensers[1].lastButtonState, 0);
  }
}

// The button goes on while the cube is carried: the cube is put below the
// dispenser and the hand still holds it; the next e that finds its side free
// sets it down beside the player.
TEST_F(MechanismsTest, ReissueWhileCarriedLeavesTheHandFull) {
  auto world = NewWorld();
  int b = AddButton(*world, 30, 30, BUTTON_KIND_SWITCH);
  Entity &cube = AddDispenser(*world, 10, 2, b);
  cube.x = 0;
  cube.y = 0;
  world->hand = HAND_CUBE;
  world->carriedCube = 1;
  PlacePlayer(*world, 20, 10);
  MechanismsStep(*world);
  EXPECT_EQ(world->TileMap[0][0], 0);
  world->buttons[b].state = 1;
  MechanismsStep(*world);
  EXPECT_EQ(cube.x, 10);
  EXPECT_EQ(cube.y, 3);
  ExpectCell(*world, 10, 3, TILE_SOLID, OBJ_CUBE);
  EXPECT_EQ(world->hand, HAND_CUBE);
  // A side that is not free leaves it there, still held.
  SetTile(*world, 19, 11, TILE_SOLID);
  HeadlessSetKeys("a", 1);
  UseKey(*world);
  EXPECT_EQ(cube.x, 10);
  EXPECT_EQ(cube.y, 3);
  EXPECT_EQ(world->hand, HAND_CUBE);
  HeadlessSetKeys("d", 1);
  UseKey(*world);
  EXPECT_EQ(cube.x, 21);
  EXPECT_EQ(cube.y, 11);
  EXPECT_EQ(world->hand, HAND_EMPTY);
  MechanismsStep(*world);
  ExpectCell(*world, 21, 11, TILE_SOLID, OBJ_CUBE);
}

struct TrailCase {
  const char *name;
  double x, y;
  double velocity[5];
  bool entersNewCell;
  int previousX, previousY; // the cell left behind when it does
};

TEST_F(MechanismsTest, MovingCubeLeavesTheCellItHeldAStepAgo) {
  const TrailCase cases[] = {
      {"falls into the next row", 10, 5.6, {0, 0, 0, 0, 3}, true, 10, 5},
      {"moves left into the next column", 9.4, 5, {0, 2, 0, 0, 0}, true, 10, 5},
      {"moves up and right at once", 10.5, 4.4, {0, 0, 1, 2, 0}, true, 10, 5},
      {"moves within its cell", 10, 5.3, {0, 0, 0, 0, 1}, false, 0, 0},
      {"at rest after being put elsewhere", 14, 5, {0, 0, 0, 0, 0}, false, 0, 0},
  };
  for (const TrailCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto world = NewWorld();
    Entity &cube = AddDispenser(*world, 3, 2, 0);
    SetTile(*world, 10, 5, TILE_SOLID);
    SetObject(*world, 10, 5, OBJ_CUBE);
    cube.x = c.x;
    cube.y = c.y;
    for (int j = DIR_LEFT; j <= DIR_DOWN; ++j) cube.velocity[j] = c.velocity[j];
    cube.cellX = 10;
    cube.cellY = 5;
    MechanismsStep(*world);
    int cx = static_cast<int>(RoundHalfEven(c.x));
    int cy = static_cast<int>(RoundHalfEven(c.y));
    ExpectCell(*world, cx, cy, TILE_SOLID, OBJ_CUBE);
    if (c.entersNewCell) {
      ExpectCell(*world, c.previousX, c.previousY, TILE_EMPTY, OBJ_NONE);
      EXPECT_EQ(cube.cellX, cx);
      EXPECT_EQ(cube.cellY, cy);
    } else {
      EXPECT_EQ(cube.cellX, 10);
      EXPECT_EQ(cube.cellY, 5);
    }
  }
}

// A cube issued again while it falls keeps its velocity, so its trail is
// estimated back from the cell below the dispenser: the dispenser's own cell
// is emptied for the rest of the frame, not the cell above the old place.
TEST_F(MechanismsTest, ReissuedMovingCubeTrailsFromItsNewCell) {
  auto world = NewWorld();
  int b = AddButton(*world, 30, 30, BUTTON_KIND_SWITCH);
  Entity &cube = AddDispenser(*world, 10, 2, b);
  cube.x = 15;
  cube.y = 8;
  cube.velocity[DIR_DOWN] = 3;
  cube.cellX = 15;
  cube.cellY = 8;
  SetTile(*world, 15, 7, TILE_SOLID);
  world->buttons[b].state = 1;
  MechanismsStep(*world);
  EXPECT_EQ(cube.velocity[DIR_DOWN], 3);
  ExpectCell(*world, 10, 3, TILE_SOLID, OBJ_CUBE);
  ExpectCell(*world, 10, 2, TILE_EMPTY, OBJ_NONE);
  ExpectCell(*world, 15, 7, TILE_SOLID, OBJ_NONE);
  EXPECT_EQ(cube.cellX, 10);
  EXPECT_EQ(cube.cellY, 3);
}

// The second cube falls out of the first one's cell (it passed through it):
// its trail empties that cell for the rest of the frame.
TEST_F(MechanismsTest, LaterCubeTrailEmptiesAnEarlierCubesCell) {
  auto world = NewWorld();
  Entity &first = AddDispenser(*world, 3, 2, 0);
  Entity &second = AddDispenser(*world, 6, 2, 0);
  first.x = 10;
  first.y = 5;
  second.x = 10;
  second.y = 6;
  second.velocity[DIR_DOWN] = 5;
  MechanismsStep(*world);
  ExpectCell(*world, 10, 5, TILE_EMPTY, OBJ_NONE);
  ExpectCell(*world, 10, 6, TILE_SOLID, OBJ_CUBE);
}

// Cubes on plates give the plate cells their weighted ids, a switch under a
// cube keeps its own id, and a plate whose cell a portal glow covered gets
// its id back.
TEST_F(MechanismsTest, CubesOnPlatesMarkThemWeighted) {
  auto world = NewWorld();
  int first = AddButton(*world, 5, 9, BUTTON_KIND_PLATE);
  int second = AddButton(*world, 8, 9, BUTTON_KIND_PLATE);
  int toggle = AddButton(*world, 11, 9, BUTTON_KIND_SWITCH);
  int bare = AddButton(*world, 14, 9, BUTTON_KIND_PLATE);
  SetObject(*world, 14, 9, OBJ_PORTAL_GLOW);
  Entity &a = AddDispenser(*world, 20, 2, 0);
  Entity &b = AddDispenser(*world, 22, 2, 0);
  Entity &c = AddDispenser(*world, 24, 2, 0);
  a.x = 5, a.y = 9;
  b.x = 8.2, b.y = 8.6;
  c.x = 11, c.y = 9;
  PlacePlayer(*world, 30, 5);
  MechanismsStep(*world);
  ExpectCell(*world, 5, 9, TILE_SOLID, OBJ_WEIGHTED_PLATE_BASE + first);
  ExpectCell(*world, 8, 9, TILE_SOLID, OBJ_WEIGHTED_PLATE_BASE + second);
  ExpectCell(*world, 11, 9, TILE_SOLID, toggle);
  EXPECT_EQ(ObjectAt(*world, 14, 9), bare);
  WeighPlates(*world);
  EXPECT_EQ(world->buttons[first].state, 1);
  EXPECT_EQ(world->buttons[second].state, 1);
  EXPECT_EQ(world->buttons[toggle].state, 0);
  EXPECT_EQ(world->buttons[bare].state, 0);

  // Picked up from the plate: the cell is empty until the next step marks it.
  PlacePlayer(*world, 6, 8);
  UseKey(*world);
  EXPECT_EQ(world->hand, HAND_CUBE);
  EXPECT_EQ(world->carriedCube, 1);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  ExpectCell(*world, 5, 9, TILE_EMPTY, OBJ_NONE);
  WeighPlates(*world);
  EXPECT_EQ(world->buttons[first].state, 0);
  MechanismsStep(*world);
  ExpectCell(*world, 5, 9, TILE_EMPTY, first);
}

// Button ids are written back only in levels with buttons and dispensers: a
// plate whose cell a removed portal's glow had covered stays unmarked, and
// unweighable, in a level with doors alone.
TEST_F(MechanismsTest, ButtonIdsComeBackOnlyInLevelsWithDispensers) {
  for (bool withDispenser : {false, true}) {
    SCOPED_TRACE(withDispenser ? "doors and a dispenser" : "doors only");
    auto world = NewWorld();
    int plate = AddButton(*world, 5, 10, BUTTON_KIND_PLATE);
    AddDoor(*world, plate, 8, 10, 8, 9);
    if (withDispenser) AddDispenser(*world, 20, 2, 0);
    SetObject(*world, 5, 10, OBJ_NONE); // as a portal removal leaves it
    MechanismsStep(*world);
    EXPECT_EQ(ObjectAt(*world, 5, 10), withDispenser ? plate : OBJ_NONE);
    PlacePlayer(*world, 5, 9);
    WeighPlates(*world);
    EXPECT_EQ(world->buttons[plate].state, withDispenser ? 1 : 0);
  }
}

// Plates are weighed through the player's body cell, never its head cell;
// switches do not react to weight; every plate record is released first,
// also those past the level's count.
TEST_F(MechanismsTest, WeighPlatesByBodyCellAndCubeCell) {
  auto world = NewWorld();
  int underBody = AddButton(*world, 5, 10, BUTTON_KIND_PLATE);
  int atHead = AddButton(*world, 6, 9, BUTTON_KIND_PLATE);
  int toggle = AddButton(*world, 7, 10, BUTTON_KIND_SWITCH);
  int underCube = AddButton(*world, 9, 10, BUTTON_KIND_PLATE);
  world->buttons[toggle].state = 1;
  world->buttons[150] = GameButton{1, 0, 0, BUTTON_KIND_PLATE};
  Entity &cube = AddDispenser(*world, 9, 8, 0); // cube at (9, 9)
  cube.y = 10;                                  // on its plate, not yet marked weighted

  PlacePlayer(*world, 5, 9);
  WeighPlates(*world);
  EXPECT_EQ(world->buttons[underBody].state, 1);
  EXPECT_EQ(world->buttons[underCube].state, 1);
  EXPECT_EQ(world->buttons[150].state, 0);

  PlacePlayer(*world, 6, 9);
  WeighPlates(*world);
  EXPECT_EQ(world->buttons[underBody].state, 0);
  EXPECT_EQ(world->buttons[atHead].state, 0);

  PlacePlayer(*world, 7, 9);
  WeighPlates(*world);
  EXPECT_EQ(world->buttons[toggle].state, 1);
  world->buttons[toggle].state = 0;
  WeighPlates(*world);
  EXPECT_EQ(world->buttons[toggle].state, 0);
}

TEST_F(MechanismsTest, UseTogglesTheButtonAtTheHeadBeforePickingUp) {
  auto world = NewWorld();
  int toggle = AddButton(*world, 5, 9, BUTTON_KIND_SWITCH);
  int plate = AddButton(*world, 8, 9, BUTTON_KIND_PLATE);
  Entity &cube = AddDispenser(*world, 6, 8, 0); // cube at (6, 9), beside the head
  MechanismsStep(*world);
  PlacePlayer(*world, 5, 9);
  UseKey(*world);
  EXPECT_EQ(world->buttons[toggle].state, 1);
  EXPECT_EQ(world->hand, HAND_EMPTY);
  EXPECT_EQ(cube.x, 6);
  world->buttons[toggle].state = 7;
  UseKey(*world);
  EXPECT_EQ(world->buttons[toggle].state, 0);
  // Any button index at the head toggles, a plate's too.
  PlacePlayer(*world, 8, 9);
  UseKey(*world);
  EXPECT_EQ(world->buttons[plate].state, 1);
  EXPECT_EQ(world->hand, HAND_EMPTY);
}

// The six cells are scanned column by column from the left, head row first;
// a cell marked as a cube where no cube is found is passed over.
TEST_F(MechanismsTest, PickUpTakesTheFirstCubeInScanOrder) {
  auto world = NewWorld();
  world->hand = HAND_GUN_BLUE;
  Entity &right = AddDispenser(*world, 30, 2, 0);
  Entity &lowerLeft = AddDispenser(*world, 32, 2, 0);
  right.x = 11, right.y = 10;
  lowerLeft.x = 9, lowerLeft.y = 11;
  lowerLeft.push[DIR_LEFT] = 2;
  lowerLeft.velocity[DIR_DOWN] = 3;
  MechanismsStep(*world);
  SetTile(*world, 9, 10, TILE_SOLID);
  SetObject(*world, 9, 10, OBJ_CUBE); // a mark with no cube
  PlacePlayer(*world, 10, 10);
  UseKey(*world);
  EXPECT_EQ(world->hand, HAND_CUBE);
  EXPECT_EQ(world->carriedCube, 2);
  EXPECT_EQ(lowerLeft.x, 0);
  EXPECT_EQ(lowerLeft.y, 0);
  EXPECT_EQ(lowerLeft.push[DIR_LEFT], 2);
  EXPECT_EQ(lowerLeft.velocity[DIR_DOWN], 3);
  ExpectCell(*world, 9, 11, TILE_EMPTY, OBJ_NONE);
  ExpectCell(*world, 9, 10, TILE_SOLID, OBJ_CUBE);
  EXPECT_EQ(right.x, 11);
}

TEST_F(MechanismsTest, PickUpTakesTheHeadRowFirstWithinAColumn) {
  auto world = NewWorld();
  Entity &lower = AddDispenser(*world, 30, 2, 0);
  Entity &upper = AddDispenser(*world, 32, 2, 0);
  lower.x = 11, lower.y = 11;
  upper.x = 11, upper.y = 10;
  MechanismsStep(*world);
  PlacePlayer(*world, 10, 10);
  UseKey(*world);
  EXPECT_EQ(world->carriedCube, 2);
  EXPECT_EQ(lower.x, 11);
}

TEST_F(MechanismsTest, UseWithNothingAroundDoesNothing) {
  auto world = NewWorld();
  AddDispenser(*world, 30, 2, 0);
  MechanismsStep(*world);
  PlacePlayer(*world, 10, 10);
  world->hand = HAND_GUN_YELLOW;
  UseKey(*world);
  EXPECT_EQ(world->hand, HAND_GUN_YELLOW);
  EXPECT_EQ(world->carriedCube, 0);
}

struct PutDownCase {
  const char *name;
  const char *keys;
  int keyCount;
  uint8_t gunEnabled;
  int offset; // the cube's column relative to the body cell
  uint8_t lastKey;
  uint8_t hand;
  int nextKey; // the first key left for the frames after the put-down
};

// Only "a" and "d" end the wait; the keys after them stay queued for the
// frames to come.
TEST_F(MechanismsTest, PutDownWaitsForALeftOrRightKey) {
  const PutDownCase cases[] = {
      {"d right", "d", 1, 1, 1, 'd', HAND_GUN_YELLOW, 'r'},
      {"a left", "a", 1, 0, -1, 'a', HAND_EMPTY, 'r'},
      {"capitals, digits, arrows and commands ignored", "AD58\0K\0Mwxesd", 13, 1, 1, 'd', HAND_GUN_YELLOW,
       'r'},
      {"the first of a and d ends it", "Xad", 3, 0, -1, 'a', HAND_EMPTY, 'd'},
  };
  for (const PutDownCase &c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessReset();
    auto world = NewWorld();
    Entity &cube = AddDispenser(*world, 30, 2, 0);
    cube.x = 0, cube.y = 0;
    world->hand = HAND_CUBE;
    world->carriedCube = 1;
    world->gunEnabled = c.gunEnabled;
    PlacePlayer(*world, 10, 10);
    HeadlessSetKeys(c.keys, c.keyCount);
    HeadlessSetKeys("r", 1);
    UseKey(*world);
    EXPECT_EQ(cube.x, 10 + c.offset);
    EXPECT_EQ(cube.y, 11);
    EXPECT_EQ(world->lastKey, c.lastKey);
    EXPECT_EQ(world->hand, c.hand);
    EXPECT_FALSE(world->walkLeft);
    EXPECT_FALSE(world->walkRight);
    ASSERT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKeyCode(), c.nextKey);
  }
}

// What stands in a cell beside the body in the put-down cases.
enum Beside { FREE, WALL, CUBE, DOOR_LEAF, EXIT, HAZARD, PORTAL, OTHER_CODE };

// The second dispenser's cube or a closed door's leaf, stamped by the
// mechanisms as in a running level; or a tile of the level.
void PutBeside(World &world, int x, int y, Beside what) {
  switch (what) {
  case FREE: break;
  case WALL: SetTile(world, x, y, TILE_SOLID); break;
  case CUBE: {
    Entity &cube = AddDispenser(world, 40, 2, 0);
    cube.x = x, cube.y = y;
    break;
  }
  case DOOR_LEAF: AddDoor(world, 0, x, y, 40, 40); break;
  case EXIT: SetTile(world, x, y, TILE_EXIT); break;
  case HAZARD: SetTile(world, x, y, TILE_HAZARD); break;
  case PORTAL: SetTile(world, x, y, TILE_PORTAL); break;
  case OTHER_CODE: SetTile(world, x, y, 7); break;
  }
}

struct SideCase {
  const char *name;
  Beside left;
  Beside right;
  char key;
  int offset; // the cube's column relative to the body cell; 0: still carried
  bool asked; // whether the key was read
};

// e while carrying asks for a side when either cell beside the body is
// empty, and sets the cube down only into an empty one; otherwise the cube
// stays carried at (0, 0) and is never stamped into the blocking cell.
TEST_F(MechanismsTest, PutDownGoesOnlyIntoAnEmptyCellBesideTheBody) {
  const SideCase cases[] = {
      {"both free, a", FREE, FREE, 'a', -1, true},
      {"both free, d", FREE, FREE, 'd', 1, true},
      {"wall left, d", WALL, FREE, 'd', 1, true},
      {"wall left, a", WALL, FREE, 'a', 0, true},
      {"wall right, a", FREE, WALL, 'a', -1, true},
      {"wall right, d", FREE, WALL, 'd', 0, true},
      {"cube left, a", CUBE, FREE, 'a', 0, true},
      {"cube right, a", FREE, CUBE, 'a', -1, true},
      {"door leaf left, a", DOOR_LEAF, FREE, 'a', 0, true},
      {"door leaf right, d", FREE, DOOR_LEAF, 'd', 0, true},
      {"door leaf right, a", FREE, DOOR_LEAF, 'a', -1, true},
      {"walls both sides", WALL, WALL, 'a', 0, false},
      {"cube and door leaf", CUBE, DOOR_LEAF, 'd', 0, false},
      {"exit and hazard", EXIT, HAZARD, 'a', 0, false},
      {"portal and another code", PORTAL, OTHER_CODE, 'd', 0, false},
  };
  for (const SideCase &c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessReset();
    auto world = NewWorld();
    Entity &cube = AddDispenser(*world, 30, 2, 0);
    cube.x = 0, cube.y = 0;
    world->hand = HAND_CUBE;
    world->carriedCube = 1;
    world->gunEnabled = 1;
    world->lastKey = 'e';
    PlacePlayer(*world, 10, 10);
    PutBeside(*world, 9, 11, c.left);
    PutBeside(*world, 11, 11, c.right);
    MechanismsStep(*world);
    const uint8_t tileLeft = TileAt(*world, 9, 11);
    const uint8_t tileRight = TileAt(*world, 11, 11);
    const int16_t objectLeft = ObjectAt(*world, 9, 11);
    const int16_t objectRight = ObjectAt(*world, 11, 11);
    HeadlessSetKeys(&c.key, 1);
    HeadlessSetKeys("r", 1);
    UseKey(*world);
    ASSERT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKeyCode(), c.asked ? 'r' : c.key);
    EXPECT_EQ(world->lastKey, c.asked ? c.key : 'e');
    if (c.offset != 0) {
      EXPECT_EQ(cube.x, 10 + c.offset);
      EXPECT_EQ(cube.y, 11);
      EXPECT_EQ(world->hand, HAND_GUN_YELLOW);
      continue;
    }
    EXPECT_EQ(cube.x, 0);
    EXPECT_EQ(cube.y, 0);
    EXPECT_EQ(world->hand, HAND_CUBE);
    EXPECT_EQ(world->carriedCube, 1);
    MechanismsStep(*world);
    ExpectCell(*world, 9, 11, tileLeft, objectLeft);
    ExpectCell(*world, 11, 11, tileRight, objectRight);
  }
}

// Full frames over small levels, installed as level 1 in a temporary folder.
class MechanismsFrameTest : public GameFolderTest {
protected:
  void Load(const char *fixture) {
    std::string source = std::string(FIXTURES_DIR) + "/" + fixture;
    WriteTextFile("LEVELS/1-1.MAP", ReadTextFile(source + ".map"));
    WriteTextFile("LEVELS/1-1.MST", ReadTextFile(source + ".mst"));
    game = NewGame();
    world = &game->world;
    world->levelNumber = 1;
    ASSERT_TRUE(LoadLevel(*world));
  }
  void Frames(int count) { ASSERT_EQ(RunFrames(*game, count).frames, count); }
  std::unique_ptr<Game> game;
  World *world = nullptr;
};

// The player's head is in a switch cell; a door and a dispenser hang on the
// switch. Each e toggles it; the frame after an off-to-on toggle opens the
// door and puts the fallen cube back under the dispenser, and holding the
// switch on issues nothing more.
TEST_F(MechanismsFrameTest, SwitchReissuesTheCubeOncePerToggleOn) {
  Load("mechanisms/switch");
  Frames(40);
  const Entity &cube = world->entities[2];
  ASSERT_EQ(RoundHalfEven(cube.y), 6);
  const double restY = cube.y;
  ExpectCell(*world, 6, 6, TILE_SOLID, OBJ_DOOR);
  for (int on : {1, 0, 1}) {
    SCOPED_TRACE(on);
    QueueKeys("e");
    Frames(1);
    EXPECT_EQ(world->buttons[1].state, on);
    Frames(1);
    if (on == 1) {
      EXPECT_LT(cube.y, 4);
      ExpectCell(*world, 9, 6, TILE_EMPTY, OBJ_NONE);
      ExpectCell(*world, 6, 6, TILE_EMPTY, OBJ_NONE);
      ExpectCell(*world, 6, 2, TILE_SOLID, OBJ_DOOR);
    } else {
      EXPECT_EQ(cube.y, restY);
      ExpectCell(*world, 6, 6, TILE_SOLID, OBJ_DOOR);
    }
    Frames(40);
    EXPECT_EQ(cube.y, restY);
    ExpectCell(*world, 9, 6, TILE_SOLID, OBJ_CUBE);
  }
}

// A cube that fell onto a plate holds its door open; picking it up releases
// the plate, and putting it back (the wait takes the queued keys at once,
// inside one frame) presses it again.
TEST_F(MechanismsFrameTest, CubeOnAPlateHoldsItsDoorOpen) {
  Load("mechanisms/plate");
  Frames(40);
  Entity &cube = world->entities[2];
  ASSERT_EQ(RoundHalfEven(cube.x), 5);
  ASSERT_EQ(RoundHalfEven(cube.y), 5);
  ExpectCell(*world, 5, 5, TILE_SOLID, OBJ_WEIGHTED_PLATE_BASE + 1);
  EXPECT_EQ(world->buttons[1].state, 1);
  ExpectCell(*world, 8, 2, TILE_SOLID, OBJ_DOOR);

  QueueKeys("e");
  Frames(1);
  EXPECT_EQ(world->hand, HAND_CUBE);
  ExpectCell(*world, 5, 5, TILE_EMPTY, OBJ_NONE);
  Frames(2);
  ExpectCell(*world, 5, 5, TILE_EMPTY, 1);
  EXPECT_EQ(world->buttons[1].state, 0);
  ExpectCell(*world, 8, 5, TILE_SOLID, OBJ_DOOR);
  EXPECT_EQ(cube.x, 0);
  EXPECT_EQ(cube.y, 0);

  const int32_t tick = world->tick;
  QueueKeys(std::string("eA5\0Kd", 6));
  Frames(1);
  EXPECT_EQ(world->tick, tick + 1);
  EXPECT_FALSE(HeadlessKeysLeft());
  EXPECT_EQ(world->lastKey, 'd');
  EXPECT_FALSE(world->walkRight);
  EXPECT_EQ(world->hand, HAND_EMPTY);
  EXPECT_EQ(cube.x, 5);
  EXPECT_EQ(cube.y, 5);
  Frames(2);
  ExpectCell(*world, 5, 5, TILE_SOLID, OBJ_WEIGHTED_PLATE_BASE + 1);
  ExpectCell(*world, 8, 2, TILE_SOLID, OBJ_DOOR);
  ExpectCell(*world, 8, 5, TILE_EMPTY, OBJ_NONE);
}

// A cube picked up while it still moves sideways and falls stays parked at
// (0, 0) until it is put down, so that it never turns up in the grid.
TEST_F(MechanismsFrameTest, CarriedCubeStaysParked) {
  Load("mechanisms/plate");
  Frames(40);
  Entity &cube = world->entities[2];
  QueueKeys("e");
  Frames(1);
  ASSERT_EQ(world->hand, HAND_CUBE);
  // The motion it had when it was taken, which the pick-up keeps.
  cube.velocity[DIR_RIGHT] = 8;
  cube.push[DIR_DOWN] = 10;
  int driftedAt = 0;
  for (int frame = 1; frame <= 10; ++frame) {
    Frames(1);
    if (driftedAt == 0 && (cube.x != 0 || cube.y != 0)) driftedAt = frame;
  }
  EXPECT_EQ(driftedAt, 0) << "the carried cube left (0, 0)";
  EXPECT_EQ(cube.velocity[DIR_RIGHT], 0); // its motion still runs down
}

} // namespace
