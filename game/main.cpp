#include "console.h"
#include "game.h"

int main() {
  ConsoleSetProgramName("game");
  ConsoleOpen();
  GameMain();
}
