// A small program on the terminal backend for the pseudo-terminal tests: it
// draws a known line and writes the code of every key it reads, so the
// tests can drive the backend without depending on the game's behaviour.
//
// probe keys  : waits for keys (ReadKeyCode); "q" ends (0), "e" ends with
//               code 7 as a run-time error would, "!" crashes (SIGSEGV).
// probe frames: a frame loop like the game's: SleepMs, then one key if
//               KeyWaiting; "q" ends.
#include <csignal>
#include <cstring>

#include "console.h"

namespace {

constexpr int FRAME_MS = 10;
constexpr int EXIT_AS_RUN_TIME_ERROR = 7;

void ShowKey(int code) {
  if (code == 'q') EndProgram(0);
  if (code == 'e') EndProgram(EXIT_AS_RUN_TIME_ERROR);
  if (code == '!') std::raise(SIGSEGV);
  WriteNumber(code);
  WriteChar(',');
}

} // namespace

int main(int argc, char **argv) {
  ConsoleSetProgramName("probe");
  ConsoleOpen();
  bool frames = argc > 1 && std::strcmp(argv[1], "frames") == 0;
  MoveCursor(1, 1);
  SetTextColor(14);
  SetBackColor(1);
  WriteText("PROBE READY");
  ResetColors();
  MoveCursor(1, 2);
  if (!frames)
    for (;;) ShowKey(ReadKeyCode());
  for (;;) {
    SleepMs(FRAME_MS);
    if (KeyWaiting()) ShowKey(ReadKeyCode());
  }
}
