// The dynamic part of the world as a state of the search: captured from a
// worker's world, stored as words, hashed, and put back into a world. Only
// what changes is copied: the bodies, the small fields and the grid cells
// that differ from the level as loaded, found through the columns the game
// marks as written.
#include <cstring>

#include "solve.h"

namespace {

// Turns a worker's world into a flat run of 64-bit words and back, so that a state can be kept,
// hashed and compared as plain memory. The words are the bodies, then the small fields a byte
// each, then a count and the changed cells. CaptureState and RestoreState share dirtyColumn and
// columnWrites, which together cover the columns that may differ from solver.start, so
// PrepareWorker has to run before either. Packing and unpacking must visit the fields in the same
// order.
constexpr int BODY_WORDS = sizeof(BodyWords) / 8;
constexpr uint64_t HASH_SEED = 0x243F6A8885A308D3ull;
constexpr uint64_t HASH_MULTIPLIER = 0x9E3779B97F4A7C15ull;

// The multiply carries only upwards, so the shift by 29 brings high bits back down to where the
// next word can mix with them.
uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * HASH_MULTIPLIER;
  return hash ^ hash >> 29;
}

// x takes bits 0 to 7, y 8 to 15, the tile 16 to 23 and the object 32 to 47; x and y must fit a
// byte or they spill into their neighbour. The step through uint16_t keeps a negative object from
// filling the bits above: x 3, y 5, tile 2, object -1 gives 0x0000FFFF00020503.
uint64_t PackChange(int x, int y, uint8_t tile, int16_t object) {
  return static_cast<uint64_t>(x) | static_cast<uint64_t>(y) << 8 | static_cast<uint64_t>(tile) << 16 |
         static_cast<uint64_t>(static_cast<uint16_t>(object)) << 32;
}

void PackBody(const Entity &body, BodyWords &out) {
  out.x = body.x;
  out.y = body.y;
  for (int j = DIR_LEFT; j <= DIR_DOWN; ++j) {
    out.push[j - 1] = body.push[j];
    out.velocity[j - 1] = body.velocity[j];
  }
  // The column is the low byte and the row the next: 7 and 9 become 0x0907.
  out.cells = static_cast<uint64_t>(body.cellX) | static_cast<uint64_t>(body.cellY) << 8;
}

// The gaps are found again before each use, so they are no part of a state.
void UnpackBody(const BodyWords &in, Entity &body) {
  body.x = in.x;
  body.y = in.y;
  for (int j = DIR_LEFT; j <= DIR_DOWN; ++j) {
    body.push[j] = in.push[j - 1];
    body.velocity[j] = in.velocity[j - 1];
  }
  body.cellX = static_cast<uint8_t>(in.cells & 0xFF);
  body.cellY = static_cast<uint8_t>(in.cells >> 8 & 0xFF);
  body.gapUp = 0;
  body.gapDown = 0;
}

uint8_t *FlagBytes(const Solver &solver, uint64_t *scalars) {
  return reinterpret_cast<uint8_t *>(scalars + solver.bodies * BODY_WORDS);
}

} // namespace

void PackScalars(const Solver &solver, const World &world, uint64_t *scalars) {
  for (int e = 1; e <= solver.bodies; ++e) {
    BodyWords body;
    PackBody(world.entities[e], body);
    std::memcpy(scalars + (e - 1) * BODY_WORDS, &body, sizeof body);
  }
  // Zeroed before the flags go in, because they may not fill the last word. With 13 flags in two
  // words, 3 bytes stay unwritten, and leftovers there would make equal states hash and compare as
  // different.
  std::memset(scalars + solver.bodies * BODY_WORDS, 0, (solver.scalarWords - solver.bodies * BODY_WORDS) * 8);
  uint8_t *flags = FlagBytes(solver, scalars);
  int n = 0;
  for (int b = 1; b <= world.buttonCount; ++b) flags[n++] = world.buttons[b].state;
  for (int k = 1; k <= world.dispenserCount; ++k) flags[n++] = world.dispensers[k].lastButtonState;
  for (int p = PORTAL_YELLOW; p <= PORTAL_BLUE; ++p) {
    flags[n++] = world.portals[p].x;
    flags[n++] = world.portals[p].y;
    flags[n++] = world.portals[p].facing;
  }
  flags[n++] = world.hand;
  flags[n++] = world.carriedCube;
  flags[n++] = world.walkLeft ? 1 : 0;
  flags[n++] = world.walkRight ? 1 : 0;
}

