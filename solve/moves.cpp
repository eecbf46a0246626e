// The player's moves as the game makes them, for the plan's walks: from
// every place where the player can stand at rest, each kind of move (a walk,
// a jump, a jump with the walk, a high jump of two presses, a walk stopped in
// the air, ...) is played with the game's own movement step on the level with
// one state of the doors laid in, and followed until the player stands
// again, dies, leaves the level or runs out of frames. The cells each move
// passes are kept with their frames. The way from a place to a target is
// then the fewest frames over moves from place to place up to a move that
// passes a target cell; through portals too where the level gives the gun.
// A cell that is no place (in the air) is as far as the best move through
// it has still to go. So a ledge higher than any jump, a pit wider than any
// jump and a fall into a hazard count as the game plays them.
#include <cmath>
#include <cstring>

#include "grid_cells.h"
#include "solve.h"

namespace {

constexpr uint8_t KEY_LEFT = 'a';
constexpr uint8_t KEY_RIGHT = 'd';
constexpr uint8_t KEY_STOP = 's';
constexpr uint8_t KEY_JUMP = 'w';
constexpr int MOVE_KEYS_MAX = 3;
// Stop the walk in the frame the player first leaves the ground: a step off
// a ledge that falls nearly straight down.
constexpr uint8_t AT_TAKE_OFF = 0;
// A move that means to leave the ground and has not in this many frames is given up.
constexpr int GROUND_FRAMES_MAX = 12;
// A walk ends where the player stands this near the middle of the next cell,
// so that a walk of many cells costs what it takes from rest to rest.
constexpr double CENTRE_REACH = 0.05;

struct MoveKey {
  uint8_t frame; // 1: the move's first frame; AT_TAKE_OFF: see above
  uint8_t key;
};
struct MoveKind {
  int keyCount;
  MoveKey keys[MOVE_KEYS_MAX];
  bool walk; // ends at the first other place the player stands on
};

// Every kind of move a player makes from rest, in both directions.
constexpr MoveKind MOVE_KINDS[] = {
    {1, {{1, KEY_LEFT}}, true},
    {1, {{1, KEY_RIGHT}}, true},
    {2, {{1, KEY_LEFT}, {AT_TAKE_OFF, KEY_STOP}}, false},
    {2, {{1, KEY_RIGHT}, {AT_TAKE_OFF, KEY_STOP}}, false},
    {1, {{1, KEY_JUMP}}, false},
    {2, {{1, KEY_JUMP}, {2, KEY_JUMP}}, false},
    {2, {{1, KEY_LEFT}, {2, KEY_JUMP}}, false},
    {2, {{1, KEY_RIGHT}, {2, KEY_JUMP}}, false},
    {3, {{1, KEY_LEFT}, {2, KEY_JUMP}, {3, KEY_JUMP}}, false},
    {3, {{1, KEY_RIGHT}, {2, KEY_JUMP}, {3, KEY_JUMP}}, false},
    {2, {{1, KEY_JUMP}, {6, KEY_LEFT}}, false},
    {2, {{1, KEY_JUMP}, {6, KEY_RIGHT}}, false},
    {3, {{1, KEY_JUMP}, {2, KEY_JUMP}, {8, KEY_LEFT}}, false},
    {3, {{1, KEY_JUMP}, {2, KEY_JUMP}, {8, KEY_RIGHT}}, false},
    {3, {{1, KEY_LEFT}, {2, KEY_JUMP}, {8, KEY_STOP}}, false},
    {3, {{1, KEY_RIGHT}, {2, KEY_JUMP}, {8, KEY_STOP}}, false},
    {3, {{1, KEY_LEFT}, {2, KEY_JUMP}, {16, KEY_STOP}}, false},
    {3, {{1, KEY_RIGHT}, {2, KEY_JUMP}, {16, KEY_STOP}}, false},
};
constexpr int KIND_COUNT = sizeof MOVE_KINDS / sizeof MOVE_KINDS[0];
static_assert(KIND_COUNT <= MOVE_KINDS_MAX, "room for every kind of move");

constexpr uint32_t PORTAL_COST = 60;     // two shots and the walk into a mouth
constexpr uint32_t ONE_PORTAL_COST = 30; // the way back through a pair already open
constexpr uint32_t FALL_ROW_FRAMES = 3;  // out of a mouth, a fall takes about this a row
constexpr uint32_t UNREACHED = UINT32_MAX;
constexpr int DX[4] = {-1, 1, 0, 0};
constexpr int DY[4] = {0, 0, -1, 1};

uint32_t PackTrail(int cell, int frame) {
  return static_cast<uint32_t>(cell) << 8 | static_cast<uint32_t>(frame);
}
int TrailCell(uint32_t entry) { return static_cast<int>(entry >> 8); }
int TrailFrame(uint32_t entry) { return static_cast<int>(entry & 0xFF); }

// The places: every head cell the player fits in with ground under its feet.
void FindPlaces(Moves &moves, const World &grid) {
  moves.placeCount = 0;
  std::memset(moves.cellPlace, 0, sizeof moves.cellPlace);
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      if (!Fits(grid, x, y) || !IsSolid(grid, x, y + 2)) continue;
      if (moves.placeCount >= MAX_PLACES) {
        moves.placeCount = 0; // too many to follow: the plan walks instead
        return;
      }
      moves.placeCell[++moves.placeCount] = CellIndex(x, y);
      moves.cellPlace[CellIndex(x, y)] = static_cast<uint16_t>(moves.placeCount);
    }
}

