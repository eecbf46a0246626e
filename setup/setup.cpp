// Step-time calibration: runs of 4 x stage pauses are timed in hundredths of
// a second; the delay moves towards the length at which a run lasts
// 6 x stage hundredths, i.e. one pause 15 ms.
#include "setup.h"

#include <cmath>

#include "console.h"
#include "datafile.h"
#include "palette.h"
#include "player.h"

namespace {

constexpr int TITLE_INDENT = 10;
constexpr int PROGRESS_INDENT = 19;

SetupState setupState;

// Nearest whole number, a value exactly halfway going to the even neighbour
// (the default rounding mode does exactly that).
int64_t RoundHalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

int TargetHundredths(int stage) { return TARGET_PER_STAGE * stage; }

int PausesPerRun(int stage) { return PAUSES_PER_STAGE * stage; }

int ProgressPercent(int stage) { return PROGRESS_PER_STAGE * (stage - 1); }

int BarCount(int stage) { return BARS_PER_STAGE * (stage - 1); }

// The console pauses 0..65535 ms; a delay that has gone to 0 or below does
// not pause at all.
int PauseLength(int delay) { return delay > 0 ? delay : 0; }

int StepTimeOf(int delay) { return static_cast<int>(RoundHalfEven(delay / STEP_TIME_DIVISOR)); }

void WriteBlanks(int count) {
  for (int i = 1; i <= count; ++i) WriteChar(' ');
}

void WriteProgressBar(int bars) {
  WriteChar('[');
  for (int i = 1; i <= BAR_INSIDE_WIDTH; ++i) WriteChar(i <= bars ? '|' : ' ');
  WriteChar(']');
  WriteLineEnd();
}

[[noreturn]] void StopOnFileError(SetupState &state) {
  DiscardWriter(state.optionsWriter);
  RunTimeError(state.fileStatus);
}

} // namespace

void StartSetup(SetupState &state) {
  state.delay = START_DELAY;
  state.stage = START_STAGE;
  state.elapsed = 0;
}

void ShowProgressScreen(const SetupState &state) {
  // The first screen clears in the window's own colours; every later one in
  // 7 on 0, left by the ResetColors at the end of the one before.
  ClearScreen();
  SetTextColor(COLOR_GREEN);
  WriteLineEnd();
  WriteBlanks(TITLE_INDENT);
  WriteText("Calculating delay time. It may take few minutes.");
  WriteLineEnd();
  WriteBlanks(PROGRESS_INDENT);
  WriteText("Installation progress: ");
  WriteNumber(ProgressPercent(state.stage));
  WriteText("%");
  SetTextColor(COLOR_LIGHT_CYAN);
  MoveCursor(BAR_COLUMN, BAR_ROW);
  WriteProgressBar(BarCount(state.stage));
  ResetColors();
}

// A run that starts anywhere inside a hundredth could measure one more or one
// less than the same run started at its beginning; starting right after the
// hundredths change makes the result depend on the pauses alone.
void WaitForNextHundredth() {
  int before = ReadClock().hundredths;
  for (int i = 1; i <= SYNC_PAUSES_MAX && ReadClock().hundredths == before; ++i) SleepMs(SYNC_PAUSE_MS);
}

void MeasureRun(SetupState &state) {
  WaitForNextHundredth();
  int start = ReadClock().hundredths;
  for (int i = 1; i <= PausesPerRun(state.stage); ++i) SleepMs(PauseLength(state.delay));
  int end = ReadClock().hundredths;
  // Only the hundredths are compared: a run is measured modulo one second.
  state.elapsed = static_cast<int16_t>(end >= start ? end - start : end - start + HUNDREDTHS_PER_SECOND);
}

void AdjustDelay(SetupState &state) {
  double change = ADJUST_SPAN / state.stage / ADJUST_DIVISOR;
  int target = TargetHundredths(state.stage);
  if (state.elapsed < target)
    state.delay = static_cast<int16_t>(RoundHalfEven(state.delay + change));
  else if (state.elapsed > target)
    state.delay = static_cast<int16_t>(RoundHalfEven(state.delay - change));
}

void CheckStage(SetupState &state) {
  int miss = TargetHundredths(state.stage) - state.elapsed;
  if (miss >= -SETTLE_TOLERANCE && miss <= SETTLE_TOLERANCE) ++state.stage;
}

void RunCalibrationCycle(SetupState &state) {
  ShowProgressScreen(state);
  MeasureRun(state);
  AdjustDelay(state);
  CheckStage(state); // with the stage the run was measured in
}

void WriteOptionsFile(SetupState &state) {
  TextWriter &writer = state.optionsWriter;
  FileStatus &status = state.fileStatus;
  if (!OpenWriter(writer, OPTIONS_FILE, status)) RunTimeError(status);
  if (!WriteIntegerTo(writer, StepTimeOf(state.delay), status)) StopOnFileError(state);
  if (!WriteLineEndTo(writer, status)) StopOnFileError(state);
  if (!CloseWriter(writer, status)) StopOnFileError(state);
  if (!CommitWriter(writer, status)) StopOnFileError(state);
}

void ShowClosingScreen(const SetupState &state) {
  ClearScreen(); // in 7 on 0, as the last progress screen left the colours
  SetTextColor(COLOR_YELLOW);
  WriteText("Installation completed succesfully!");
  WriteLineEnd();
  WriteText("Start game by running game.");
  WriteLineEnd();
  WriteText("Your step-time is ");
  WriteNumber(state.delay);
  WriteLineEnd();
  if (state.closingNote[0] != 0) {
    WriteLineEnd();
    SetTextColor(COLOR_LIGHT_GREY);
    WriteText(state.closingNote);
  }
}

void SetupSetClosingNote(const char *text) {
  int length = 0;
  while (length < CLOSING_NOTE_MAX && text[length] != 0) {
    setupState.closingNote[length] = text[length];
    ++length;
  }
  setupState.closingNote[length] = 0;
}

void SetupMain() {
  StartSetup(setupState);
  while (setupState.stage != FINAL_STAGE) RunCalibrationCycle(setupState);
  WriteOptionsFile(setupState);
  ShowClosingScreen(setupState);
  ReadKeyCode(); // any key ends the program
  EndProgram(0);
}
