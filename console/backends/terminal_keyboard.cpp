// The programs' keys come from the keyboard and their frames are paced by
// the steady clock (terminal.cpp).
#include "backend.h"
#include "terminal.h"

namespace {
// Set by a frame's pause: the key poll that follows may pause the game.
bool framePollDue = false;
} // namespace

// The pause and hint keys are looked for in the same read that finds the frame's key,
// so a p or h that arrives just then is never taken as the game's key.
bool BackendKeyWaiting() {
  bool waiting = TerminalKeyWaiting();
  if (!framePollDue) return waiting;
  framePollDue = false;
  // Hints and pauses asked for one after the other are all taken.
  while (waiting && (TerminalHintIfAsked() || TerminalPauseIfAsked())) waiting = TerminalKeyWaiting();
  return waiting;
}

void BackendPause() { TerminalPause(); }

int BackendReadKey() { return TerminalReadKey(); }

void BackendPaceFrame(int periodMs) {
  TerminalPaceFrame(periodMs);
  framePollDue = true;
}
