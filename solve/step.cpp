// The game's own frame, stepped by the search through the simulation's step:
// the world moves, then the key, with the put-down's side handed in at
// once. The picture, the pause and the keyboard are the game's, not the
// search's. The worlds load from the solver's level source, which is
// offline: a hazard or a restart takes the level as read at start, and
// nothing is read or written while the search runs, on any thread.
#include "solve.h"

namespace {

constexpr uint8_t KEY_NONE = 0;
constexpr uint8_t KEY_USE = 'e';
constexpr uint8_t KEY_JUMP = 'w';
// The keys the search tries: every key that moves the player or the gun.
// Restart, save, load, load by name and quit only start the level again or
// leave it, so a search never gains by them.
constexpr uint8_t MOVING_KEYS[] = {'a', 'd', 's', 'w', '8', '4', '6', '2', '5'};
constexpr uint8_t FIRST_GUN_KEY = 4; // the index in MOVING_KEYS of the first of the gun's keys

} // namespace

// A frame whose key was not pressed took none.
FrameOutcome StepFrame(World &world) {
  world.pending.wait = WAIT_NONE;
  FrameInput input{};
  input.stopAtExit = true;
  FrameResult result = Step(world, input);
  if (result.exitReached) return FRAME_EXIT;
  return result.loadCount > 0 ? FRAME_HAZARD : FRAME_ON;
}

// The key of the frame StepFrame stepped, and what it reads: the put-down's
// side, or a typed name (the level's own, offline the level kept). When the
// game refuses the put-down (neither side empty) the press did nothing.
// False when the action cannot be pressed now.
bool PressAction(World &world, const Action &action) {
  if (action.key == KEY_NONE) return true;
  if (action.key == KEY_USE && (action.side != 0) != (world.hand == HAND_CUBE)) return false;
  world.pending.wait = WAIT_FRAME_KEY;
  FrameResult result = Step(world, KeyInput(action.key));
  if (result.wait == WAIT_SIDE_KEY) result = Step(world, KeyInput(action.side));
  if (result.wait == WAIT_LEVEL_NAME) {
    FrameInput input{};
    input.typedName = world.customLevelName;
    result = Step(world, input);
  }
  return !result.putDownRefused;
}

void BuildActions(Solver &solver) {
  int n = 0;
  solver.actions[n++] = Action{KEY_NONE, 0, 0, 0};
  for (int k = 0; k < static_cast<int>(sizeof MOVING_KEYS); ++k)
    solver.actions[n++] = Action{MOVING_KEYS[k], 0, 0, k >= FIRST_GUN_KEY ? GUN_TOLL_FRAMES : uint8_t{0}};
  solver.actions[n++] = Action{KEY_JUMP, 0, JUMP_REPEAT_FRAMES, 0};
  solver.actions[n++] = Action{KEY_USE, 0, 0, 0};
  solver.actions[n++] = Action{KEY_USE, 'a', 0, 0};
  solver.actions[n++] = Action{KEY_USE, 'd', 0, 0};
  solver.actions[n++] = Action{KEY_RESTART, 0, 0, RESTART_TOLL_FRAMES};
  solver.actionCount = n;
}
