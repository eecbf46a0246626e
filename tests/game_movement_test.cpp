// Movement physics over levels built by hand.
#include <cmath>

#include "game_session.h"

namespace {

// A walled room `width` x `height`: solid first and last rows and columns.
LevelData Room(int width, int height) {
  LevelData level{};
  level.gunEnabled = 1;
  level.levelWidth = static_cast<uint8_t>(width);
  level.levelHeight = static_cast<uint8_t>(height);
  for (int y = 1; y <= height; ++y)
    for (int x = 1; x <= width; ++x)
      level.tiles[y][x] = (y == 1 || y == height || x == 1 || x == width) ? 1 : 0;
  return level;
}

bool AtRest(const Entity &body) {
  for (int j = DIR_LEFT; j <= DIR_DOWN; ++j)
    if (body.velocity[j] != 0.0 || body.push[j] != 0.0) return false;
  return true;
}

// A player standing at rest with its head on row 28 of a room whose floor is row 30.
std::unique_ptr<World> StandingPlayer(int x = 4) {
  auto world = NewWorld();
  LevelData level = Room(9, 30);
  level.startX = x;
  level.startY = 28;
  UseLevel(*world, level);
  MovementStep(*world); // lands at once and sets the cell
  return world;
}

TEST(GameMovement, FallFromRestLandsOnWholeRowAfter66Frames) {
  auto world = NewWorld();
  LevelData level = Room(7, 30);
  level.startX = 4;
  level.startY = 10;
  UseLevel(*world, level);
  Entity &player = world->entities[PLAYER];

  MovementStep(*world);
  EXPECT_DOUBLE_EQ(player.velocity[DIR_DOWN], 1.0); // gravity's first frame: 0.2 cell
  EXPECT_DOUBLE_EQ(player.y, 10.2);
  MovementStep(*world);
  EXPECT_NEAR(player.velocity[DIR_DOWN], 1.013, 1e-12); // then 0.013 more each frame
  for (int frame = 3; frame <= 65; ++frame) MovementStep(*world);
  EXPECT_FALSE(AtRest(player));
  EXPECT_NE(player.y, 28.0);
  MovementStep(*world);
  EXPECT_TRUE(AtRest(player));
  EXPECT_EQ(player.y, 28.0);
  EXPECT_EQ(player.cellY, 28);
}

TEST(GameMovement, StandingJumpRisesAndComesBackToRestAfter20Frames) {
  auto world = StandingPlayer();
  Entity &player = world->entities[PLAYER];
  ASSERT_TRUE(AtRest(player));
  Jump(*world);
  EXPECT_DOUBLE_EQ(player.push[DIR_UP], 15.1);
  int highestCell = player.cellY;
  for (int frame = 1; frame <= 19; ++frame) {
    MovementStep(*world);
    if (frame == 9) {
      EXPECT_NEAR(player.y, 26.36, 0.01);
    }
    if (player.cellY < highestCell) highestCell = player.cellY;
  }
  EXPECT_FALSE(AtRest(player));
  MovementStep(*world);
  EXPECT_TRUE(AtRest(player));
  EXPECT_EQ(player.y, 28.0);
  EXPECT_EQ(highestCell, 26); // drawn two rows up
}

TEST(GameMovement, JumpIsRefusedUnlessLandedUnderFreeSpace) {
  struct Case {
    const char *name;
    int tileAboveHead; // at (4, 27)
    int tileUnderFeet; // at (4, 30)
    double pushDown;
    bool jumps;
  };
  const Case cases[] = {
      {"standing", TILE_EMPTY, TILE_SOLID, 0.0, true},
      {"falling", TILE_EMPTY, TILE_SOLID, 10.0, false},
      {"ceiling above the head", TILE_SOLID, TILE_SOLID, 0.0, false},
      {"portal mouth under the feet", TILE_EMPTY, TILE_PORTAL, 0.0, false},
  };
  for (const Case &c : cases) {
    auto world = StandingPlayer();
    SetTile(*world, 4, 27, static_cast<uint8_t>(c.tileAboveHead));
    SetTile(*world, 4, 30, static_cast<uint8_t>(c.tileUnderFeet));
    world->entities[PLAYER].push[DIR_DOWN] = c.pushDown;
    Jump(*world);
    EXPECT_EQ(world->entities[PLAYER].push[DIR_UP], c.jumps ? 15.1 : 0.0) << c.name;
  }
}

TEST(GameMovement, WalkingMovesATenthOfACellAndRestsOnAWholeColumn) {
  auto world = StandingPlayer(3);
  Entity &player = world->entities[PLAYER];
  world->walkRight = true;
  for (int frame = 1; frame <= 7; ++frame) {
    MovementStep(*world);
    EXPECT_DOUBLE_EQ(player.velocity[DIR_RIGHT], 0.5);
    EXPECT_NEAR(player.x, 3.0 + 0.1 * frame, 1e-9);
  }
  world->walkRight = false;
  MovementStep(*world);
  EXPECT_TRUE(AtRest(player));
  EXPECT_EQ(player.x, 4.0); // 3.7 rounded
  // Walking steers in the air as well.
  player.y = 10.0;
  world->walkLeft = true;
  MovementStep(*world);
  EXPECT_DOUBLE_EQ(player.velocity[DIR_LEFT], 0.5);
  EXPECT_DOUBLE_EQ(player.push[DIR_DOWN], 10.0);
}

TEST(GameMovement, ObstaclesBesideThePlayerOnlyStopTheWalkAtTheFeet) {
  struct Case {
    const char *name;
    bool solidAtHead; // the cell right of the head, (5, 28)
    bool solidAtFeet; // the cell right of the body, (5, 29)
    double startVelocity;
    double velocityAfter;
  };
  const Case cases[] = {
      {"free", false, false, 0.0, 0.5},
      {"one-cell obstacle at the feet", false, true, 0.5, 0.0},
      {"wall as high as the head, walking", true, true, 0.0, 0.0},
      {"wall as high as the head, fast", true, true, 3.0, 2.0},
  };
  for (const Case &c : cases) {
    auto world = StandingPlayer();
    SetTile(*world, 5, 28, c.solidAtHead ? TILE_SOLID : TILE_EMPTY);
    SetTile(*world, 5, 29, c.solidAtFeet ? TILE_SOLID : TILE_EMPTY);
    world->walkRight = true;
    world->entities[PLAYER].velocity[DIR_RIGHT] = c.startVelocity;
    MovementStep(*world);
    EXPECT_DOUBLE_EQ(world->entities[PLAYER].velocity[DIR_RIGHT], c.velocityAfter) << c.name;
  }
}

// The walk looks beside the cell set by the previous frame's movement (stale
// after a portal passage), at the rows this frame's fall reaches.
TEST(GameMovement, WalkingLooksBesideTheOldCellAtTheRowsTheFallReaches) {
  struct Case {
    const char *name;
    double y;
    int cellY;
    double velocityDown; // before the decay; gravity adds 1.0 after it
    int solidRow;        // in column 5, 0 for none
    double velocityAfter;
  };
  const Case cases[] = {
      {"standing, its cell still the old one", 28.0, 10, 0.0, 11, 0.0},
      {"standing, its cell still the old one, free", 28.0, 10, 0.0, 29, 0.5},
      {"standing, a wall beside its old head", 28.0, 10, 0.0, 10, 0.0},
      {"falling: the feet row is two rows down", 10.0, 10, 2.987, 12, 0.0},
      {"falling, nothing beside", 10.0, 10, 2.987, 0, 0.5},
  };
  for (const Case &c : cases) {
    auto world = StandingPlayer();
    Entity &player = world->entities[PLAYER];
    player.y = c.y;
    player.cellY = static_cast<uint8_t>(c.cellY);
    player.velocity[DIR_DOWN] = c.velocityDown;
    player.push[DIR_DOWN] = c.y == 28.0 ? 0.0 : 10.0;
    if (c.solidRow != 0) SetTile(*world, 5, c.solidRow, TILE_SOLID);
    world->walkRight = true;
    MovementStep(*world);
    EXPECT_DOUBLE_EQ(player.velocity[DIR_RIGHT], c.velocityAfter) << c.name;
  }
}

// Landing looks at the column a body is about to move to; a cube also looks
// as deep as its present fall takes it.
TEST(GameMovement, LandingLooksWhereTheBodyIsGoing) {
  struct Case {
    const char *name;
    int body;
    double velocityRight, velocityDown, pushDown; // before the decay
    int solidX, solidY, freeX, freeY;
    double pushDownAfter;
  };
  const Case cases[] = {
      {"player walking off an edge", PLAYER, 5.0, 0.0, 0.0, 0, 0, 5, 30, 10.0},
      {"player beside a hole, not moving", PLAYER, 0.0, 0.0, 0.0, 0, 0, 5, 30, 0.0},
      {"fast cube lands on a floor two rows down", 2, 0.0, 6.0, 10.0, 4, 22, 0, 0, 0.0},
      {"slow cube above the same floor falls on", 2, 0.0, 0.0, 10.0, 4, 22, 0, 0, 10.0},
  };
  for (const Case &c : cases) {
    auto world = StandingPlayer();
    world->dispenserCount = 1;
    world->entities[2] = Entity{};
    world->entities[2].x = 4.0;
    world->entities[2].y = 20.0;
    Entity &body = world->entities[c.body];
    body.velocity[DIR_RIGHT] = c.velocityRight;
    body.velocity[DIR_DOWN] = c.velocityDown;
    body.push[DIR_DOWN] = c.pushDown;
    if (c.solidX != 0) SetTile(*world, c.solidX, c.solidY, TILE_SOLID);
    if (c.freeX != 0) SetTile(*world, c.freeX, c.freeY, TILE_EMPTY);
    MovementStep(*world);
    EXPECT_EQ(body.push[DIR_DOWN], c.pushDownAfter) << c.name;
  }
}

TEST(GameMovement, CubeFallStopsOffTheWholeRow) {
  auto world = NewWorld();
  LevelData level = Room(9, 30);
  level.startX = 3;
  level.startY = 28;
  level.dispenserCount = 1;
  level.dispensers[1] = Dispenser{6, 9, 0}; // its cube starts on row 10
  UseLevel(*world, level);
  Entity &cube = world->entities[2];
  ASSERT_EQ(cube.y, 10.0);
  for (int frame = 1; frame <= 80; ++frame) MovementStep(*world);
  EXPECT_TRUE(AtRest(cube));
  EXPECT_NEAR(cube.y, 29.17, 0.01); // not rounded at rest
  EXPECT_EQ(RoundHalfEven(cube.y), 29);
}

TEST(GameMovement, RisingCubeIsCutToItsRowUnderACeilingButThePlayerIsNot) {
  auto world = NewWorld();
  LevelData level = Room(9, 12);
  level.startX = 6;
  level.startY = 3.6;
  level.dispenserCount = 1;
  level.dispensers[1] = Dispenser{3, 2, 0};
  UseLevel(*world, level);
  Entity &player = world->entities[PLAYER];
  Entity &cube = world->entities[2];
  cube.y = 3.6;
  cube.velocity[DIR_UP] = 10.0;
  player.velocity[DIR_UP] = 10.0;
  MovementStep(*world);
  // gapUp is 2 - 0.6; the upward move (9 - 10 / 10) / 5 would pass it.
  // Gravity is on as well, so both bodies rise by (9 - 1) / 5.
  EXPECT_DOUBLE_EQ(cube.gapUp, 1.4);
  EXPECT_DOUBLE_EQ(cube.y, 3.0 - 1.6);
  EXPECT_DOUBLE_EQ(player.y, 3.6 - 1.6);
  EXPECT_DOUBLE_EQ(cube.velocity[DIR_UP], 9.0);
}

TEST(GameMovement, CarriedCubeStaysParkedWhileItsMotionRunsDown) {
  auto world = StandingPlayer();
  world->dispenserCount = 1;
  Entity &cube = world->entities[2];
  cube = Entity{};
  cube.gapUp = 123.0;
  cube.gapDown = 456.0;
  cube.velocity[DIR_DOWN] = 2.0;
  cube.velocity[DIR_RIGHT] = 3.0;
  MovementStep(*world);
  EXPECT_EQ(cube.gapUp, 123.0);
  EXPECT_EQ(cube.gapDown, 456.0);
  EXPECT_EQ(cube.push[DIR_DOWN], 0.0); // no gravity
  EXPECT_EQ(cube.x, 0.0);
  EXPECT_EQ(cube.y, 0.0);
  EXPECT_DOUBLE_EQ(cube.velocity[DIR_DOWN], 2.0 - 0.987);
  EXPECT_DOUBLE_EQ(cube.velocity[DIR_RIGHT], 2.0);
}

// The gap searches as literally stated, with no shortcut; only for bodies
// near enough to the grid.
int64_t PlainSearch(const World &world, int64_t column, double base, int step, int64_t n) {
  for (;; ++n) {
    int64_t row = RoundHalfEven(base + static_cast<double>(step * n));
    if ((step > 0 ? row > GRID_SIZE : row < 1) || IsSolid(world, column, row)) return n;
  }
}

TEST(GameMovement, GapSearchesStopAtTheGridEdgeWhereverTheBodyIs) {
  auto world = NewWorld();
  LevelData level = Room(9, 30);
  level.tiles[1][5] = 0;  // a column open upwards ...
  level.tiles[30][5] = 0; // ... and downwards
  UseLevel(*world, level);
  // An open column: the searches end at row 100 below and row 1 above.
  Entity &player = world->entities[PLAYER];
  player.x = 5.0;
  player.y = 10.0;
  MovementStep(*world);
  EXPECT_EQ(player.gapDown, 89.0); // rows 12..100 looked at
  EXPECT_EQ(player.gapUp, 9.0);    // rows 8..0: the ninth is past row 1

  const double starts[] = {-250.3, -1000.5, -3.5, 0.5, 12.5, 99.5, 150.5, 777.25};
  for (double y : starts) {
    for (int column : {4, 5}) {
      player = Entity{};
      player.x = column;
      player.y = y;
      MovementStep(*world);
      // Gaps are worked out before anything moves.
      EXPECT_EQ(player.gapDown, Frac(y) + static_cast<double>(PlainSearch(*world, column, y + 2.0, 1, 0)))
          << "y " << y << " column " << column;
      EXPECT_EQ(player.gapUp, static_cast<double>(PlainSearch(*world, column, y - 1.0, -1, 1)) - Frac(y))
          << "y " << y << " column " << column;
    }
  }
}

TEST(GameMovement, WildPositionsAndMotionEndEveryStep) {
  const double wild[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 1e12, -1e12, 4e9, -4e9};
  for (double value : wild) {
    auto world = StandingPlayer();
    world->dispenserCount = 1;
    world->entities[2] = Entity{};
    world->entities[2].x = 3.0;
    world->entities[2].y = value;
    world->entities[PLAYER].x = value;
    world->entities[PLAYER].velocity[DIR_UP] = value;
    world->walkLeft = true;
    for (int frame = 0; frame < 3; ++frame) MovementStep(*world);
    Jump(*world);
    SUCCEED() << value;
  }
}

} // namespace
