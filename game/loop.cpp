// The game's run where the console may block: one loop of frames. (The
// page's game is driven frame by frame instead: web_host.cpp.)
#include "game.h"

void GameMain(const GameOptions &options) {
  static Game game; // zero at start, alive for the whole run
  game.options = options;
  GameStartUp(game);
  for (;;) RunFrame(game);
}
