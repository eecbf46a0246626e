// The terminal backend's keyboard and frame pacing, under names of their own:
// the programs get them as their backend's (terminal_keyboard.cpp), while
// the watch backend keeps the terminal's output and reads the watcher's keys
// through them, taking the game's keys from a script.
#pragma once

bool TerminalKeyWaiting();
int TerminalReadKey(); // one key code; waits, serving signals meanwhile
void TerminalPaceFrame(int periodMs);
// Pause, for the programs' frames: when the next key waiting is p, it is
// taken, a notice shows (outside the picture where the window has room, else
// over its bottom row) and nothing goes on until p comes again; other keys
// are dropped meanwhile. Looks only at keys already read (by the key poll
// that follows a frame's pause), so a p typed into a line being read stays a
// character. True when it paused.
bool TerminalPauseIfAsked();
// The pause itself, as p gives it (nothing before the terminal is opened).
void TerminalPause();
// The hint key, looked for as the pause key is, in a program that takes it:
// taken out and asked for (ConsoleAskHint). True when it was.
bool TerminalHintIfAsked();