bool Landed(const World &world) {
  const Entity &player = world.entities[PLAYER];
  if (player.push[DIR_DOWN] != 0.0 || player.velocity[DIR_DOWN] != 0.0 || player.push[DIR_UP] != 0.0 ||
      player.velocity[DIR_UP] != 0.0)
    return false;
  return IsSolid(world, RoundHalfEven(player.x), RoundHalfEven(player.y) + 2);
}

// The key as the game takes it: the walk flags, or a jump.
void PressMoveKey(World &world, uint8_t key) {
  FrameInput input{};
  FrameResult result{};
  HandleKey(world, key, input, result);
}

void AddTrail(Moves &moves, MoveRecord &move, int cell, int frame) {
  if (moves.trailCount >= MAX_TRAIL) return;
  if (move.trailLength > 0 && TrailCell(moves.trail[moves.trailCount - 1]) == cell) return;
  moves.trail[moves.trailCount++] = PackTrail(cell, frame);
  ++move.trailLength;
}

// Plays one kind of move from a place at rest, as the game's frame does:
// the exit and hazard tests on the cell of the frame before, the movement,
// then the frame's key.
void PlayMove(Moves &moves, int from, const MoveKind &kind) {
  if (moves.moveCount >= MAX_MOVES) return;
  World &world = moves.probe;
  Entity &player = world.entities[PLAYER];
  int cell = moves.placeCell[from];
  player = Entity{};
  player.x = CellX(cell);
  player.y = CellY(cell);
  player.cellX = static_cast<uint8_t>(CellX(cell));
  player.cellY = static_cast<uint8_t>(CellY(cell));
  world.walkLeft = false;
  world.walkRight = false;
  MoveRecord &move = moves.move[moves.moveCount + 1];
  move = MoveRecord{static_cast<uint16_t>(from), 0, 0, 0, static_cast<uint32_t>(moves.trailCount)};
  bool airborne = false;
  double lastX = player.x;
  double lastY = player.y;
  for (int frame = 1; frame <= MOVE_FRAMES; ++frame) {
    uint8_t tile = TileAt(world, player.cellX, player.cellY);
    if (tile == TILE_HAZARD || (tile == TILE_EXIT && frame > 1)) break;
    MovementStep(world);
    int64_t x = RoundHalfEven(player.x);
    int64_t y = RoundHalfEven(player.y);
    if (!InGrid(x, y)) break;
    int here = CellIndex(static_cast<int>(x), static_cast<int>(y));
    if (TileAt(world, x, y) != TILE_HAZARD) AddTrail(moves, move, here, frame);
    bool landed = Landed(world);
    bool takeOff = !landed && !airborne;
    if (!landed) airborne = true;
    for (int k = 0; k < kind.keyCount; ++k) {
      const MoveKey &key = kind.keys[k];
      if (key.frame == AT_TAKE_OFF ? takeOff : key.frame == frame) PressMoveKey(world, key.key);
    }
    move.frames = static_cast<uint16_t>(frame);
    bool centred = std::fabs(player.x - static_cast<double>(x)) < CENTRE_REACH;
    bool elsewhere = landed && here != cell && moves.cellPlace[here] != 0;
    if (elsewhere && (airborne || (kind.walk && centred))) {
      move.to = moves.cellPlace[here];
      break;
    }
    bool stuck = landed && player.x == lastX && player.y == lastY && frame > 1;
    bool back = landed && airborne && here == cell;
    bool neverOff = !airborne && !kind.walk && frame >= GROUND_FRAMES_MAX;
    if (stuck || back || neverOff) break;
    lastX = player.x;
    lastY = player.y;
  }
  if (move.trailLength > 0) ++moves.moveCount;
}

