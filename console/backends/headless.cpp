// The headless backend: the screen model is the display, keys come from a
// script, and pauses advance a virtual clock instead of sleeping.
#include "headless.h"

#include <cmath>

#include "backend.h"
#include "key_script.h"
#include "screen.h"

namespace {

constexpr double NOON_MS = 12.0 * 3600.0 * 1000.0;
constexpr double DAY_MS = 24.0 * 3600.0 * 1000.0;

struct HeadlessState {
  KeyScript script;
  int64_t frame;
  double clockMs;
  double frameStartMs; // where the virtual clock stood when the last frame began
  double sleepFactor;
  double sleepExtraMs;
  bool framePollDue; // a frame's pause came: its key poll may take the hint key
};
HeadlessState state;

// A pause of ms milliseconds moves the virtual clock by ms x factor + extra.
double VirtualPauseMs(int ms) {
  return ms > 0 ? ms * state.sleepFactor + state.sleepExtraMs : state.sleepExtraMs;
}

} // namespace

void HeadlessReset() {
  KeyScriptClear(state.script);
  state.frame = 0;
  state.clockMs = NOON_MS;
  state.frameStartMs = NOON_MS;
  state.sleepFactor = 1.0;
  state.sleepExtraMs = 0.0;
  state.framePollDue = false;
  ConsoleForgetTypedInput();
  ScreenModel &screen = Screen();
  ScreenReset(screen);
  screen.fg = 7;
  screen.bg = 0;
  for (int row = 1; row <= CONSOLE_ROWS; ++row) {
    for (int column = 1; column <= CONSOLE_COLS; ++column)
      screen.cells[row][column] = ScreenCell{U' ', 7, 0, true};
    ScreenRowChanged(screen, row);
  }
}

bool HeadlessLoadScript(const char *text, size_t length, char *error, int errorCapacity) {
  return KeyScriptLoad(state.script, text, length, error, errorCapacity);
}

void HeadlessSetKeys(const char *keys, int count) { KeyScriptAppendKeys(state.script, keys, count); }

void HeadlessSetFrame(int64_t frame) { state.frame = frame; }

bool HeadlessKeysLeft() { return KeyScriptKeysLeft(state.script); }

int64_t HeadlessLastScriptFrame() { return KeyScriptLastFrame(state.script); }

void HeadlessSetSleep(double factor, double extraMs) {
  state.sleepFactor = factor;
  state.sleepExtraMs = extraMs;
}

double HeadlessClockMs() { return state.clockMs; }

void BackendOpen() {}

void BackendEnd(int exitCode) { throw ProgramEnded{exitCode}; }

void BackendFlush() {}

// No terminal to hand over: a program started meanwhile does not touch the
// screen model, and every end keeps the model as it is.
void BackendHandOver() {}
void BackendTakeBack() {}
void BackendLeaveClearedAtEnd() {}
bool BackendSaysLastWordsAtEnd() { return false; } // the explanation goes out at once

// The hint key is taken at the key poll after a frame's pause, as the
// terminal takes it, so that a script plays the game's hint as a player would.
bool BackendKeyWaiting() {
  bool waiting = KeyScriptKeyQueued(state.script, state.frame);
  if (!state.framePollDue || !ConsoleHintKeyTaken()) return waiting;
  state.framePollDue = false;
  int key = 0;
  while (waiting && state.script.keys[state.script.nextKey] == HINT_KEY &&
         KeyScriptTakeKey(state.script, key)) {
    ConsoleAskHint();
    waiting = KeyScriptKeyQueued(state.script, state.frame);
  }
  return waiting;
}

void BackendPause() {} // a script's keys go on at once

int BackendReadKey() {
  int key = 0;
  if (!KeyScriptTakeKey(state.script, key)) throw InputEnded{};
  return key;
}

void BackendSleep(int ms) { state.clockMs += VirtualPauseMs(ms); }

// The frame's period counts as a pause from the previous frame's start, so the
// clock moves to each frame's start and never back.
void BackendPaceFrame(int periodMs) {
  double start = state.frameStartMs + VirtualPauseMs(periodMs);
  if (start > state.clockMs) state.clockMs = start;
  state.frameStartMs = state.clockMs;
  state.framePollDue = true;
}

// The time of day of a clock that may have run for any number of days, or
// backwards before the first.
ClockTime BackendClock() {
  double dayMs = std::fmod(state.clockMs, DAY_MS);
  if (dayMs < 0) dayMs += DAY_MS;
  if (!(dayMs >= 0 && dayMs < DAY_MS)) dayMs = 0; // a day short of 0 that rounded to a whole day
  auto wholeMs = static_cast<int64_t>(dayMs);
  ClockTime time;
  time.hours = static_cast<int>(wholeMs / 3600000);
  time.minutes = static_cast<int>(wholeMs / 60000 % 60);
  time.seconds = static_cast<int>(wholeMs / 1000 % 60);
  time.hundredths = static_cast<int>(wholeMs % 1000 / 10);
  return time;
}
