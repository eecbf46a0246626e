// The player's commands and level progression: the key table, the exit and
// hazard tiles, SAVE.DAT, and loading a level by name. What a command shows
// or reads (a failure on row 50, the typed name) is the program's around the
// world: the result says what happened, the frame waits for what is read.
#include <cstdio>
#include <cstring>

#include "core.h"
#include "datafile.h"

namespace {

constexpr int KEY_QUIT = 'x';
constexpr int KEY_SAVE = '[';
constexpr int KEY_LOAD_SAVED = ']';
constexpr int KEY_RESTART = 'r';
constexpr int KEY_STOP_WALKING = 's';
constexpr int KEY_WALK_RIGHT = 'd';
constexpr int KEY_WALK_LEFT = 'a';
constexpr int KEY_SHOOT_UP = '8';
constexpr int KEY_SHOOT_LEFT = '4';
constexpr int KEY_SHOOT_RIGHT = '6';
constexpr int KEY_SHOOT_DOWN = '2';
constexpr int KEY_TOGGLE_GUN = '5';
constexpr int KEY_USE = 'e';
constexpr int KEY_JUMP = 'w';
constexpr int KEY_LOAD_BY_NAME = 'm';

bool WriteSaveFile(const World &world, FileStatus &status) {
  TextWriter writer;
  if (!OpenWriter(writer, SAVE_FILE_NAME, status)) return false;
  if (!WriteIntegerTo(writer, world.levelNumber, status) || !WriteLineEndTo(writer, status) ||
      !CloseWriter(writer, status) || !CommitWriter(writer, status)) {
    DiscardWriter(writer);
    return false;
  }
  return true;
}

void NoteLoad(FrameResult &result, LevelLoadCause cause) {
  if (result.loadCount < LOADS_PER_STEP_MAX) result.loads[++result.loadCount] = cause;
}

// A level the game cannot go on without: a file error ends the program.
bool LoadLevelOrStop(World &world, const FrameInput &input, FrameResult &result, LevelLoadCause cause,
                     EntryKind kind) {
  if (!TryLoadCurrentLevel(world, world.levels->status)) {
    result.fatal = true;
    return false;
  }
  NoteLoad(result, cause);
  if (input.entry != nullptr) CaptureEntryState(world, kind, *input.entry);
  return true;
}

void RestoreMode(World &world, bool customLevel, uint8_t levelNumber) {
  world.customLevel = customLevel;
  world.levelNumber = levelNumber;
}

} // namespace

bool ReadSaveFile(int32_t &value, FileStatus &status) {
  TextReader reader;
  if (!OpenReader(reader, SAVE_FILE_NAME, status)) return false;
  if (!ReadInteger(reader, value, status) || !SkipLine(reader, status)) {
    FileStatus ignored;
    CloseReader(reader, ignored);
    return false;
  }
  return CloseReader(reader, status);
}

// The exit and hazard tests on the player's head cell. Both use the same
// cell; the hazard test already sees the level the exit may have loaded.
uint8_t PlayerTile(const World &world) {
  const Entity &player = world.entities[PLAYER];
  return TileAt(world, player.cellX, player.cellY);
}

// A frame entered after a load in the middle of the frame before (a
// recording's start) skips the tests that frame had done before its load.
void CheckLevelTiles(World &world, const FrameInput &input, FrameResult &result) {
  const uint8_t skip = world.pending.entrySkip;
  world.pending.entrySkip = ENTRY_KEY;
  if (skip == ENTRY_HAZARD) return;
  if (skip != ENTRY_EXIT && PlayerTile(world) == TILE_EXIT) {
    result.exitReached = true;
    if (input.stopAtExit) return;
    // A named level is played again; a built-in one leads to the next, and
    // the exit of the last one ends the game with the picture left standing.
    if (!world.customLevel) {
      if (world.levelNumber >= LEVEL_COUNT) {
        result.won = true;
        return;
      }
      world.levelNumber = static_cast<uint8_t>(world.levelNumber + 1);
    }
    if (!LoadLevelOrStop(world, input, result, LOAD_NEXT, ENTRY_EXIT)) return;
  }
  if (PlayerTile(world) == TILE_HAZARD) LoadLevelOrStop(world, input, result, LOAD_HAZARD, ENTRY_HAZARD);
}

