// Start-up and the frame loop: one thread, one loop; a frame advances the
// world, draws it, pauses and then handles at most one key.
#include <cstring>

#include "console.h"
#include "datafile.h"
#include "game.h"

namespace {

const char *const OPTIONS_FILE_NAME = "OPTIONS.DAT";

// OPTIONS.DAT holds a quarter of the calibrated 15 ms pause (setup writes
// the delay divided by 4): when the format was made, the frame's own steps
// took about three quarters of a frame. They take almost nothing now, so a
// frame lasts four step times from the start of the one before: 4 gives
// 16 ms, 62.5 frames a second.
constexpr int FRAME_PERIOD_IN_STEP_TIMES = 4;

bool ReadOptionsFile(int32_t &value, FileStatus &status) {
  TextReader reader;
  if (!OpenReader(reader, OPTIONS_FILE_NAME, status)) return false;
  if (!ReadInteger(reader, value, status)) {
    FileStatus ignored;
    CloseReader(reader, ignored);
    return false;
  }
  return CloseReader(reader, status);
}

} // namespace

// The step time is the first number of OPTIONS.DAT; its low 16 bits are kept,
// so a number outside 0..65535 wraps. There is no default.
void ReadStepTime(World &world) {
  int32_t value = 0;
  FileStatus status;
  if (!ReadOptionsFile(value, status)) RunTimeError(status);
  world.StepTime = static_cast<uint16_t>(value);
}

// The first level is loaded before OPTIONS.DAT is read, so a missing level
// stops the program before the options file is opened. The screen is not
// cleared.
// A start on a level by name is the game as m would leave it: the name's
// level in force, the level number that [ would save as before.
void GameStartUp(World &world) {
  world.levelNumber = world.options.startLevel != 0 ? world.options.startLevel : 1;
  world.tick = 0;
  const bool byName = world.options.loadName[0] != 0;
  if (byName) {
    world.customLevel = true;
    std::memcpy(world.customLevelName, world.options.loadName, sizeof world.customLevelName);
  }
  LoadCurrentLevel(world);
  ReadStepTime(world);
  if (world.options.record) {
    RecordsOpen(world);
    RecordLevelLoad(world, byName ? LOAD_BY_NAME : LOAD_START);
  }
}

void StampFrame(World &world) {
  if (world.doorCount != 0 || world.dispenserCount != 0) MechanismsStep(world);
  StampPortalFootprints(world);
}

void MoveFrame(World &world) {
  WeighPlates(world);
  // A 32-bit counter: after its largest value it wraps round.
  world.tick = static_cast<int32_t>(static_cast<uint32_t>(world.tick) + 1u);
  MovementStep(world);
  CheckPortalContact(world);
}

void RunFrame(World &world) {
  ++world.framesStarted;
  StampFrame(world);
  // The exit and hazard tests use the player's cell from the previous frame.
  CheckLevelTiles(world);
  MoveFrame(world);
  ComposeFrame(world);
  OutputFrame(world);
  PaceFrame(FRAME_PERIOD_IN_STEP_TIMES * world.StepTime);
  // At most one key per frame, taken after the pause; the loop never waits
  // for the keyboard here.
  if (KeyWaiting()) {
    world.lastKey = static_cast<uint8_t>(ReadKeyCode());
    HandleKey(world, world.lastKey);
  }
  RecordFrameEnd(world);
}

void GameMain(const GameOptions &options) {
  static World world; // zero at start, alive for the whole run
  world.options = options;
  GameStartUp(world);
  for (;;) RunFrame(world);
}