namespace {

// The bytes carry no labels, so this follows PackScalars field by field. The button and dispenser
// counts come from the world, which must therefore be of the same level as the packed one, or
// every later byte lands in the wrong field.
void UnpackScalars(const Solver &solver, const uint64_t *scalars, World &world) {
  for (int e = 1; e <= solver.bodies; ++e) {
    BodyWords body;
    std::memcpy(&body, scalars + (e - 1) * BODY_WORDS, sizeof body);
    UnpackBody(body, world.entities[e]);
  }
  const auto *flags = reinterpret_cast<const uint8_t *>(scalars + solver.bodies * BODY_WORDS);
  int n = 0;
  for (int b = 1; b <= world.buttonCount; ++b) world.buttons[b].state = flags[n++];
  for (int k = 1; k <= world.dispenserCount; ++k) world.dispensers[k].lastButtonState = flags[n++];
  for (int p = PORTAL_YELLOW; p <= PORTAL_BLUE; ++p) {
    world.portals[p].x = flags[n++];
    world.portals[p].y = flags[n++];
    world.portals[p].facing = flags[n++];
  }
  world.hand = flags[n++];
  world.carriedCube = flags[n++];
  world.walkLeft = flags[n++] != 0;
  world.walkRight = flags[n++] != 0;
}

bool ColumnDiffers(const World &world, const World &base, int x) {
  return std::memcmp(world.TileMap[x], base.TileMap[x], sizeof world.TileMap[x]) != 0 ||
         std::memcmp(world.ObjectMap[x], base.ObjectMap[x], sizeof world.ObjectMap[x]) != 0;
}

// Four rows of a column at once: their tiles as one word, their objects as another.
constexpr int ROWS_A_BLOCK = 4;
// Blocks start at rows 1, 5, 9 and so on; with a remainder the last one would run past row
// GRID_SIZE.
static_assert(GRID_SIZE % ROWS_A_BLOCK == 0, "a column is whole blocks");

// Copied with memcpy since row 1 need not be aligned for a word of four tiles or four objects.
bool SameBlock(const World &world, const World &base, int x, int y) {
  uint32_t tiles = 0;
  uint32_t baseTiles = 0;
  uint64_t objects = 0;
  uint64_t baseObjects = 0;
  std::memcpy(&tiles, &world.TileMap[x][y], sizeof tiles);
  std::memcpy(&baseTiles, &base.TileMap[x][y], sizeof baseTiles);
  std::memcpy(&objects, &world.ObjectMap[x][y], sizeof objects);
  std::memcpy(&baseObjects, &base.ObjectMap[x][y], sizeof baseObjects);
  return tiles == baseTiles && objects == baseObjects;
}

void ResetColumn(World &world, const World &base, int x) {
  std::memcpy(world.TileMap[x], base.TileMap[x], sizeof world.TileMap[x]);
  std::memcpy(world.ObjectMap[x], base.ObjectMap[x], sizeof world.ObjectMap[x]);
}

} // namespace

// The world starts where the search does; every column is looked at in the
// first capture, since a script played before may have changed any.
void PrepareWorker(const Solver &solver, Worker &worker) {
  // Copied from solver.origin, while captures compare with solver.start, so the two may already
  // differ in their cells.
  std::memcpy(static_cast<void *>(&worker.world), &solver.origin, sizeof worker.world);
  for (int x = 1; x <= GRID_SIZE; ++x) worker.dirtyColumn[x] = true;
  std::memset(worker.world.columnWrites, 0, sizeof worker.world.columnWrites);
  worker.expanded = 0;
  worker.generated = 0;
  worker.duplicates = 0;
  worker.frames = 0;
  worker.lost = 0;
  worker.nodeNext = 0;
  worker.nodeEnd = 0;
  worker.stateNext = 0;
  worker.stateEnd = 0;
  worker.keptPending = 0;
}

