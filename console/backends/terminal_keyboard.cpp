// The programs' keys come from the keyboard and their frames are paced by
// the steady clock (terminal.cpp).
#include "backend.h"
#include "terminal.h"

namespace {
// Set by a frame's pause: the key poll that follows may pause the game.
bool framePollDue = false;
} // namespace

// The pause key is looked for in the same read that finds the frame's key,
// so a p that arrives just then is never taken as the game's key.
bool BackendKeyWaiting() {
  bool waiting = TerminalKeyWaiting();
  if (!framePollDue) return waiting;
  framePollDue = false;
  if (waiting && TerminalPauseIfAsked()) return TerminalKeyWaiting();
  return waiting;
}

int BackendReadKey() { return TerminalReadKey(); }

void BackendPaceFrame(int periodMs) {
  TerminalPaceFrame(periodMs);
  framePollDue = true;
}
