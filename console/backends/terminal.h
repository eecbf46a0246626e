// The terminal backend's keyboard and frame pacing, under names of their own:
// the programs get them as their backend's (terminal_keyboard.cpp), while
// the watch backend keeps the terminal's output and reads the watcher's keys
// through them, taking the game's keys from a script.
#pragma once

bool TerminalKeyWaiting();
int TerminalReadKey(); // one key code; waits, serving signals meanwhile
void TerminalPaceFrame(int periodMs);
