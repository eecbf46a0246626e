// What a backend supplies to the console operations (console.cpp): opening
// and ending the display, showing the screen model, keys, pauses, frame
// pacing and the clock. Exactly one backend is linked into each program:
//   terminal.cpp  a real terminal: termios keys, ANSI output, signals
//                 (terminal_keyboard.cpp gives it the keyboard and pacing,
//                 local_clock.cpp the time of day)
//   headless.cpp  the screen model only, keys from a script, a virtual clock
//                 (tests, replay; key_script.cpp reads the script)
//   watch.cpp     the terminal's output, the game's keys from a script and
//                 the watcher's keys from the keyboard (watch)
//   web.cpp       a browser page's terminal widget (the WebAssembly build)
#pragma once

#include "console.h"

void BackendOpen();
[[noreturn]] void BackendEnd(int exitCode);
void BackendFlush();
bool BackendKeyWaiting();
int BackendReadKey(); // one key code; waits
void BackendSleep(int ms);
void BackendPaceFrame(int periodMs); // see PaceFrame
void BackendPause();                 // see ConsolePauseProgram
ClockTime BackendClock();
void BackendHandOver(); // see ConsoleHandOver
void BackendTakeBack();
void BackendLeaveClearedAtEnd();
// True when the end writes a failure's last words itself (after clearing
// the window); otherwise the console writes the explanation at once.
bool BackendSaysLastWordsAtEnd();

// Supplied by the console core: the failure that ends the program, as
// EndProgramWithError was given it; empty texts when there is none.
const char *ConsoleLastScreenLine();
const char *ConsoleLastErrorLine();
// Writes a text whole to standard error (async-signal-safe).
void WriteToStandardError(const char *text);

// Supplied by the console core to the backends: forgets the typed line being
// read, so that a headless reset starts typed input afresh.
void ConsoleForgetTypedInput();
