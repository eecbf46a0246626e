// The programs' keys come from the keyboard and their frames are paced by
// the steady clock (terminal.cpp).
#include "backend.h"
#include "terminal.h"

bool BackendKeyWaiting() { return TerminalKeyWaiting(); }

int BackendReadKey() { return TerminalReadKey(); }

void BackendPaceFrame(int periodMs) {
  TerminalPaceFrame(periodMs);
  TerminalPauseIfAsked();
}
