// The player's commands and level progression: the key table, the exit and
// hazard tiles, SAVE.DAT, and loading a level by name.
#include <cstdio>
#include <cstring>

#include "console.h"
#include "datafile.h"
#include "game.h"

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

constexpr int KEY_EXTENDED = 0; // a key without a character: its second code follows

const char *const SAVE_FILE_NAME = "SAVE.DAT";

// A failure message stops short of the bottom-right cell, whose write would
// scroll the window.
constexpr int MESSAGE_COLUMNS = SCREEN_COLS - 1;
constexpr int MESSAGE_MAX = 256;

// A failed level load by name or of the saved level does not end the game:
// the message stands on row 50 until a key is pressed (the key is no
// command), then the whole picture is drawn again on the next frame.
void ShowFailure(World &world, const char *message) {
  ResetColors();
  MoveCursor(1, STATUS_ROW);
  int column = 1;
  for (; column <= MESSAGE_COLUMNS && message[column - 1] != 0; ++column)
    WriteChar(static_cast<uint8_t>(message[column - 1]));
  for (; column <= MESSAGE_COLUMNS; ++column) WriteChar(' ');
  if (ReadKeyCode() == KEY_EXTENDED) ReadKeyCode();
  ForceFullRedraw(world);
}

// The description gets the room the row leaves after `what`, so that a long
// name is shortened there and the reason stays whole.
void ShowFileFailure(World &world, const char *what, const FileStatus &status) {
  char reason[MESSAGE_MAX];
  int room = MESSAGE_COLUMNS - static_cast<int>(std::strlen(what)) - 2 + 1;
  DescribeFailure(status, reason, room < MESSAGE_MAX ? room : MESSAGE_MAX);
  char message[2 * MESSAGE_MAX];
  std::snprintf(message, sizeof message, "%s: %s", what, reason);
  ShowFailure(world, message);
}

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

[[noreturn]] void Quit(World &world) {
  RecordGameEnd(world, "quit");
  // In the colours the last frame output left set.
  ClearScreen();
  EndProgram(0);
}

void RestoreMode(World &world, bool customLevel, uint8_t levelNumber) {
  world.customLevel = customLevel;
  world.levelNumber = levelNumber;
}

} // namespace

// The exit and hazard tests on the player's head cell. Both use the same
// cell; the hazard test already sees the level the exit may have loaded.
uint8_t PlayerTile(const World &world) {
  const Entity &player = world.entities[PLAYER];
  return TileAt(world, player.cellX, player.cellY);
}

void CheckLevelTiles(World &world) {
  if (PlayerTile(world) == TILE_EXIT) {
    RecordExitReached(world);
    // A named level is played again; a built-in one leads to the next, and
    // the exit of the last one ends the game with the picture left standing.
    if (!world.customLevel) {
      if (world.levelNumber >= LEVEL_COUNT) {
        RecordGameEnd(world, "won");
        EndProgram(0);
      }
      world.levelNumber = static_cast<uint8_t>(world.levelNumber + 1);
    }
    LoadCurrentLevel(world);
    RecordLevelLoad(world, LOAD_NEXT);
  }
  if (PlayerTile(world) == TILE_HAZARD) {
    LoadCurrentLevel(world);
    RecordLevelLoad(world, LOAD_HAZARD);
  }
}

void HandleKey(World &world, int code) {
  switch (code) {
  case KEY_QUIT: Quit(world);
  case KEY_SAVE:
    if (!world.customLevel) SaveProgress(world);
    break;
  case KEY_LOAD_SAVED: LoadProgress(world); break;
  case KEY_RESTART:
    LoadCurrentLevel(world);
    RecordLevelLoad(world, LOAD_RESTART);
    break;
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
  case KEY_USE: UseAction(world); break;
  case KEY_JUMP: Jump(world); break;
  case KEY_LOAD_BY_NAME: PromptLevelName(world); break;
  default: break; // every other code, capitals and extended keys included
  }
}

// SAVE.DAT holds the reached level and a line end; a failure to write it
// stops the program.
void SaveProgress(World &world) {
  FileStatus status;
  if (!WriteSaveFile(world, status)) RunTimeError(status);
}

// Back to the built-in levels at the saved one. When SAVE.DAT or the level it
// names cannot be read, or it holds no level from 1 to 9, the game goes on
// with the level and the mode it had.
void LoadProgress(World &world) {
  bool oldCustom = world.customLevel;
  uint8_t oldLevel = world.levelNumber;
  world.customLevel = false;
  int32_t value = 0;
  FileStatus status;
  if (!ReadSaveFile(value, status)) {
    RestoreMode(world, oldCustom, oldLevel);
    ShowFileFailure(world, "Cannot load saved level", status);
    return;
  }
  // The level number keeps the low 8 bits of the number read.
  auto level = static_cast<uint8_t>(value);
  if (level < 1 || level > LEVEL_COUNT) {
    RestoreMode(world, oldCustom, oldLevel);
    char message[MESSAGE_MAX];
    std::snprintf(message, sizeof message, "%s: level %d is not a level from 1 to %d", SAVE_FILE_NAME,
                  static_cast<int>(value), LEVEL_COUNT);
    ShowFailure(world, message);
    return;
  }
  world.levelNumber = level;
  if (!TryLoadCurrentLevel(world, status)) {
    RestoreMode(world, oldCustom, oldLevel);
    ShowFileFailure(world, "Cannot load level", status);
    return;
  }
  RecordLevelLoad(world, LOAD_SAVED);
}

// The name is typed at the bottom-left cell with no prompt text; the rest of
// its line is skipped so that the next prompt waits for a new line. A name
// whose files cannot be read leaves the level, the mode and the name that
// were in force.
void PromptLevelName(World &world) {
  bool oldCustom = world.customLevel;
  char oldName[LEVEL_NAME_MAX + 1];
  std::memcpy(oldName, world.customLevelName, sizeof oldName);
  world.customLevel = true;
  ResetColors();
  MoveCursor(1, STATUS_ROW);
  ReadLine(world.customLevelName, LEVEL_NAME_MAX + 1);
  SkipTypedLine();
  FileStatus status;
  if (!TryLoadCurrentLevel(world, status)) {
    world.customLevel = oldCustom;
    std::memcpy(world.customLevelName, oldName, sizeof oldName);
    ShowFileFailure(world, "Cannot load level", status);
  } else {
    RecordLevelLoad(world, LOAD_BY_NAME);
  }
  // The typed name, and a scroll its line end may have caused, stand outside
  // the frame images: the whole picture is sent again.
  ForceFullRedraw(world);
}
