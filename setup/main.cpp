#include "console.h"
#include "setup.h"

int main() {
  ConsoleSetProgramName("setup");
  ConsoleOpen();
  SetupMain();
}
