// setup [--closing-note TEXT]: calibrates the game's step time in the current
// folder; the note, when given, is shown under the closing messages.
#include <cstdio>
#include <cstring>

#include "console.h"
#include "exit_codes.h"
#include "setup.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: setup [--closing-note TEXT]\n");
  return EXIT_USAGE;
}

} // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--closing-note") != 0 || i + 1 >= argc) return Usage();
    SetupSetClosingNote(argv[++i]);
  }
  ConsoleSetProgramName("setup");
  ConsoleOpen();
  SetupMain();
}
