// The game's procedures, each over the one World record. Grouped by the file
// that holds them.
#pragma once

#include "world.h"

// level.cpp: level loading and reset.
struct LevelFileNames {
  char mapFileName[LEVEL_NAME_MAX + 1];
  char stateFileName[LEVEL_NAME_MAX + 1];
};
LevelFileNames BuildLevelFileNames(const World &world);
void LoadCurrentLevel(World &world); // stops the program on a file error
// Reads the level's files and only then replaces the running level; false,
// with the world untouched, when they cannot be read.
bool TryLoadCurrentLevel(World &world, FileStatus &status);
void ClearLevel(World &world);
void PlaceLevelObjects(World &world);
// Takes a level that has been read completely over into the world.
void TakeOverLevel(World &world, const LevelData &level);
// The level last read (world.loading) made the running level again, as a
// load does once the files are read.
void TakeOverLoadedLevel(World &world);

// options.cpp: the start-up options, `--level N` and `--record`.
constexpr int GAME_EXIT_USAGE = 64;
// `args` are the options alone (without the program's name). False, with a
// one-line reason in `error`, for anything else.
bool ParseGameOptions(int count, const char *const *args, GameOptions &options, char *error, int capacity);
void PrintGameUsage(const char *reason); // one line on standard error

// frame.cpp: start-up and the frame loop.
void ReadStepTime(World &world);
void GameStartUp(World &world); // with world.options as set before
void RunFrame(World &world);    // steps 1..11 of one frame
// The world's own part of a frame, without the picture, the pause and the
// key, for a program that steps the world by itself (the solver): StampFrame,
// then the exit and hazard tests on the tile that PlayerTile names, then
// MoveFrame.
void StampFrame(World &world); // the mechanisms and portal footprints into the grids
void MoveFrame(World &world);  // plates, tick, movement and portal contact
[[noreturn]] void GameMain(const GameOptions &options = GameOptions{});

// records.cpp: the records of the player's runs in RECORDS/ (--record only;
// without it every one of these does nothing). A folder or file that cannot
// be written never stops the game: the records are simply not kept.
enum LevelLoadCause : uint8_t { LOAD_START, LOAD_NEXT, LOAD_HAZARD, LOAD_RESTART, LOAD_SAVED, LOAD_BY_NAME };
void RecordsOpen(World &world);
void RecordLevelLoad(World &world, LevelLoadCause cause); // after the level is in place
void RecordExitReached(World &world);                     // before the next level is loaded
void RecordFrameEnd(World &world);
void RecordGameEnd(World &world, const char *kind); // "quit" or "won"

// movement.cpp
void MovementStep(World &world);
void Jump(World &world);

// mechanisms.cpp: floor plates, switches, doors, cubes and dispensers.
void MechanismsStep(World &world);
void WeighPlates(World &world);
void UseAction(World &world);
// The put-down of the carried cube as e then the side key ("a" or "d") would
// do it, for a caller that has the side already (the solver); false when
// neither side is empty, so no side would be asked for.
bool PutDownCubeOnSide(World &world, int sideKey);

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

// screen.cpp: composition and changed-cell output.
void ComposeFrame(World &world);
void OutputFrame(World &world);
// Makes the next OutputFrame send every cell again (after text was written
// to the console outside the frame images).
void ForceFullRedraw(World &world);

// commands.cpp: keys and level progression.
void CheckLevelTiles(World &world);
uint8_t PlayerTile(const World &world); // the tile the exit and hazard tests look at
void HandleKey(World &world, int code);
void SaveProgress(World &world); // writes SAVE.DAT; stops the program on a file error
// The load-saved command: back to the built-in levels at the level SAVE.DAT
// names. A SAVE.DAT or level that cannot be read is reported on row 50 and
// the game goes on as it was.
void LoadProgress(World &world);
void PromptLevelName(World &world); // the same for a level typed by name
