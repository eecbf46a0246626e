// The frame as a step: the world's own part of a frame, then the key taken
// after the frame's pause and whatever that key's command reads, each read
// handed in by the program around the world in the order the frame takes it.
#include <cstring>

#include "core.h"

namespace {

// The world moves: the mechanisms and portal footprints, the exit and hazard
// tests (on the player's cell from the frame before), then the movement. A
// frame that follows a load in the middle of the frame before starts where
// that frame was.
void MoveWorld(World &world, const FrameInput &input, FrameResult &result) {
  if (world.pending.entrySkip == ENTRY_KEY) StampFrame(world);
  CheckLevelTiles(world, input, result);
  if (result.fatal || result.won || (result.exitReached && input.stopAtExit)) return;
  MoveFrame(world);
  world.pending.wait = WAIT_FRAME_KEY;
}

// At most one key per frame, taken after the pause.
void TakeFrameKey(World &world, const FrameInput &input, FrameResult &result) {
  if (!input.hasKey) return;
  world.lastKey = input.key;
  HandleKey(world, input.key, input, result);
}

} // namespace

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

FrameResult Step(World &world, const FrameInput &input) {
  FrameResult result{};
  const uint8_t wait = world.pending.wait;
  world.pending.wait = WAIT_NONE;
  switch (wait) {
  case WAIT_NONE: MoveWorld(world, input, result); break;
  case WAIT_FRAME_KEY: TakeFrameKey(world, input, result); break;
  case WAIT_SIDE_KEY:
    if (!TakePutDownSide(world, input.key))
      world.pending.wait = WAIT_SIDE_KEY;
    else if (world.hand == HAND_CUBE) // the side's cell was not empty
      result.putDownSideRefused = input.key;
    break;
  case WAIT_LEVEL_NAME: EndLevelPrompt(world, input, result); break;
  default: break;
  }
  result.wait = world.pending.wait;
  return result;
}

// The first level is loaded before anything else is read. A start on a level
// by name is the game as m would leave it: the name's level in force, the
// level number that [ would save as before.
FrameResult BeginGame(World &world, LevelSource &levels, uint8_t startLevel, const char *loadName,
                      EntryState *entry) {
  FrameResult result{};
  world.levels = &levels;
  world.levelNumber = startLevel != 0 ? startLevel : 1;
  world.tick = 0;
  if (loadName != nullptr && loadName[0] != 0) {
    world.customLevel = true;
    CopyText(world.customLevelName, sizeof world.customLevelName, loadName);
  }
  if (!TryLoadCurrentLevel(world, world.levels->status)) {
    result.fatal = true;
    return result;
  }
  result.loadCount = 1;
  result.loads[1] = world.customLevel ? LOAD_BY_NAME : LOAD_START;
  if (entry != nullptr) CaptureEntryState(world, ENTRY_KEY, *entry);
  return result;
}

void CaptureEntryState(const World &world, EntryKind kind, EntryState &entry) {
  entry.kind = kind;
  entry.tick = world.tick;
  entry.lastKey = world.lastKey;
  entry.carriedCube = world.carriedCube;
  entry.bodyCount = static_cast<uint8_t>(world.dispenserCount + 1);
  for (int e = 1; e <= entry.bodyCount; ++e) entry.bodies[e] = world.entities[e];
  entry.dispenserCount = world.dispenserCount;
  for (int k = 1; k <= world.dispenserCount; ++k)
    entry.lastButtonState[k] = world.dispensers[k].lastButtonState;
}

void ApplyEntryState(World &world, const EntryState &entry) {
  world.tick = entry.tick;
  world.lastKey = entry.lastKey;
  world.carriedCube = entry.carriedCube;
  for (int e = 1; e <= entry.bodyCount && e <= MAX_ENTITIES; ++e) world.entities[e] = entry.bodies[e];
  for (int k = 1; k <= entry.dispenserCount && k <= MAX_DISPENSERS; ++k)
    world.dispensers[k].lastButtonState = entry.lastButtonState[k];
  world.pending.entrySkip = entry.kind <= ENTRY_HAZARD ? entry.kind : uint8_t{ENTRY_KEY};
}