void HandleKey(World &world, int code, const FrameInput &input, FrameResult &result) {
  switch (code) {
  case KEY_QUIT: result.quit = true; break;
  case KEY_SAVE:
    if (!world.customLevel)
      SaveProgress(world, result);
    else
      result.saveSkipped = true;
    break;
  case KEY_LOAD_SAVED: LoadProgress(world, input, result); break;
  case KEY_RESTART: LoadLevelOrStop(world, input, result, LOAD_RESTART, ENTRY_KEY); break;
  case KEY_STOP_WALKING:
    world.walkLeft = false;
    world.walkRight = false;
    break;
  case KEY_WALK_RIGHT:
    world.walkLeft = false;
    world.walkRight = true;
    break;
  case KEY_WALK_LEFT:
    world.walkRight = false;
    world.walkLeft = true;
    break;
  case KEY_SHOOT_UP: ShootPortal(world, DIR_UP); break;
  case KEY_SHOOT_LEFT: ShootPortal(world, DIR_LEFT); break;
  case KEY_SHOOT_RIGHT: ShootPortal(world, DIR_RIGHT); break;
  case KEY_SHOOT_DOWN: ShootPortal(world, DIR_DOWN); break;
  case KEY_TOGGLE_GUN: ToggleGunColour(world); break;
  case KEY_USE:
    if (UseAction(world, result)) world.pending.wait = WAIT_SIDE_KEY;
    break;
  case KEY_JUMP: Jump(world); break;
  case KEY_LOAD_BY_NAME: BeginLevelPrompt(world); break;
  default: break; // every other code, capitals and extended keys included
  }
}

// SAVE.DAT holds the reached level and a line end; a failure to write it
// stops the program. Offline nothing is written.
void SaveProgress(World &world, FrameResult &result) {
  if (world.levels->offline) return;
  if (WriteSaveFile(world, world.levels->status))
    result.saved = true;
  else
    result.fatal = true;
}

// Back to the built-in levels at the saved one. When SAVE.DAT or the level it
// names cannot be read, or it holds no level from 1 to 9, the game goes on
// with the level and the mode it had. Offline the level kept is the one.
void LoadProgress(World &world, const FrameInput &input, FrameResult &result) {
  bool oldCustom = world.customLevel;
  uint8_t oldLevel = world.levelNumber;
  world.customLevel = false;
  int32_t value = world.levelNumber;
  if (!world.levels->offline && !ReadSaveFile(value, world.levels->status)) {
    RestoreMode(world, oldCustom, oldLevel);
    result.refused = REFUSED_SAVE_FILE;
    return;
  }
  // The level number keeps the low 8 bits of the number read.
  auto level = static_cast<uint8_t>(value);
  if (level < 1 || level > LEVEL_COUNT) {
    RestoreMode(world, oldCustom, oldLevel);
    result.refused = REFUSED_SAVE_LEVEL;
    result.savedValue = value;
    return;
  }
  world.levelNumber = level;
  if (!TryLoadCurrentLevel(world, world.levels->status)) {
    RestoreMode(world, oldCustom, oldLevel);
    result.refused = REFUSED_LEVEL;
    return;
  }
  NoteLoad(result, LOAD_SAVED);
  if (input.entry != nullptr) CaptureEntryState(world, ENTRY_KEY, *input.entry);
}

// The name is typed at the bottom-left cell with no prompt text, read by the
// program around the world; the level by name is in force while it is typed.
void BeginLevelPrompt(World &world) {
  world.pending.oldCustom = world.customLevel;
  std::memcpy(world.pending.oldName, world.customLevelName, sizeof world.pending.oldName);
  world.customLevel = true;
  world.pending.wait = WAIT_LEVEL_NAME;
}

// A name whose files cannot be read leaves the level, the mode and the name
// that were in force. The name replaces the old one up to its end, as a
// typed line is stored.
void EndLevelPrompt(World &world, const FrameInput &input, FrameResult &result) {
  const char *typed = input.typedName != nullptr ? input.typedName : "";
  int length = 0;
  for (; typed[length] != 0 && length < LEVEL_NAME_MAX; ++length)
    world.customLevelName[length] = typed[length];
  world.customLevelName[length] = 0;
  if (!TryLoadCurrentLevel(world, world.levels->status)) {
    world.customLevel = world.pending.oldCustom;
    std::memcpy(world.customLevelName, world.pending.oldName, sizeof world.pending.oldName);
    result.refused = REFUSED_LEVEL;
    return;
  }
  NoteLoad(result, LOAD_BY_NAME);
  if (input.entry != nullptr) CaptureEntryState(world, ENTRY_KEY, *input.entry);
}
