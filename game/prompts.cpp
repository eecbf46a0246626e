// What a frame shows and reads beside the picture: a load that failed but
// does not end the game, and the m prompt's typed name.
#include <cstdio>
#include <cstring>

#include "console.h"
#include "datafile.h"
#include "game.h"
#include "keys.h"

namespace {

// A failure message stops short of the bottom-right cell, whose write would
// scroll the window.
constexpr int MESSAGE_COLUMNS = SCREEN_COLS - 1;
constexpr int MESSAGE_MAX = 256;

// The message, on row 50.
void ShowFailure(const char *message) {
  ResetColors();
  MoveCursor(1, STATUS_ROW);
  int column = 1;
  for (; column <= MESSAGE_COLUMNS && message[column - 1] != 0; ++column)
    WriteChar(static_cast<uint8_t>(message[column - 1]));
  for (; column <= MESSAGE_COLUMNS; ++column) WriteChar(' ');
}

// The description gets the room the row leaves after `what`, so that a long
// name is shortened there and the reason stays whole.
void ShowFileFailure(const char *what, const FileStatus &status) {
  char reason[MESSAGE_MAX];
  int room = MESSAGE_COLUMNS - static_cast<int>(std::strlen(what)) - 2 + 1;
  DescribeFailure(status, reason, room < MESSAGE_MAX ? room : MESSAGE_MAX);
  char message[2 * MESSAGE_MAX];
  std::snprintf(message, sizeof message, "%s: %s", what, reason);
  ShowFailure(message);
}

} // namespace

void ShowRefusalMessage(const Game &game, const FrameResult &result) {
  switch (result.refused) {
  case REFUSED_SAVE_FILE: ShowFileFailure("Cannot load saved level", game.levels.status); break;
  case REFUSED_SAVE_LEVEL: {
    char message[MESSAGE_MAX];
    std::snprintf(message, sizeof message, "%s: level %d is not a level from 1 to %d", SAVE_FILE_NAME,
                  static_cast<int>(result.savedValue), LEVEL_COUNT);
    ShowFailure(message);
    break;
  }
  case REFUSED_LEVEL: ShowFileFailure("Cannot load level", game.levels.status); break;
  default: break;
  }
}

// The message stands on row 50 until a key is pressed (the key is no
// command), then the whole picture is drawn again on the next frame.
void ShowRefusal(Game &game, const FrameResult &result) {
  if (result.refused == REFUSED_NONE) return;
  ShowRefusalMessage(game, result);
  if (ReadGameKey(game) == KEY_EXTENDED) ReadGameKey(game);
  ForceFullRedraw(game.picture);
}

// The name is typed at the bottom-left cell with no prompt text in the
// picture (its name stands outside it); the rest of its line is skipped so
// that the next prompt waits for a new line. The name and the line end go to
// the records as the keys that typed it.
void BeginLevelName(Game &game) {
  ResetColors();
  MoveCursor(1, STATUS_ROW);
  NoticeLevelPrompt(game);
}

FrameResult TakeLevelName(Game &game) {
  char name[LEVEL_NAME_MAX + 1];
  ReadLine(name, sizeof name);
  SkipTypedLine();
  for (int i = 0; name[i] != 0; ++i) RecordKey(game, static_cast<uint8_t>(name[i]));
  RecordKey(game, KEY_ENTER);
  FrameInput input{};
  input.typedName = name;
  input.entry = &game.entry;
  FrameResult result = Step(game.world, input);
  NoticeTypedName(game, name, result);
  return result;
}

FrameResult PromptLevelName(Game &game) {
  BeginLevelName(game);
  return TakeLevelName(game);
}
