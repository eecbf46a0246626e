#include "console.h"
#include "game.h"

namespace {

// Shown beside or below the picture where the window has room.
const char KEY_REMINDER[] =
    "a/d walk  s stop  w jump  e use, put down  8 4 6 2 shoot portals  5 portal colour  "
    "r restart  [ save  ] load saved  m level by name  p pause  x quit";

} // namespace

int main(int argc, char **argv) {
  GameOptions options;
  char error[128];
  if (!ParseGameOptions(argc - 1, argv + 1, options, error, sizeof error)) {
    PrintGameUsage(error);
    return GAME_EXIT_USAGE;
  }
  ConsoleSetProgramName("game");
  ConsoleSetKeyReminder(KEY_REMINDER);
  ConsoleOpen();
  GameMain(options);
}