// A column may differ from the loaded level where the last capture found it
// so or where the game has written since.
void CaptureState(const Solver &solver, Worker &worker, Snapshot &into) {
  World &world = worker.world;
  PackScalars(solver, world, into.scalars);
  int count = 0;
  for (int x = 1; x <= GRID_SIZE; ++x) {
    // A column neither dirty nor written is known to equal the loaded one, so skipping it loses no
    // change.
    if (!worker.dirtyColumn[x] && world.columnWrites[x] == 0) continue;
    bool differs = ColumnDiffers(world, solver.start, x);
    // A column put back to its loaded contents becomes clean here. Its write mark stays until
    // RestoreState, so the next capture compares it again.
    worker.dirtyColumn[x] = differs;
    if (!differs) continue;
    // Changes are listed by column, then row, so equal grids give equal lists; the hash depends on
    // that order.
    for (int block = 1; block <= GRID_SIZE; block += ROWS_A_BLOCK) {
      if (SameBlock(world, solver.start, x, block)) continue;
      for (int y = block; y < block + ROWS_A_BLOCK; ++y) {
        uint8_t tile = world.TileMap[x][y];
        int16_t object = world.ObjectMap[x][y];
        if (tile != solver.start.TileMap[x][y] || object != solver.start.ObjectMap[x][y])
          into.changes[count++] = PackChange(x, y, tile, object);
      }
    }
  }
  into.changeCount = count;
}

// The extra word is the count. With 20 scalar words and 3 changes a state takes 24: the count at
// index 20, the changes at 21 to 23. StoreWords needs that much room.
int StateWords(const Solver &solver, const Snapshot &state) {
  return solver.scalarWords + 1 + state.changeCount;
}

void StoreWords(const Solver &solver, const Snapshot &state, uint64_t *out) {
  std::memcpy(out, state.scalars, solver.scalarWords * 8);
  out[solver.scalarWords] = static_cast<uint64_t>(state.changeCount);
  std::memcpy(out + solver.scalarWords + 1, state.changes, state.changeCount * 8);
}

void RestoreState(const Solver &solver, Worker &worker, const uint64_t *words) {
  World &world = worker.world;
  for (int x = 1; x <= GRID_SIZE; ++x) {
    // Undoes the previous state's cells before the new ones are laid on top; the other columns
    // already hold the loaded level.
    if (worker.dirtyColumn[x] || world.columnWrites[x] != 0) ResetColumn(world, solver.start, x);
    worker.dirtyColumn[x] = false;
  }
  // Only after the loop above, which still reads the marks.
  std::memset(world.columnWrites, 0, sizeof world.columnWrites);
  auto count = static_cast<int>(words[solver.scalarWords]);
  const uint64_t *changes = words + solver.scalarWords + 1;
  for (int i = 0; i < count; ++i) {
    int x = static_cast<int>(changes[i] & 0xFF);
    int y = static_cast<int>(changes[i] >> 8 & 0xFF);
    world.TileMap[x][y] = static_cast<uint8_t>(changes[i] >> 16 & 0xFF);
    world.ObjectMap[x][y] = static_cast<int16_t>(static_cast<uint16_t>(changes[i] >> 32 & 0xFFFF));
    // These writes go straight into the maps without a write mark, so the column is flagged here
    // or the next capture would miss it.
    worker.dirtyColumn[x] = true;
  }
  UnpackScalars(solver, words, world);
}

// Equal states give equal hashes, but two different states may share one, so a match alone does
// not prove them the same.
uint64_t StateHash(const Solver &solver, const Snapshot &state) {
  uint64_t hash = HASH_SEED;
  for (int i = 0; i < solver.scalarWords; ++i) hash = Mix(hash, state.scalars[i]);
  hash = Mix(hash, static_cast<uint64_t>(state.changeCount));
  for (int i = 0; i < state.changeCount; ++i) hash = Mix(hash, state.changes[i]);
  hash ^= hash >> 32;
  return hash == 0 ? 1 : hash; // 0 marks a free slot of the seen-set
}

// Leaves the changed cells out: two states that differ only in the grid still pass.
bool SameScalars(const Solver &solver, const Snapshot &a, const Snapshot &b) {
  return std::memcmp(a.scalars, b.scalars, solver.scalarWords * 8) == 0;
}
