// The simulation: one frame of the game as a step over the World record.
// A program around it (the game in the terminal, replay, watch, the page, the
// solver) calls Step, which runs until the frame needs something from outside
// (the key taken after the frame's pause, the put-down's side, a typed level
// name) and says so; the program then calls Step again with it. Nothing here
// draws, pauses or reads the keyboard.
#pragma once

#include "world.h"

// What the frame waits for when Step returns.
enum StepWait : uint8_t {
  WAIT_NONE,       // the frame is over
  WAIT_FRAME_KEY,  // the world has moved: draw it, pause, then give the key waiting, if any
  WAIT_SIDE_KEY,   // a cube is being put down: every key read until "a" or "d", one at a time
  WAIT_LEVEL_NAME, // "m": the name typed, in `typedName`
};

// How a level run began, for a recording that must start the same way: by a
// key or at start-up (at rest in the frame), or in the middle of a frame, by
// the exit of the level before (the hazard test and the movement of that
// frame still follow) or by a hazard (the movement still follows).
enum EntryKind : uint8_t { ENTRY_KEY, ENTRY_EXIT, ENTRY_HAZARD };

enum LevelLoadCause : uint8_t { LOAD_START, LOAD_NEXT, LOAD_HAZARD, LOAD_RESTART, LOAD_SAVED, LOAD_BY_NAME };

// A failure that does not end the game: shown, and the game goes on as it was.
enum Refusal : uint8_t {
  REFUSED_NONE,
  REFUSED_SAVE_FILE,  // SAVE.DAT cannot be read (the LevelSource's `status`)
  REFUSED_SAVE_LEVEL, // SAVE.DAT names no level from 1 to LEVEL_COUNT (`savedValue`)
  REFUSED_LEVEL,      // the level's files cannot be read (the LevelSource's `status`)
};

// The state a level run carries in from before its load: what the level's
// files do not set.
struct EntryState {
  uint8_t kind; // an EntryKind
  int32_t tick;
  uint8_t lastKey;
  uint8_t carriedCube;
  uint8_t bodyCount;
  Entity bodies[MAX_ENTITIES + 1];
  uint8_t dispenserCount;
  uint8_t lastButtonState[MAX_DISPENSERS + 1];
};

struct FrameInput {
  bool hasKey; // WAIT_FRAME_KEY: a key was waiting; WAIT_SIDE_KEY: always
  uint8_t key;
  const char *typedName; // WAIT_LEVEL_NAME
  bool stopAtExit;       // the exit ends the frame at once: no next level is loaded (the solver)
  EntryState *entry;     // when set, every level load of the step writes its run's entry state here
};

// The input that hands the frame one key.
inline FrameInput KeyInput(uint8_t key) {
  FrameInput input{};
  input.hasKey = true;
  input.key = key;
  return input;
}

constexpr int LOADS_PER_STEP_MAX = 2; // the exit's load and a hazard's on the new level

// What happened in one call of Step, in the order of the fields where two
// happen together (the exit, then the loads).
struct FrameResult {
  uint8_t wait;     // a StepWait
  bool exitReached; // the player's cell was the exit (before the next level loads)
  bool won;         // ... of the last built-in level: the game is over
  bool quit;        // "x": the game is over
  bool saved;       // SAVE.DAT written
  bool saveSkipped; // "[" in a level loaded by name: nothing written
  bool putDownRefused;
  uint8_t putDownSideRefused; // the side's key ("a" or "d") whose cell was not empty: the cube stays carried
  int loadCount;
  uint8_t loads[LOADS_PER_STEP_MAX + 1]; // LevelLoadCause of each load, 1-based
  uint8_t refused;                       // a Refusal
  int32_t savedValue;
  bool fatal; // a file the game cannot go on without failed (the LevelSource's `status`): the program ends
};

// The first level, as the game starts on it: level `startLevel` (1 when 0),
// or the level named as m would load it. Only `fatal` tells.
FrameResult BeginGame(World &world, LevelSource &levels, uint8_t startLevel, const char *loadName,
                      EntryState *entry);
FrameResult Step(World &world, const FrameInput &input);
// The carried state a recording starts its run with: taken over by the next
// level load (its entry kind then skips what came before the load in its frame).
void ApplyEntryState(World &world, const EntryState &entry);
void CaptureEntryState(const World &world, EntryKind kind, EntryState &entry);

// level.cpp: level loading and reset.
struct LevelFileNames {
  char mapFileName[LEVEL_NAME_MAX + 1];
  char stateFileName[LEVEL_NAME_MAX + 1];
};
LevelFileNames BuildLevelFileNames(const World &world);
// Reads the level's files into world.levels and only then replaces the
// running level; false, with the world untouched, when they cannot be read.
// Offline, the level kept is taken again.
bool TryLoadCurrentLevel(World &world, FileStatus &status);
void ClearLevel(World &world);
void PlaceLevelObjects(World &world);
// Takes a level that has been read completely over into the world.
void TakeOverLevel(World &world, const LevelData &level);

// The world's own part of a frame: StampFrame, then the exit and hazard tests
// on the tile that PlayerTile names, then MoveFrame.
void StampFrame(World &world); // the mechanisms and portal footprints into the grids
void MoveFrame(World &world);  // plates, tick, movement and portal contact

// movement.cpp
void MovementStep(World &world);
void Jump(World &world);

// mechanisms.cpp: floor plates, switches, doors, cubes and dispensers.
void MechanismsStep(World &world);
void WeighPlates(World &world);
// The use key: a switch, a cube picked up, or the carried cube's put-down
// begun (true: its side is to be asked for).
bool UseAction(World &world, FrameResult &result);
// Each key read while the side is asked for; true once it was "a" or "d".
bool TakePutDownSide(World &world, int key);

// portals.cpp: the gun, placement and traversal.
void ShootPortal(World &world, int direction);
void ToggleGunColour(World &world);
void RemovePortal(World &world);
// The cell in front of a placed portal's mouth (cell 1 before its anchor, 2
// before its second cell), where a body comes out of it; false while the
// portal is not placed.
bool PortalFrontCell(const Portal &portal, int cell, int &x, int &y);
void StampPortalFootprints(World &world);
void OpenPortalCells(World &world);
void SolidifyPortalCells(World &world);
void CheckPortalContact(World &world);
void TraversePortal(World &world, int body, int portal);

// commands.cpp: keys and level progression.
void CheckLevelTiles(World &world, const FrameInput &input, FrameResult &result);
uint8_t PlayerTile(const World &world); // the tile the exit and hazard tests look at
// One key's command; the frame then waits for what the command reads, if anything.
void HandleKey(World &world, int code, const FrameInput &input, FrameResult &result);
void SaveProgress(World &world, FrameResult &result);
// The file the save command writes; ReadSaveFile gives its first number as
// the load-saved command reads it.
constexpr char SAVE_FILE_NAME[] = "SAVE.DAT";
bool ReadSaveFile(int32_t &value, FileStatus &status);
// The load-saved command: back to the built-in levels at the level SAVE.DAT
// names. A SAVE.DAT or level that cannot be read is refused and the game
// goes on as it was.
void LoadProgress(World &world, const FrameInput &input, FrameResult &result);
void BeginLevelPrompt(World &world);
void EndLevelPrompt(World &world, const FrameInput &input, FrameResult &result);
