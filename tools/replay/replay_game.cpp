// The game under replay: start-up, then frames, each after telling the
// headless console which frame's key poll comes next.
#include <charconv>
#include <cstdio>

#include "game.h"
#include "headless.h"
#include "replay.h"

namespace {

// Drives the game one frame at a time under the headless console and reports its state as JSON
// text on standard output. ReplayGame fills this shared record and PrintGameWorld reads it
// afterwards, so the grids can still be printed once the run has ended, even by an exception.
// Trace lines carry hashes of the grids and the picture, so two runs can be compared without
// printing every cell.
Game replayGame; // the game's one record for this run

constexpr uint64_t FNV_OFFSET_BASIS = 14695981039346656037ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

// FNV-1a: the byte is xored in before the multiplication, which wraps modulo 2^64. Swapping the
// two steps gives different hashes.
uint64_t HashByte(uint64_t hash, uint8_t byte) { return (hash ^ byte) * FNV_PRIME; }

// TileMap[x][y] then ObjectMap[x][y] as 16-bit little-endian, x outer.
uint64_t GridHash(const World &world) {
  uint64_t hash = FNV_OFFSET_BASIS;
  // Covers the whole grid, not just the level's width and height, so a change outside the level's
  // bounds also changes the hash.
  for (int x = 1; x <= GRID_SIZE; ++x) {
    for (int y = 1; y <= GRID_SIZE; ++y) {
      // Splitting the id by shifts fixes the byte order on every host: 300 (0x012C) goes in as
      // 0x2C, then 0x01.
      auto id = static_cast<uint16_t>(world.ObjectMap[x][y]);
      hash = HashByte(hash, world.TileMap[x][y]);
      hash = HashByte(hash, static_cast<uint8_t>(id & 0xFF));
      hash = HashByte(hash, static_cast<uint8_t>(id >> 8));
    }
  }
  return hash;
}

uint64_t FrameHash(const Picture &picture) {
  uint64_t hash = FNV_OFFSET_BASIS;
  for (int layer = LAYER_BACK; layer <= LAYER_CHAR; ++layer)
    for (int row = 1; row <= SCREEN_ROWS; ++row)
      for (int column = 1; column <= SCREEN_COLS; ++column)
        hash = HashByte(hash, picture.currentFrame.cells[layer][row][column]);
  return hash;
}

// The shortest text that reads back as the same double.
void PrintDouble(double value) {
  // The shortest form of a double needs at most 24 characters, so 64 always suffice. to_chars adds
  // no terminating zero, hence the write by length.
  char text[64];
  std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  std::fwrite(text, 1, static_cast<size_t>(result.ptr - text), stdout);
}

void PrintEntity(const Entity &body) {
  std::printf("[");
  PrintDouble(body.x);
  std::printf(",");
  PrintDouble(body.y);
  std::printf(",%d,%d,", body.cellX, body.cellY);
  PrintDouble(body.gapUp);
  std::printf(",");
  PrintDouble(body.gapDown);
  for (int j = DIR_LEFT; j <= DIR_DOWN; ++j) {
    std::printf(",");
    PrintDouble(body.push[j]);
  }
  for (int j = DIR_LEFT; j <= DIR_DOWN; ++j) {
    std::printf(",");
    PrintDouble(body.velocity[j]);
  }
  std::printf("]");
}

void PrintTrace(const Game &game, int64_t frame) {
  const World &world = game.world;
  std::printf(
      "{\"f\":%lld,\"tick\":%d,\"level\":%d,\"custom\":%d,\"hand\":%d,\"carried\":%d,\"walk\":[%d,%d],"
      "\"lastKey\":%d,\"ents\":[",
      static_cast<long long>(frame), world.tick, world.levelNumber, world.customLevel ? 1 : 0, world.hand,
      world.carriedCube, world.walkLeft ? 1 : 0, world.walkRight ? 1 : 0, world.lastKey);
  // Runs one past the dispenser count: two dispensers give three entities, none still gives one.
  for (int e = 1; e <= world.dispenserCount + 1; ++e) {
    if (e > 1) std::printf(",");
    PrintEntity(world.entities[e]);
  }
  std::printf("],\"portals\":[");
  for (int p = PORTAL_YELLOW; p <= PORTAL_BLUE; ++p) {
    const Portal &portal = world.portals[p];
    std::printf("%s[%d,%d,%d]", p > PORTAL_YELLOW ? "," : "", portal.x, portal.y, portal.facing);
  }
  std::printf("],\"buttons\":[");
  for (int b = 1; b <= world.buttonCount; ++b) {
    const GameButton &button = world.buttons[b];
    std::printf("%s[%d,%d,%d,%d]", b > 1 ? "," : "", button.state, button.x, button.y, button.kind);
  }
  std::printf("],\"doors\":%d,\"disp\":[", world.doorCount);
  for (int k = 1; k <= world.dispenserCount; ++k)
    std::printf("%s%d", k > 1 ? "," : "", world.dispensers[k].lastButtonState);
  // The hashes are quoted hex because many JSON readers hold numbers as doubles, which are exact
  // only up to 2^53.
  std::printf("],\"grid\":\"%016llx\",\"frame\":\"%016llx\"}\n",
              static_cast<unsigned long long>(GridHash(world)),
              static_cast<unsigned long long>(FrameHash(game.picture)));
}

// Without --frames the run ends after the first frame at or past the script's
// last line after which no key is queued or left.
bool ScriptDone(int64_t frame) { return frame >= HeadlessLastScriptFrame() && !HeadlessKeysLeft(); }

} // namespace

ReplayEnd ReplayGame(const ReplayOptions &options, const GameOptions &gameOptions) {
  Game &game = replayGame;
  game.options = gameOptions;
  // Counts finished frames only: if the script's keys run out during frame 5, the end reports 4,
  // and an end during start-up reports 0.
  int64_t complete = 0;
  try {
    GameStartUp(game);
    for (int64_t frame = 1; options.frames < 0 || frame <= options.frames; ++frame) {
      // Must come before RunFrame, whose key poll depends on the frame set here.
      HeadlessSetFrame(frame);
      RunFrame(game);
      complete = frame;
      if (options.trace) PrintTrace(game, frame);
      // Checked after the trace, so the last frame is printed too. A given frame count ignores the
      // script's end; a count of 0 does the start-up alone.
      if (options.frames < 0 && ScriptDone(frame)) break;
    }
  } catch (const ProgramEnded &ended) {
    return ReplayEnd{"exit", ended.exitCode, complete};
  } catch (const InputEnded &) {
    return ReplayEnd{"input", 0, complete};
  }
  return ReplayEnd{"frames", 0, complete};
}

void PrintGameWorld() {
  const World &world = replayGame.world;
  std::printf("{\"width\":%d,\"height\":%d,\"tiles\":[", world.levelWidth, world.levelHeight);
  // Rows are the outer loop here, while GridHash goes column by column, so the hash cannot be
  // recomputed by reading this output in order.
  for (int y = 1; y <= world.levelHeight; ++y) {
    std::printf(y > 1 ? ",[" : "[");
    for (int x = 1; x <= world.levelWidth; ++x) std::printf(x > 1 ? ",%d" : "%d", TileAt(world, x, y));
    std::printf("]");
  }
  std::printf("],\"objects\":[");
  for (int y = 1; y <= world.levelHeight; ++y) {
    std::printf(y > 1 ? ",[" : "[");
    for (int x = 1; x <= world.levelWidth; ++x) std::printf(x > 1 ? ",%d" : "%d", ObjectAt(world, x, y));
    std::printf("]");
  }
  std::printf("]}\n");
}
