// Step-time calibration: times runs of pauses against the clock, adjusts the
// delay until a run lasts what it should, and writes the step time for the
// game to OPTIONS.DAT.
#pragma once

#include <cstdint>

#include "datafile.h"

constexpr int16_t START_DELAY = 10; // milliseconds
constexpr int16_t START_STAGE = 4;  // the earlier stages are never run
constexpr int16_t FINAL_STAGE = 6;  // reaching it ends the calibration

constexpr int TARGET_PER_STAGE = 6;    // hundredths a run of a stage should last, per stage
constexpr int PAUSES_PER_STAGE = 4;    // pauses in a run, per stage
constexpr int PROGRESS_PER_STAGE = 20; // percent shown, per stage before the current one
constexpr int BARS_PER_STAGE = 10;     // "|" in the bar, per stage before the current one
constexpr int BAR_INSIDE_WIDTH = 50;   // characters between the bar's brackets
constexpr int BAR_WIDTH = BAR_INSIDE_WIDTH + 2;
constexpr int BAR_COLUMN = 3;
constexpr int BAR_ROW = 5;
constexpr int SETTLE_TOLERANCE = 2;   // hundredths off the target that still count as met
constexpr double ADJUST_SPAN = 100.0; // a stage's delay change is ADJUST_SPAN / stage / 4
constexpr double ADJUST_DIVISOR = 4.0;
constexpr double STEP_TIME_DIVISOR = 4.0; // the step time written is the delay divided by this
constexpr int HUNDREDTHS_PER_SECOND = 100;
// Before a run the clock is watched with pauses this long, at most this many,
// until its hundredths change.
constexpr int SYNC_PAUSE_MS = 1;
constexpr int SYNC_PAUSES_MAX = 20;

// A note for the closing screen, shown below its messages after a blank row
// when one is given (the launcher says there what starts the game).
constexpr int CLOSING_NOTE_MAX = 79; // a row, without its last column

// The whole state of the program for the whole run.
struct SetupState {
  int16_t delay;   // the pause under calibration, milliseconds; may go negative
  int16_t stage;   // START_STAGE .. FINAL_STAGE
  int16_t elapsed; // hundredths the last run took, modulo one second
  TextWriter optionsWriter;
  FileStatus fileStatus;
  char closingNote[CLOSING_NOTE_MAX + 1]; // empty: none
};

void StartSetup(SetupState &state);

// One calibration cycle: the progress screen, a timed run, the adjustment of
// the delay and the stage test.
void RunCalibrationCycle(SetupState &state);
void ShowProgressScreen(const SetupState &state);
void WaitForNextHundredth();
void MeasureRun(SetupState &state);
void AdjustDelay(SetupState &state);
void CheckStage(SetupState &state);

// Writes OPTIONS.DAT; any failure stops the program with the run-time error.
void WriteOptionsFile(SetupState &state);
void ShowClosingScreen(const SetupState &state);

// Keeps the first CLOSING_NOTE_MAX characters of text as the closing note.
void SetupSetClosingNote(const char *text);
[[noreturn]] void SetupMain();