// The moves into each place, and per cell the places whose moves pass it.
void IndexMoves(Moves &moves) {
  std::memset(moves.intoStart, 0, sizeof moves.intoStart);
  for (int m = 1; m <= moves.moveCount; ++m) ++moves.intoStart[moves.move[m].to + 1];
  for (int p = 1; p <= moves.placeCount + 1; ++p) moves.intoStart[p] += moves.intoStart[p - 1];
  for (int m = 1; m <= moves.moveCount; ++m) moves.into[moves.intoStart[moves.move[m].to]++] = m;
  for (int p = moves.placeCount + 1; p >= 1; --p) moves.intoStart[p] = moves.intoStart[p - 1];
  moves.intoStart[0] = 0;

  std::memset(moves.touchStart, 0, sizeof moves.touchStart);
  for (int i = 0; i < moves.trailCount; ++i) ++moves.touchStart[TrailCell(moves.trail[i]) + 1];
  for (int c = 1; c <= DISTANCE_CELLS; ++c) moves.touchStart[c] += moves.touchStart[c - 1];
  for (int m = 1; m <= moves.moveCount; ++m) {
    const MoveRecord &move = moves.move[m];
    for (uint32_t i = move.trailStart; i < move.trailStart + move.trailLength; ++i) {
      int cell = TrailCell(moves.trail[i]);
      moves.touch[moves.touchStart[cell]++] = PackTrail(move.from, TrailFrame(moves.trail[i]));
    }
  }
  for (int c = DISTANCE_CELLS; c >= 1; --c) moves.touchStart[c] = moves.touchStart[c - 1];
  moves.touchStart[0] = 0;
}

// The mouths: a cell the player fits in beside a wall that takes portals.
// Out of one, the player falls to the place under it; a shot from any
// place on the line back from the wall opens it.
void FindMouths(Moves &moves, const World &grid) {
  moves.mouthCount = 0;
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) {
      if (!Fits(grid, x, y)) continue;
      for (int d = 0; d < 4; ++d) {
        if (!TakesPortal(grid, x + DX[d], y + DY[d]) || moves.mouthCount >= MAX_PLACES) continue;
        Mouth &mouth = moves.mouth[++moves.mouthCount];
        mouth.front = CellIndex(x, y);
        mouth.side = static_cast<uint8_t>(d);
        mouth.fallPlace = 0;
        mouth.fallFrames = 0;
        for (int below = y; Open(grid, x, below) && Open(grid, x, below + 1); ++below) {
          if (moves.cellPlace[CellIndex(x, below)] != 0) {
            mouth.fallPlace = moves.cellPlace[CellIndex(x, below)];
            mouth.fallFrames = static_cast<uint16_t>((below - y) * FALL_ROW_FRAMES);
            break;
          }
        }
      }
    }
}

void StartValues(Moves &moves, uint32_t *value) {
  for (int p = 0; p <= moves.placeCount; ++p) value[p] = UNREACHED;
  std::memset(moves.queued, 0, sizeof moves.queued);
  moves.head = 0;
  moves.tail = 0;
}

void Offer(Moves &moves, uint32_t *value, int place, uint32_t frames) {
  if (place == 0 || frames >= value[place]) return;
  value[place] = frames;
  if (moves.queued[place]) return;
  moves.queued[place] = true;
  moves.queue[moves.tail] = place;
  moves.tail = (moves.tail + 1) % (MAX_PLACES + 1);
}

