// The game under replay (being written).
#include "replay.h"

ReplayEnd ReplayGame(const ReplayOptions &) { return ReplayEnd{"frames", 0, 0}; }
void PrintGameWorld() {}
