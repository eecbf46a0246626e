// World record helpers: grid access that keeps every read
// and write inside the 100 x 100 grids, and the real-to-whole conversions.
#include "world.h"

#include <cmath>

namespace {

// Rounded values beyond this are held at it, so that a position driven far
// out by wild motion still gives a whole number that fits (and, kept in a
// byte, a cell far off the grid).
constexpr double ROUND_LIMIT = 1.0e18;

} // namespace

void SetTile(World &world, int64_t x, int64_t y, uint8_t code) {
  if (!InGrid(x, y) || world.TileMap[x][y] == code) return;
  world.TileMap[x][y] = code;
  ++world.columnWrites[x];
}

void SetObject(World &world, int64_t x, int64_t y, int16_t id) {
  if (!InGrid(x, y) || world.ObjectMap[x][y] == id) return;
  world.ObjectMap[x][y] = id;
  ++world.columnWrites[x];
}

// A value that is not a number rounds to 0.
int64_t RoundHalfEvenBeyond(double v) {
  if (std::isnan(v)) return 0;
  if (v >= ROUND_LIMIT) return static_cast<int64_t>(ROUND_LIMIT);
  if (v <= -ROUND_LIMIT) return -static_cast<int64_t>(ROUND_LIMIT);
  return static_cast<int64_t>(std::nearbyint(v));
}

double Trunc(double v) { return std::trunc(v); }

double Frac(double v) { return v - std::trunc(v); }