// Every place whose moves pass one of the marked cells, at the frames it takes.
void SeedMarked(Moves &moves, uint32_t *value, const bool *marked) {
  for (int cell = 0; cell < DISTANCE_CELLS; ++cell) {
    if (!marked[cell]) continue;
    Offer(moves, value, moves.cellPlace[cell], 0);
    for (int i = moves.touchStart[cell]; i < moves.touchStart[cell + 1]; ++i)
      Offer(moves, value, TrailCell(moves.touch[i]), static_cast<uint32_t>(TrailFrame(moves.touch[i])));
  }
}

// From the mouth's front, the player falls to its place: every place a shot
// opens it from is as near as that, the shots and the walk to an entry mouth.
void OfferMouthShooters(Moves &moves, uint32_t *value, const World &grid, const Mouth &mouth,
                        uint32_t exitValue) {
  int x = CellX(mouth.front);
  int y = CellY(mouth.front);
  int d = mouth.side;
  for (int cx = x, cy = y; InGrid(cx, cy) && !StopsShot(grid, cx, cy); cx -= DX[d], cy -= DY[d]) {
    int shooter = moves.cellPlace[CellIndex(cx, cy)];
    if (shooter != 0 && moves.toMouth[shooter] != UNREACHED)
      Offer(moves, value, shooter, exitValue + PORTAL_COST + moves.toMouth[shooter]);
  }
}

// A place beside a mouth, or under one in a roof: the player goes in there.
bool BesideMouth(const Relaxation &flood, int cell) {
  return flood.isFront[cell] || (CellY(cell) > 1 && flood.isFront[cell - 1]);
}

// The way back out of a room entered through a portal (see the flood's),
// for the places no other way leads from: the nearest place beside a mouth
// in a region reaches every such place whose moves pass the front of a
// mouth shot from that region into another one.
void OfferWaysBack(Moves &moves, uint32_t *value, const Relaxation &flood) {
  for (int r = 0; r <= MAX_REGIONS; ++r) moves.bestFront[r] = UNREACHED;
  for (int place = 1; place <= moves.placeCount; ++place) {
    int cell = moves.placeCell[place];
    int region = flood.floodRegion[cell];
    if (BesideMouth(flood, cell) && value[place] < moves.bestFront[region])
      moves.bestFront[region] = value[place];
  }
  for (int place = 1; place <= moves.placeCount; ++place) moves.stranded[place] = value[place] == UNREACHED;
  for (int region = 1; region <= flood.floodRegionCount; ++region) {
    uint32_t here = moves.bestFront[region];
    if (here == UNREACHED) continue;
    for (int p = flood.pairStart[region]; p < flood.pairStart[region + 1]; ++p) {
      int front = flood.mouthFront[flood.pairMouth[p]];
      if (flood.floodRegion[front] == region) continue;
      for (int i = moves.touchStart[front]; i < moves.touchStart[front + 1]; ++i) {
        int place = TrailCell(moves.touch[i]);
        if (moves.stranded[place])
          Offer(moves, value, place,
                here + ONE_PORTAL_COST + static_cast<uint32_t>(TrailFrame(moves.touch[i])));
      }
    }
  }
}

void Relax(Moves &moves, uint32_t *value, const World &grid, const Relaxation *flood) {
  bool withPortals = flood != nullptr;
  while (moves.head != moves.tail) {
    int place = moves.queue[moves.head];
    moves.head = (moves.head + 1) % (MAX_PLACES + 1);
    moves.queued[place] = false;
    uint32_t here = value[place];
    for (int i = moves.intoStart[place]; i < moves.intoStart[place + 1]; ++i) {
      const MoveRecord &move = moves.move[moves.into[i]];
      Offer(moves, value, move.from, here + move.frames);
    }
    if (!withPortals) continue;
    for (int m = 1; m <= moves.mouthCount; ++m)
      if (moves.mouth[m].fallPlace == place)
        OfferMouthShooters(moves, value, grid, moves.mouth[m], here + moves.mouth[m].fallFrames);
  }
}

} // namespace

