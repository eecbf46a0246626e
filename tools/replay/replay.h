// The replay runner: the three programs' main routines under the headless
// console, driven by a key script.
#pragma once

#include <cstdint>

#include "exit_codes.h"
#include "game.h"

struct ReplayOptions {
  int64_t frames; // -1: run to the end of the script
  bool trace;
  bool world;
  bool screen;
};

// How a run ended: "exit" (with the program's code), "frames" or "input".
struct ReplayEnd {
  const char *kind;
  int code;
  int64_t frames;
};

// Runs the game frame by frame, printing a trace line per complete frame
// when asked.
// `gameOptions` are the game's own start-up options (those after "--").
ReplayEnd ReplayGame(const ReplayOptions &options, const GameOptions &gameOptions);
// The game's grids as one JSON line (after the end line).
void PrintGameWorld();
