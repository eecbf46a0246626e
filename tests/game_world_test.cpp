// The world record's grid access and the real-to-whole conversions.
#include <cmath>
#include <cstdint>
#include <random>

#include "game_session.h"

namespace {

// Pins two low-level rules of the game. Tile and object access outside columns and rows 1 to 100
// reads as empty and changes nothing. Real positions become whole numbers with halves going to the
// even neighbour, checked against a table, then std::nearbyint, and last through MovementStep,
// which keeps cells in bytes.
TEST(GameWorld, GridsOutsideOneToHundredReadEmptyAndDropWrites) {
  auto world = NewWorld();
  const int64_t outside[][2] = {
      {0, 5},   {5, 0},         {101, 5},       {5, 101},
      {-1, -1}, {INT64_MAX, 3}, {3, INT64_MIN}, {4294967297LL, 1}}; // 2^32 + 1 must not wrap to column 1
  for (const auto &cell : outside) {
    SetTile(*world, cell[0], cell[1], TILE_SOLID);
    SetObject(*world, cell[0], cell[1], OBJ_CUBE);
    EXPECT_EQ(TileAt(*world, cell[0], cell[1]), TILE_EMPTY);
    EXPECT_EQ(ObjectAt(*world, cell[0], cell[1]), OBJ_NONE);
    EXPECT_FALSE(IsSolid(*world, cell[0], cell[1]));
  }
  // Compares the whole record byte for byte, because the reads above would still give empty if a
  // write had hit a neighbouring field.
  auto empty = NewWorld();
  EXPECT_EQ(std::memcmp(world.get(), empty.get(), sizeof(World)), 0) << "a write outside landed somewhere";

  // The two extreme corners are inside, which catches a range check that is off by one.
  SetTile(*world, 100, 100, TILE_SOLID);
  SetObject(*world, 1, 1, OBJ_DOOR);
  EXPECT_TRUE(IsSolid(*world, 100, 100));
  EXPECT_EQ(ObjectAt(*world, 1, 1), OBJ_DOOR);
}

TEST(GameWorld, ConversionsRoundHalvesToEvenAndStayDefinedFarOut) {
  struct Case {
    double value;
    int64_t rounded;
  };
  // 0.49999999999999994 is the largest double below 0.5, and adding 0.5 and flooring would wrongly
  // give 1. Huge values stop at 10^18 either way and NaN gives 0.
  const Case cases[] = {{2.5, 2},
                        {3.5, 4},
                        {-0.5, 0},
                        {-1.5, -2},
                        {0.49999999999999994, 0},
                        {28.4, 28},
                        {-28.6, -29},
                        {1e300, 1000000000000000000},
                        {-INFINITY, -1000000000000000000},
                        {NAN, 0},
                        // Around 2^52, where doubles stop having fractions.
                        {4503599627370495.5, 4503599627370496},
                        {4503599627370494.5, 4503599627370494},
                        {4503599627370497.0, 4503599627370497},
                        {-4503599627370495.5, -4503599627370496},
                        {-4503599627370497.0, -4503599627370497}};
  for (const Case &c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
  // Every quarter near 0 and random values of every size round as nearbyint.
  std::mt19937_64 random(52);
  for (int quarter = -4000; quarter <= 4000; ++quarter) {
    double value = quarter / 4.0;
    ASSERT_EQ(RoundHalfEven(value), static_cast<int64_t>(std::nearbyint(value))) << value;
  }
  // Exponents up to 59 keep values below 2^59, about 5.8e17, so the 10^18 limit never interferes.
  for (int i = 0; i < 100000; ++i) {
    double value = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(random), i % 60);
    ASSERT_EQ(RoundHalfEven(value), static_cast<int64_t>(std::nearbyint(value))) << value;
  }
  EXPECT_EQ(Trunc(-2.7), -2.0);
  EXPECT_EQ(Trunc(2.7), 2.0);
  EXPECT_DOUBLE_EQ(Frac(-2.75), -0.75);
  EXPECT_DOUBLE_EQ(Frac(10.25), 0.25);
  // A cell kept in a byte holds the low 8 bits of the rounded position.
  auto world = NewWorld();
  // 300 - 256 = 44, and -2 + 256 = 254.
  world->entities[PLAYER].x = 300.0;
  world->entities[PLAYER].y = -2.0;
  MovementStep(*world);
  EXPECT_EQ(world->entities[PLAYER].cellX, 44);
  EXPECT_EQ(world->entities[PLAYER].cellY, 254);
}

} // namespace
