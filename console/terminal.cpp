// Terminal backend (placeholder until the real one lands).
#include <cstdlib>

#include "backend.h"

void BackendOpen() {}
void BackendEnd(int exitCode) { std::exit(exitCode); }
void BackendFlush() {}
bool BackendKeyWaiting() { return false; }
int BackendReadKey() { return 0; }
void BackendSleep(int) {}
ClockTime BackendClock() { return ClockTime{0, 0, 0, 0}; }
