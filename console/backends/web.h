// The web backend's parts shared by its two ways of waiting (web.cpp): the
// frame's pause and a key read, each taken one look at a time, so that a
// program suspended by Asyncify (web_waits.cpp) and the page's game driven
// frame by frame from the page's timers (web_step.cpp) wait alike.
#pragma once

#include <cstdint>

#include "key_script.h"
#include "screen.h"
#include "terminal_codec.h"

constexpr int WAIT_FOREVER = -1; // until the page has news (a typed key, the page hidden or shown)

// What a wait asks for before the next look: `ms` (or WAIT_FOREVER), and
// whether the page's news may end it early.
struct WebWaitAsk {
  int ms;
  bool wakeOnNews;
};

// Where the frame's pause has got to.
enum PacePhase : uint8_t {
  PACE_NONE,   // no pause under way
  PACE_PAUSE,  // the page's pause (p, a hidden page) is looked at
  PACE_PAUSED, // waiting in it
  PACE_PLAN,   // the frame's start is chosen
  PACE_YIELD,  // a late frame lets the browser run for a moment
  PACE_NAP,    // sleeping through quiet frames
  PACE_SLEEP,  // sleeping until the frame is due
};

struct WebState {
  KeyDecoder keys;
  double lastInputMs; // when the decoder last received a byte
  ShownScreen shown;
  OutputBuffer out;
  double frameStartMs;     // page time the last paced frame began; 0 before the first
  bool wroteThisFrame;     // the screen changed since the last frame's pause
  int quietFrames;         // frames in a row that changed nothing on the screen
  double holdKeysBeforeMs; // frames due before this run without taking keys (after a nap)
  bool holdingKeys;
  bool pauseAsked; // p was typed in the frame loop
  int64_t frames;  // frames paced so far: the frame whose key poll comes next
  bool scripted;   // the game's keys come from `script`
  bool scriptOverTold;
  KeyScript script;          // loaded once at the start, before the first frame
  bool barShown;             // a notice stands over the bottom row (the page has no room beside the picture)
  uint32_t barNoticeChanges; // ConsoleNoticeChanges when it was drawn
  // The frame's pause under way.
  uint8_t pacePhase; // a PacePhase
  int pacePeriodMs;
  bool pauseWaited; // the page's pause held this frame
  bool pauseShown;  // ... and it was p's, shown on the page
  double dueMs;     // when the frame is due
  double sleepEndMs;
};
extern WebState web;

// The p pause outside a frame's pause (after the hint): true while it holds,
// with `ask` saying how long to wait before looking again.
bool WebPauseHolds(WebWaitAsk &ask);
// Begins the pause after a frame (see PaceFrame).
void WebPaceBegin(int periodMs);
// True once the frame may start; otherwise `ask` says how long to wait
// before looking again.
bool WebPaceGoOn(WebWaitAsk &ask);
// How long a key read waits before it looks again: 0 when a key can be
// taken now; a time to settle a lone Escape; else WAIT_FOREVER.
int WebKeyReadWait();
int WebTakeKey(); // the key WebKeyReadWait found
