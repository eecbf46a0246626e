#include "console.h"
#include "exit_codes.h"
#include "game.h"

namespace {

// Shown beside or below the picture where the window has room: what a
// single row holds first.
const char KEY_REMINDER[] =
    "a/d walk  w jump  s stop  e use/put down  8462 shoot  5 gun  p pause  h hint  x quit  "
    "r restart  [ save  ] load  m level by name";

} // namespace

int main(int argc, char **argv) {
  GameOptions options;
  char error[128];
  if (!ParseGameOptions(argc - 1, argv + 1, options, error, sizeof error)) {
    PrintGameUsage(error);
    return EXIT_USAGE;
  }
  ConsoleSetProgramName("game");
  ConsoleSetKeyReminder(KEY_REMINDER);
  ConsoleOpen();
  GameMain(options);
}