bool BuildMoves(Moves &moves, const World &grid) {
  FindPlaces(moves, grid);
  moves.moveCount = 0;
  moves.trailCount = 0;
  if (moves.placeCount == 0) return false;
  std::memcpy(static_cast<void *>(&moves.probe), &grid, sizeof moves.probe);
  moves.probe.dispenserCount = 0; // the player alone moves: the grid stays as laid
  for (int p = 1; p <= moves.placeCount; ++p)
    for (const MoveKind &kind : MOVE_KINDS) PlayMove(moves, p, kind);
  IndexMoves(moves);
  FindMouths(moves, grid);
  if (grid.gunEnabled != 0) {
    std::memset(moves.marked, 0, sizeof moves.marked);
    for (int m = 1; m <= moves.mouthCount; ++m) moves.marked[moves.mouth[m].front] = true;
    StartValues(moves, moves.toMouth);
    SeedMarked(moves, moves.toMouth, moves.marked);
    Relax(moves, moves.toMouth, grid, nullptr);
  }
  return true;
}

void MovesMap(Moves &moves, const World &grid, const Relaxation &flood,
              uint16_t (&out)[GRID_SIZE + 1][GRID_SIZE + 1]) {
  StartValues(moves, moves.value);
  SeedMarked(moves, moves.value, moves.marked);
  const Relaxation *portals = grid.gunEnabled != 0 ? &flood : nullptr;
  Relax(moves, moves.value, grid, portals);
  if (portals != nullptr) {
    OfferWaysBack(moves, moves.value, flood);
    Relax(moves, moves.value, grid, portals);
  }
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) out[x][y] = FAR_DISTANCE;
  auto lower = [&](int cell, uint32_t frames) {
    uint16_t &slot = out[CellX(cell)][CellY(cell)];
    if (frames < slot) slot = static_cast<uint16_t>(frames);
  };
  for (int cell = 0; cell < DISTANCE_CELLS; ++cell)
    if (moves.marked[cell]) lower(cell, 0);
  for (int p = 1; p <= moves.placeCount; ++p)
    if (moves.value[p] < FAR_DISTANCE) lower(moves.placeCell[p], moves.value[p]);
  // A cell in the air: what the moves through it have still to go.
  for (int m = 1; m <= moves.moveCount; ++m) {
    const MoveRecord &move = moves.move[m];
    uint32_t onward = move.to != 0 ? moves.value[move.to] : UNREACHED;
    int touched = -1; // the first frame the move passes a marked cell
    for (uint32_t i = move.trailStart; i < move.trailStart + move.trailLength && touched < 0; ++i)
      if (moves.marked[TrailCell(moves.trail[i])]) touched = TrailFrame(moves.trail[i]);
    for (uint32_t i = move.trailStart; i < move.trailStart + move.trailLength; ++i) {
      int frame = TrailFrame(moves.trail[i]);
      uint32_t best = UNREACHED;
      if (touched >= frame) best = static_cast<uint32_t>(touched - frame);
      if (onward != UNREACHED && onward + move.frames - frame < best) best = onward + move.frames - frame;
      if (best < FAR_DISTANCE) lower(TrailCell(moves.trail[i]), best);
    }
  }
}

int HighestRowReached(Moves &moves, int x, int y) {
  std::memset(moves.queued, 0, sizeof moves.queued);
  // From the air, the place the player falls to.
  while (InGrid(x, y) && moves.cellPlace[CellIndex(x, y)] == 0 && Open(moves.probe, x, y + 2)) ++y;
  int start = InGrid(x, y) ? moves.cellPlace[CellIndex(x, y)] : 0;
  int highest = 0;
  if (start == 0) return highest;
  moves.queued[start] = true;
  // The places reached grow until no move adds one; the moves of the
  // places reached say how high the head goes.
  for (bool grew = true; grew;) {
    grew = false;
    for (int m = 1; m <= moves.moveCount; ++m) {
      const MoveRecord &move = moves.move[m];
      if (!moves.queued[move.from]) continue;
      if (move.to != 0 && !moves.queued[move.to]) {
        moves.queued[move.to] = true;
        grew = true;
      }
    }
  }
  for (int m = 1; m <= moves.moveCount; ++m) {
    const MoveRecord &move = moves.move[m];
    if (!moves.queued[move.from]) continue;
    for (uint32_t i = move.trailStart; i < move.trailStart + move.trailLength; ++i) {
      int row = CellY(TrailCell(moves.trail[i]));
      if (highest == 0 || row < highest) highest = row;
    }
  }
  return highest;
}
