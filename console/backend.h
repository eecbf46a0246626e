// What a backend supplies to the console operations (console.cpp). Exactly
// one backend is linked into each program: terminal.cpp or headless.cpp.
#pragma once

#include "console.h"

void BackendOpen();
[[noreturn]] void BackendEnd(int exitCode);
void BackendFlush();
bool BackendKeyWaiting();
int BackendReadKey(); // one key code; waits
void BackendSleep(int ms);
void BackendPaceFrame(int periodMs); // see PaceFrame
ClockTime BackendClock();

// Supplied by the console core to the backends: forgets the typed line being
// read, so that a headless reset starts typed input afresh.
void ConsoleForgetTypedInput();
