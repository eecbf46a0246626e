// The game's own frame, stepped by the search: the mechanisms and portal
// footprints, the exit and hazard tests, the plates and the movement, and the
// keys through the game's own key handler. The picture, the pause and the
// keyboard are left out; a hazard loads the level again from what was read
// at start, as the game does after reading the same files.
#include <cstring>

#include "solve.h"

namespace {

constexpr uint8_t KEY_NONE = 0;
constexpr uint8_t KEY_USE = 'e';
constexpr uint8_t KEY_JUMP = 'w';
// Every key that moves the player or the gun; restart, save, load, load by
// name and quit only start the level again or leave it.
constexpr uint8_t PLAIN_KEYS[] = {'a', 'd', 's', 'w', '8', '4', '6', '2', '5'};
constexpr uint8_t FIRST_GUN_KEY = 4; // the index in PLAIN_KEYS of the first of the gun's keys

} // namespace

FrameOutcome StepFrame(World &world) {
  StampFrame(world);
  uint8_t tile = PlayerTile(world);
  if (tile == TILE_EXIT) return FRAME_EXIT;
  if (tile == TILE_HAZARD) TakeOverLoadedLevel(world);
  MoveFrame(world);
  return tile == TILE_HAZARD ? FRAME_HAZARD : FRAME_ON;
}

// Putting a cube down takes its side at once; when the game refuses the
// put-down (neither side empty) the press did nothing. False when the action
// cannot be pressed now.
bool PressAction(World &world, const Action &action) {
  if (action.key == KEY_NONE) return true;
  if (action.key != KEY_USE) {
    world.lastKey = action.key;
    HandleKey(world, action.key);
    return true;
  }
  bool carrying = world.hand == HAND_CUBE;
  if ((action.side != 0) != carrying) return false;
  world.lastKey = action.key;
  if (!carrying) {
    HandleKey(world, action.key);
    return true;
  }
  return PutDownCubeOnSide(world, action.side);
}

void BuildActions(Solver &solver) {
  int n = 0;
  solver.actions[n++] = Action{KEY_NONE, 0, 0, 0};
  for (int k = 0; k < static_cast<int>(sizeof PLAIN_KEYS); ++k)
    solver.actions[n++] = Action{PLAIN_KEYS[k], 0, 0, k >= FIRST_GUN_KEY ? GUN_TOLL_FRAMES : uint8_t{0}};
  solver.actions[n++] = Action{KEY_JUMP, 0, JUMP_REPEAT_FRAMES, 0};
  solver.actions[n++] = Action{KEY_USE, 0, 0, 0};
  solver.actions[n++] = Action{KEY_USE, 'a', 0, 0};
  solver.actions[n++] = Action{KEY_USE, 'd', 0, 0};
  solver.actions[n++] = Action{KEY_RESTART, 0, 0, RESTART_TOLL_FRAMES};
  solver.actionCount = n;
}
