#include "console.h"
#include "game.h"

int main(int argc, char **argv) {
  GameOptions options;
  char error[128];
  if (!ParseGameOptions(argc - 1, argv + 1, options, error, sizeof error)) {
    PrintGameUsage(error);
    return GAME_EXIT_USAGE;
  }
  ConsoleSetProgramName("game");
  ConsoleOpen();
  GameMain(options);
}
