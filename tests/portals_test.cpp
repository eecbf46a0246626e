// The portal gun, portal placement and footprints, and portal traversal, over
// worlds built by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game.h"
#include "game_session.h"

namespace {

void PlacePlayer(World &world, int x, int y) {
  Entity &player = world.entities[PLAYER];
  player.x = x;
  player.y = y;
  player.cellX = static_cast<uint8_t>(x);
  player.cellY = static_cast<uint8_t>(y);
}

void SetCell(World &world, int x, int y, uint8_t tile, int16_t id) {
  SetTile(world, x, y, tile);
  SetObject(world, x, y, id);
}

// Rows of a small map from cell (1, 1): '#' wall, 'G' grille, 'X'
// portal-proof wall, 'D' door leaf, 'C' cube, '@' the player's head (its body
// is the cell below), anything else free space.
void DrawMap(World &world, const char *const *rows) {
  for (int y = 1; rows[y - 1] != nullptr; ++y) {
    for (int x = 1; rows[y - 1][x - 1] != 0; ++x) {
      switch (rows[y - 1][x - 1]) {
      case '#': SetCell(world, x, y, TILE_SOLID, OBJ_NONE); break;
      case 'G': SetCell(world, x, y, TILE_SOLID, OBJ_GRILLE); break;
      case 'X': SetCell(world, x, y, TILE_SOLID, OBJ_PORTAL_PROOF); break;
      case 'D': SetCell(world, x, y, TILE_SOLID, OBJ_DOOR); break;
      case 'C': SetCell(world, x, y, TILE_SOLID, OBJ_CUBE); break;
      case '@': PlacePlayer(world, x, y); break;
      default: break;
      }
    }
  }
}

bool SameGrids(const World &a, const World &b) {
  return std::memcmp(a.TileMap, b.TileMap, sizeof a.TileMap) == 0 &&
         std::memcmp(a.ObjectMap, b.ObjectMap, sizeof a.ObjectMap) == 0 &&
         std::memcmp(a.portals, b.portals, sizeof a.portals) == 0;
}

void ExpectPortal(const Portal &portal, int x, int y, int facing) {
  EXPECT_EQ(portal.x, x);
  EXPECT_EQ(portal.y, y);
  EXPECT_EQ(portal.facing, facing);
}

struct ShotCase {
  const char *name;
  const char *map[8];
  int direction;
  Portal blue;     // placed before the shot, alone, so its tiles are untouched
  Portal expected; // the yellow record after the shot; all 0 when refused
};

// Yellow is shot; a refused shot changes nothing at all.
TEST(ShootPortalTest, PlacesOrRefusesByTheSurfaceHit) {
  const ShotCase cases[] = {
      {"up at a plain ceiling", {"#####", ".....", "..@..", ".....", "#####"}, DIR_UP, {}, {3, 1, DIR_UP}},
      {"left through a row of grilles",
       {"#########", "#.......#", "#.GGG.@.#", "#.......#", "#########"},
       DIR_LEFT,
       {},
       {1, 3, DIR_LEFT}},
      {"grilles in front of a portal-proof wall",
       {"#########", "#.......#", "X.GGG.@.#", "#.......#", "#########"},
       DIR_LEFT,
       {},
       {}},
      {"portal-proof beside and behind the hit cell",
       {"#X#X#", ".....", "..@..", ".....", "#####"},
       DIR_UP,
       {},
       {3, 1, DIR_UP}},
      {"right onto a closed door leaf",
       {"#######", "#.....#", "#.@.D.#", "#.....#", "#######"},
       DIR_RIGHT,
       {},
       {5, 3, DIR_RIGHT}},
      {"down onto a cube under the feet",
       {"#####", "..@..", ".....", "..C..", "#####"},
       DIR_DOWN,
       {},
       {3, 4, DIR_DOWN}},
      {"down from the head at the floor",
       {"#####", ".....", "..@..", ".....", "#####"},
       DIR_DOWN,
       {},
       {3, 5, DIR_DOWN}},
      {"up at a step down to the right moves left",
       {"#####", "...##", "..@..", ".....", "#####"},
       DIR_UP,
       {},
       {2, 1, DIR_UP}},
      {"up at a step with no ceiling left of the hit",
       {"#.###", "...##", "..@..", ".....", "#####"},
       DIR_UP,
       {},
       {}},
      {"left at ground in front of the cell below moves up",
       {"#####", "#....", "#.@..", "##...", "#####"},
       DIR_LEFT,
       {},
       {1, 2, DIR_LEFT}},
      {"left at ground in front with no wall above the hit",
       {"#####", ".....", "#.@..", "##...", "#####"},
       DIR_LEFT,
       {},
       {}},
      {"down at a floor with a step up right of the body moves left",
       {"#####", "..@..", "...#.", "#####"},
       DIR_DOWN,
       {},
       {2, 4, DIR_DOWN}},
      {"down at a step with no floor left of the hit",
       {"#####", "..@..", "...#.", "#.###"},
       DIR_DOWN,
       {},
       {}},
      {"right at ground in front of the cell below moves up",
       {"#####", "....#", "..@.#", "...##", "#####"},
       DIR_RIGHT,
       {},
       {5, 2, DIR_RIGHT}},
      {"right at ground in front with no wall above the hit",
       {"#####", ".....", "..@.#", "...##", "#####"},
       DIR_RIGHT,
       {},
       {}},
      {"up at the other portal's anchor",
       {"#####", ".....", "..@..", ".....", "#####"},
       DIR_UP,
       {3, 1, DIR_UP},
       {}},
      {"up at the other portal's second cell",
       {"#####", ".....", "..@..", ".....", "#####"},
       DIR_UP,
       {2, 1, DIR_UP},
       {3, 1, DIR_UP}},
      {"left one row above the other portal's anchor",
       {"#.....", "#.....", "#.@...", "#.....", "#.....", "######"},
       DIR_LEFT,
       {1, 4, DIR_LEFT},
       {}},
      {"left at the other portal's anchor",
       {"#.....", "#.....", "#.@...", "#.....", "#.....", "######"},
       DIR_LEFT,
       {1, 3, DIR_LEFT},
       {1, 3, DIR_LEFT}},
      {"right into open space leaving the grid",
       {"#####", ".....", "..@..", ".....", "#####"},
       DIR_RIGHT,
       {},
       {}},
  };
  for (const ShotCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto world = NewWorld();
    DrawMap(*world, c.map);
    world->hand = HAND_GUN_YELLOW;
    world->portals[PORTAL_BLUE] = c.blue;
    auto before = std::make_unique<World>(*world);
    ShootPortal(*world, c.direction);
    ExpectPortal(world->portals[PORTAL_YELLOW], c.expected.x, c.expected.y, c.expected.facing);
    ExpectPortal(world->portals[PORTAL_BLUE], c.blue.x, c.blue.y, c.blue.facing);
    if (c.expected.x == 0) {
      EXPECT_TRUE(SameGrids(*world, *before));
    }
    EXPECT_EQ(world->hand, HAND_GUN_YELLOW);
  }
}

// Cells outside the grid are empty: a shot from a player outside it passes
// them into the grid, and one along a row outside it meets nothing.
TEST(ShootPortalTest, ShotFromOutsideTheGrid) {
  auto world = NewWorld();
  for (int y = 1; y <= 6; ++y) SetCell(*world, 5, y, TILE_SOLID, OBJ_NONE);
  world->hand = HAND_GUN_YELLOW;
  PlacePlayer(*world, 0, 0);
  ShootPortal(*world, DIR_RIGHT);
  ExpectPortal(world->portals[PORTAL_YELLOW], 0, 0, 0);
  world->entities[PLAYER].x = -3;
  world->entities[PLAYER].y = 3;
  ShootPortal(*world, DIR_RIGHT);
  ExpectPortal(world->portals[PORTAL_YELLOW], 5, 3, DIR_RIGHT);
}

TEST(ShootPortalTest, GunKeysDoNothingWithoutTheGun) {
  const char *const map[] = {"#####", ".....", "..@..", ".....", "#####", nullptr};
  for (uint8_t hand : {HAND_EMPTY, HAND_CUBE}) {
    auto world = NewWorld();
    DrawMap(*world, map);
    world->hand = hand;
    auto before = std::make_unique<World>(*world);
    for (int direction = DIR_LEFT; direction <= DIR_DOWN; ++direction) ShootPortal(*world, direction);
    ToggleGunColour(*world);
    RemovePortal(*world);
    EXPECT_TRUE(SameGrids(*world, *before));
    EXPECT_EQ(world->hand, hand);
  }
  auto world = NewWorld();
  world->hand = HAND_GUN_YELLOW;
  ToggleGunColour(*world);
  EXPECT_EQ(world->hand, HAND_GUN_BLUE);
  ToggleGunColour(*world);
  EXPECT_EQ(world->hand, HAND_GUN_YELLOW);
}

// The second portal opens both mouths, an open-air second cell included;
// moving a portal while both stand leaves all of its old mouth solid and its
// footprint cleared, and opens the new mouth with the other one.
TEST(ShootPortalTest, ReshootingWhileBothStandLeavesTheOldMouthSolid) {
  const char *const map[] = {
      "##########", //
      "#........#", //
      "#...@.....", // the right wall ends above the head row: open air below
      "#........#", //
      "#........#", //
      "##########", //
      nullptr,
  };
  auto world = NewWorld();
  DrawMap(*world, map);
  // Make the right wall a one-cell ledge at head height.
  SetCell(*world, 10, 3, TILE_SOLID, OBJ_NONE);
  SetCell(*world, 10, 4, TILE_EMPTY, OBJ_NONE);
  world->hand = HAND_GUN_YELLOW;
  ShootPortal(*world, DIR_RIGHT);
  ExpectPortal(world->portals[PORTAL_YELLOW], 10, 3, DIR_RIGHT);
  EXPECT_EQ(TileAt(*world, 10, 3), TILE_SOLID); // a lone portal changes no tile
  EXPECT_EQ(TileAt(*world, 10, 4), TILE_EMPTY);

  ToggleGunColour(*world);
  ShootPortal(*world, DIR_UP);
  ExpectPortal(world->portals[PORTAL_BLUE], 5, 1, DIR_UP);
  for (auto [x, y] : {std::pair{10, 3}, {10, 4}, {5, 1}, {6, 1}})
    EXPECT_EQ(TileAt(*world, x, y), TILE_PORTAL);

  StampPortalFootprints(*world);
  EXPECT_EQ(ObjectAt(*world, 10, 4), OBJ_PORTAL_MOUTH);
  EXPECT_EQ(ObjectAt(*world, 9, 3), OBJ_PORTAL_GLOW);
  EXPECT_EQ(ObjectAt(*world, 9, 2), OBJ_PORTAL_RIM_B);

  ToggleGunColour(*world);
  ShootPortal(*world, DIR_LEFT);
  ExpectPortal(world->portals[PORTAL_YELLOW], 1, 3, DIR_LEFT);
  EXPECT_EQ(TileAt(*world, 10, 3), TILE_SOLID);
  EXPECT_EQ(TileAt(*world, 10, 4), TILE_SOLID);
  for (auto [x, y] : {std::pair{1, 3}, {1, 4}, {5, 1}, {6, 1}}) EXPECT_EQ(TileAt(*world, x, y), TILE_PORTAL);
  for (auto [x, y] : {std::pair{10, 3}, {10, 4}, {9, 3}, {9, 4}, {9, 2}, {9, 5}})
    EXPECT_EQ(ObjectAt(*world, x, y), OBJ_NONE) << x << "," << y;
}

// The cell in front of the second mouth cell is an open mouth of the portal
// being moved: the room test passes, then the removal closes it, and the
// anchor is moved back all the same.
TEST(ShootPortalTest, MovesBackWhenTheRemovalClosesTheCellInFront) {
  const char *const map[] = {
      "#########", //
      "#........", //
      "####.....", //
      "#####.@..", //
      "##.......", //
      "#########", //
      nullptr,
  };
  auto world = NewWorld();
  DrawMap(*world, map);
  // Yellow stands in the wall at column 5, rows 4 and 5; blue is elsewhere.
  world->portals[PORTAL_YELLOW] = Portal{5, 4, DIR_LEFT};
  world->portals[PORTAL_BLUE] = Portal{7, 6, DIR_DOWN};
  OpenPortalCells(*world);
  world->hand = HAND_GUN_YELLOW;
  ShootPortal(*world, DIR_LEFT);
  // The shot passes the open mouth at (5, 4) and hits (4, 4); F is (5, 5).
  ExpectPortal(world->portals[PORTAL_YELLOW], 4, 3, DIR_LEFT);
  EXPECT_EQ(TileAt(*world, 5, 4), TILE_SOLID);
  EXPECT_EQ(TileAt(*world, 5, 5), TILE_SOLID);
  EXPECT_EQ(TileAt(*world, 4, 3), TILE_PORTAL);
  EXPECT_EQ(TileAt(*world, 4, 4), TILE_PORTAL);
}

// Removal clears the mouth and glow ids whatever the cells hold, but a rim
// cell only where the tile is not solid: a grille there keeps its id. With
// both portals open, all four mouth cells turn solid, the other portal's
// footprint stays.
TEST(ShootPortalTest, RemovalSparesRimCellsOnSolidTiles) {
  auto world = NewWorld();
  // Yellow opens right: glow at (21, 20) and (21, 21), rims at (21, 19) and
  // (21, 22). A cube lies in one glow cell, a grille in the lower rim cell.
  world->portals[PORTAL_YELLOW] = Portal{20, 20, DIR_LEFT};
  world->portals[PORTAL_BLUE] = Portal{40, 20, DIR_RIGHT};
  SetCell(*world, 21, 20, TILE_SOLID, OBJ_CUBE);
  SetCell(*world, 21, 22, TILE_SOLID, OBJ_GRILLE);
  OpenPortalCells(*world);
  StampPortalFootprints(*world);
  world->hand = HAND_GUN_YELLOW;
  RemovePortal(*world);
  ExpectPortal(world->portals[PORTAL_YELLOW], 0, 0, 0);
  ExpectPortal(world->portals[PORTAL_BLUE], 40, 20, DIR_RIGHT);
  for (auto [x, y] : {std::pair{20, 20}, {20, 21}, {21, 20}, {21, 21}, {21, 19}})
    EXPECT_EQ(ObjectAt(*world, x, y), OBJ_NONE) << x << "," << y;
  EXPECT_EQ(ObjectAt(*world, 21, 22), OBJ_GRILLE);
  for (auto [x, y] : {std::pair{20, 20}, {20, 21}, {40, 20}, {40, 21}})
    EXPECT_EQ(TileAt(*world, x, y), TILE_SOLID);
  EXPECT_EQ(ObjectAt(*world, 40, 20), OBJ_PORTAL_MOUTH + 1);
  EXPECT_EQ(ObjectAt(*world, 39, 21), OBJ_PORTAL_GLOW + 1);
}

struct FootprintCell {
  int dx, dy;
  int16_t id;
};

struct FootprintCase {
  int facing;
  FootprintCell cells[6];
};

TEST(PortalFootprintTest, StampsMouthGlowAndRimsByFacing) {
  const FootprintCase cases[] = {
      {DIR_LEFT,
       {{0, 0, OBJ_PORTAL_MOUTH},
        {0, 1, OBJ_PORTAL_MOUTH},
        {1, 0, OBJ_PORTAL_GLOW},
        {1, 1, OBJ_PORTAL_GLOW},
        {1, -1, OBJ_PORTAL_RIM_A},
        {1, 2, OBJ_PORTAL_RIM_B}}},
      {DIR_UP,
       {{0, 0, OBJ_PORTAL_MOUTH},
        {1, 0, OBJ_PORTAL_MOUTH},
        {0, 1, OBJ_PORTAL_GLOW},
        {1, 1, OBJ_PORTAL_GLOW},
        {-1, 1, OBJ_PORTAL_RIM_A},
        {2, 1, OBJ_PORTAL_RIM_B}}},
      {DIR_RIGHT,
       {{0, 0, OBJ_PORTAL_MOUTH},
        {0, 1, OBJ_PORTAL_MOUTH},
        {-1, 0, OBJ_PORTAL_GLOW},
        {-1, 1, OBJ_PORTAL_GLOW},
        {-1, 2, OBJ_PORTAL_RIM_A},
        {-1, -1, OBJ_PORTAL_RIM_B}}},
      {DIR_DOWN,
       {{0, 0, OBJ_PORTAL_MOUTH},
        {1, 0, OBJ_PORTAL_MOUTH},
        {0, -1, OBJ_PORTAL_GLOW},
        {1, -1, OBJ_PORTAL_GLOW},
        {2, -1, OBJ_PORTAL_RIM_A},
        {-1, -1, OBJ_PORTAL_RIM_B}}},
  };
  for (const FootprintCase &c : cases) {
    SCOPED_TRACE(c.facing);
    for (int p = PORTAL_YELLOW; p <= PORTAL_BLUE; ++p) {
      auto world = NewWorld();
      world->portals[p] = Portal{20, 20, static_cast<uint8_t>(c.facing)};
      // Every cell starts marked; mouth and glow ids are written over
      // anything, a rim id only where the tile is not solid.
      for (const FootprintCell &cell : c.cells) {
        bool rim = cell.id == OBJ_PORTAL_RIM_A || cell.id == OBJ_PORTAL_RIM_B;
        SetCell(*world, 20 + cell.dx, 20 + cell.dy, rim ? TILE_EMPTY : TILE_SOLID, 7);
      }
      StampPortalFootprints(*world);
      for (const FootprintCell &cell : c.cells)
        EXPECT_EQ(ObjectAt(*world, 20 + cell.dx, 20 + cell.dy), cell.id + p - 1) << cell.dx << "," << cell.dy;
      for (const FootprintCell &cell : c.cells) SetTile(*world, 20 + cell.dx, 20 + cell.dy, TILE_SOLID);
      for (const FootprintCell &cell : c.cells) SetObject(*world, 20 + cell.dx, 20 + cell.dy, 7);
      StampPortalFootprints(*world);
      for (const FootprintCell &cell : c.cells) {
        bool rim = cell.id == OBJ_PORTAL_RIM_A || cell.id == OBJ_PORTAL_RIM_B;
        EXPECT_EQ(ObjectAt(*world, 20 + cell.dx, 20 + cell.dy), rim ? 7 : cell.id + p - 1);
      }
    }
  }
}

TEST(PortalFootprintTest, BluesIdsWinWhereFootprintsOverlap) {
  auto world = NewWorld();
  world->portals[PORTAL_YELLOW] = Portal{20, 20, DIR_LEFT}; // glow at (21, 20), (21, 21)
  world->portals[PORTAL_BLUE] = Portal{22, 21, DIR_RIGHT};  // glow at (21, 21), (21, 22)
  StampPortalFootprints(*world);
  EXPECT_EQ(ObjectAt(*world, 21, 20), OBJ_PORTAL_RIM_B + 1); // over yellow's glow
  EXPECT_EQ(ObjectAt(*world, 21, 21), OBJ_PORTAL_GLOW + 1);
  EXPECT_EQ(ObjectAt(*world, 21, 22), OBJ_PORTAL_GLOW + 1);
  EXPECT_EQ(ObjectAt(*world, 21, 19), OBJ_PORTAL_RIM_A);
  // A record with facing 0 stamps nothing.
  auto bare = NewWorld();
  bare->portals[PORTAL_YELLOW] = Portal{20, 20, 0};
  auto before = std::make_unique<World>(*bare);
  StampPortalFootprints(*bare);
  EXPECT_TRUE(SameGrids(*bare, *before));
}

struct TurnCase {
  int entry;
  int exitFacing;
  const char *sources; // for new L, U, R, D: the old component it takes
  bool kick;
  bool clearsWalk;
};

int DirectionOf(char letter) {
  switch (letter) {
  case 'L': return DIR_LEFT;
  case 'U': return DIR_UP;
  case 'R': return DIR_RIGHT;
  default: return DIR_DOWN;
  }
}

// All sixteen pairs of facings, passed by the player and by a cube.
TEST(TraversePortalTest, TurnsMotionByThePairOfFacings) {
  const char *KEEP = "LURD";
  const char *MIRROR = "RULD";
  const char *CLOCKWISE = "DLUR";
  const char *ANTICLOCKWISE = "URDL";
  const TurnCase cases[] = {
      {DIR_LEFT, DIR_LEFT, MIRROR, false, true},        {DIR_LEFT, DIR_UP, ANTICLOCKWISE, false, false},
      {DIR_LEFT, DIR_RIGHT, KEEP, false, false},        {DIR_LEFT, DIR_DOWN, CLOCKWISE, false, false},
      {DIR_UP, DIR_LEFT, CLOCKWISE, false, false},      {DIR_UP, DIR_UP, MIRROR, false, false},
      {DIR_UP, DIR_RIGHT, ANTICLOCKWISE, false, false}, {DIR_UP, DIR_DOWN, KEEP, false, false},
      {DIR_RIGHT, DIR_LEFT, KEEP, false, false},        {DIR_RIGHT, DIR_UP, CLOCKWISE, false, false},
      {DIR_RIGHT, DIR_RIGHT, MIRROR, false, true},      {DIR_RIGHT, DIR_DOWN, ANTICLOCKWISE, false, false},
      {DIR_DOWN, DIR_LEFT, ANTICLOCKWISE, true, false}, {DIR_DOWN, DIR_UP, KEEP, false, false},
      {DIR_DOWN, DIR_RIGHT, CLOCKWISE, true, false},    {DIR_DOWN, DIR_DOWN, MIRROR, true, false},
  };
  // The cell in front of the exit portal's anchor at (40, 20), by its facing.
  const int frontX[5] = {0, 41, 40, 39, 40};
  const int frontY[5] = {0, 20, 21, 20, 19};
  const double push[5] = {0, 1, 2, 3, 4};
  const double velocity[5] = {0, 0.5, 0.25, 0.125, 0.0625};
  for (const TurnCase &c : cases) {
    for (int body : {PLAYER, 2}) {
      SCOPED_TRACE(testing::Message() << "entry " << c.entry << " exit " << c.exitFacing << " body " << body);
      auto world = NewWorld();
      world->dispenserCount = 1;
      world->portals[PORTAL_YELLOW] = Portal{10, 10, static_cast<uint8_t>(c.entry)};
      world->portals[PORTAL_BLUE] = Portal{40, 20, static_cast<uint8_t>(c.exitFacing)};
      // Both flags set, so that a passage that clears only one shows.
      world->walkLeft = true;
      world->walkRight = true;
      Entity &entity = world->entities[body];
      for (int j = DIR_LEFT; j <= DIR_DOWN; ++j) {
        entity.push[j] = push[j];
        entity.velocity[j] = velocity[j];
      }
      entity.cellX = 10;
      entity.cellY = 10;
      TraversePortal(*world, body, PORTAL_YELLOW);
      for (int j = DIR_LEFT; j <= DIR_DOWN; ++j) {
        int source = DirectionOf(c.sources[j - 1]);
        double kick = c.kick && source == DIR_DOWN ? 8.0 : 0.0;
        EXPECT_EQ(entity.push[j], push[source] + kick) << "push " << j;
        EXPECT_EQ(entity.velocity[j], velocity[source]) << "velocity " << j;
      }
      EXPECT_EQ(entity.x, frontX[c.exitFacing]);
      EXPECT_EQ(entity.y, frontY[c.exitFacing]);
      EXPECT_EQ(entity.cellX, 10);
      EXPECT_EQ(entity.cellY, 10);
      EXPECT_EQ(world->walkLeft, !c.clearsWalk);
      EXPECT_EQ(world->walkRight, !c.clearsWalk);
    }
  }
}

TEST(TraversePortalTest, NothingHappensWithOnePortal) {
  for (int placed : {PORTAL_YELLOW, PORTAL_BLUE}) {
    auto world = NewWorld();
    world->portals[placed] = Portal{10, 10, DIR_DOWN};
    PlacePlayer(*world, 10, 10);
    world->entities[PLAYER].velocity[DIR_DOWN] = 2;
    auto before = std::make_unique<World>(*world);
    CheckPortalContact(*world);
    const Entity &player = world->entities[PLAYER];
    EXPECT_EQ(player.x, 10);
    EXPECT_EQ(player.y, 10);
    EXPECT_EQ(player.velocity[DIR_DOWN], 2);
    EXPECT_EQ(player.velocity[DIR_UP], 0);
    EXPECT_EQ(player.push[DIR_DOWN], 0);
    EXPECT_TRUE(SameGrids(*world, *before));
  }
}

struct ContactCase {
  const char *name;
  int body;
  int cellX, cellY;
  bool passes;
};

// Yellow stands in a wall at (10, 10)-(10, 11); only its anchor is touched,
// by the player's head, its body, or a body cell right of the anchor.
TEST(CheckPortalContactTest, TestsTheAnchorCellOnly) {
  const ContactCase cases[] = {
      {"player head at the anchor", PLAYER, 10, 10, true},
      {"player body at the anchor", PLAYER, 10, 9, true},
      {"player body right of the anchor", PLAYER, 11, 9, true},
      {"player head right of the anchor", PLAYER, 11, 10, false},
      {"player head at the second cell", PLAYER, 10, 11, false},
      {"player body left of the anchor", PLAYER, 9, 9, false},
      {"cube at the anchor", 3, 10, 10, true},
      {"cube at the second cell", 3, 10, 11, false},
      {"cube right of the anchor", 3, 11, 10, false},
  };
  for (const ContactCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto world = NewWorld();
    world->dispenserCount = 2;
    world->portals[PORTAL_YELLOW] = Portal{10, 10, DIR_RIGHT};
    world->portals[PORTAL_BLUE] = Portal{30, 15, DIR_LEFT};
    Entity &entity = world->entities[c.body];
    entity.x = c.cellX;
    entity.y = c.cellY;
    entity.cellX = static_cast<uint8_t>(c.cellX);
    entity.cellY = static_cast<uint8_t>(c.cellY);
    CheckPortalContact(*world);
    EXPECT_EQ(entity.x, c.passes ? 31 : c.cellX);
    EXPECT_EQ(entity.y, c.passes ? 15 : c.cellY);
  }
}

// Head cell on yellow's anchor, body cell on blue's: the player passes
// through yellow, then, by the same old cells, back through blue.
TEST(CheckPortalContactTest, PlayerOnBothAnchorsPassesTwice) {
  auto world = NewWorld();
  world->portals[PORTAL_YELLOW] = Portal{10, 10, DIR_DOWN};
  world->portals[PORTAL_BLUE] = Portal{10, 11, DIR_LEFT};
  PlacePlayer(*world, 10, 10);
  Entity &player = world->entities[PLAYER];
  player.push[DIR_DOWN] = 10;
  player.velocity[DIR_DOWN] = 3;
  player.velocity[DIR_LEFT] = 1;
  CheckPortalContact(*world);
  // Down into yellow, out of blue: kick and anticlockwise, put at (11, 11).
  // Left into blue, out of yellow: clockwise, put above yellow.
  EXPECT_EQ(player.x, 10);
  EXPECT_EQ(player.y, 9);
  EXPECT_EQ(player.push[DIR_DOWN], 18);
  EXPECT_EQ(player.push[DIR_RIGHT], 0);
  EXPECT_EQ(player.velocity[DIR_DOWN], 3);
  EXPECT_EQ(player.velocity[DIR_LEFT], 1);
  EXPECT_EQ(player.cellX, 10);
  EXPECT_EQ(player.cellY, 10);
}

// A cube that rests after its passage has not entered a new cell, so its
// cell still names the anchor and it passes again in the next frame.
TEST(CheckPortalContactTest, CubeNotMovedOnPassesAgainNextFrame) {
  auto world = NewWorld();
  world->dispenserCount = 1;
  world->dispensers[1] = GameDispenser{3, 2, 0, 0};
  world->portals[PORTAL_YELLOW] = Portal{10, 20, DIR_DOWN};
  world->portals[PORTAL_BLUE] = Portal{30, 20, DIR_DOWN};
  PlacePlayer(*world, 50, 10);
  Entity &cube = world->entities[2];
  cube.x = 10;
  cube.y = 20;
  cube.cellX = 10;
  cube.cellY = 20;
  CheckPortalContact(*world);
  EXPECT_EQ(cube.x, 30);
  EXPECT_EQ(cube.y, 19);
  EXPECT_EQ(cube.push[DIR_DOWN], 8);
  MechanismsStep(*world);
  EXPECT_EQ(cube.cellX, 10);
  CheckPortalContact(*world);
  EXPECT_EQ(cube.x, 30);
  EXPECT_EQ(cube.y, 19);
  EXPECT_EQ(cube.push[DIR_DOWN], 16);
}

// Full frames in a room installed as level 1 in a temporary folder: yellow
// into the left wall, blue into the floor under the player. The player falls
// into blue and leaves yellow moving right, its fall turned into a rightward
// motion with the kick added.
class PortalFrameTest : public GameFolderTest {};

TEST_F(PortalFrameTest, FallIntoTheFloorPortalLeavesTheWallPortalMovingRight) {
  std::string source = std::string(FIXTURES_DIR) + "/portals/fall";
  WriteTextFile("LEVELS/1-1.MAP", ReadTextFile(source + ".map"));
  WriteTextFile("LEVELS/1-1.MST", ReadTextFile(source + ".mst"));
  auto game = NewGame();
  World *world = &game->world;
  world->levelNumber = 1;
  ASSERT_TRUE(LoadLevel(*world));
  ASSERT_EQ(RunFrames(*game, 2).frames, 2);
  QueueKeys("452");
  ASSERT_EQ(RunFrames(*game, 3).frames, 3);
  ExpectPortal(world->portals[PORTAL_YELLOW], 1, 6, DIR_LEFT);
  ExpectPortal(world->portals[PORTAL_BLUE], 7, 8, DIR_DOWN);
  for (auto [x, y] : {std::pair{1, 6}, {1, 7}, {7, 8}, {8, 8}}) EXPECT_EQ(TileAt(*world, x, y), TILE_PORTAL);

  const Entity &player = world->entities[PLAYER];
  int frames = 0;
  while (player.x != 2 && frames < 20) frames += RunFrames(*game, 1).frames;
  ASSERT_EQ(player.x, 2) << "no passage within 20 frames";
  EXPECT_EQ(player.y, 6);
  EXPECT_EQ(player.cellX, 7);              // the cell from before the passage
  EXPECT_EQ(player.push[DIR_RIGHT], 18.0); // the gravity push of the fall plus the kick
  EXPECT_EQ(player.push[DIR_DOWN], 0);
  EXPECT_EQ(player.velocity[DIR_DOWN], 0);
  EXPECT_GT(player.velocity[DIR_RIGHT], 1.0);
  EXPECT_EQ(ObjectAt(*world, 1, 6), OBJ_PORTAL_MOUTH);
  EXPECT_EQ(ObjectAt(*world, 2, 7), OBJ_PORTAL_GLOW);
  EXPECT_EQ(ObjectAt(*world, 2, 5), OBJ_PORTAL_RIM_A);
  EXPECT_EQ(ObjectAt(*world, 8, 8), OBJ_PORTAL_MOUTH + 1);
  EXPECT_EQ(ObjectAt(*world, 8, 7), OBJ_PORTAL_GLOW + 1);
  EXPECT_EQ(ObjectAt(*world, 6, 7), OBJ_PORTAL_RIM_B + 1);
}

} // namespace
