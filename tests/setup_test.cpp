// Setup under the headless console. Pauses do not sleep: a pause of ms
// milliseconds moves the virtual clock by ms x factor + extra (a pause of 0 by
// extra alone), and the clock starts at 12:00:00.000, so every run of pauses
// lasts an exact, chosen time and the calibration can be followed step by step.
#include "work_folder.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console.h"
#include "headless.h"
#include "screen.h"
#include "screen_rows.h"
#include "setup.h"

namespace {

// A row as it should stand: the text, then blanks to the end of the row.
std::string Padded(const std::string &text) { return text + std::string(CONSOLE_COLS - text.size(), ' '); }

std::string FileBytes(const char *name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

struct RunResult {
  bool ended; // EndProgram was called
  int exitCode;
  bool inputEnded; // a key read found the script used up
};

RunResult RunSetup(double factor, double extraMs, const std::string &keys) {
  HeadlessSetSleep(factor, extraMs);
  HeadlessSetKeys(keys.data(), static_cast<int>(keys.size()));
  try {
    SetupMain();
  } catch (const ProgramEnded &ended) {
    return RunResult{true, ended.exitCode, false};
  } catch (const InputEnded &) {
    return RunResult{false, 0, true};
  }
  return RunResult{false, 0, false};
}

using SetupTest = WorkFolderTest;

void ExpectClosingScreen(const std::string &delayText) {
  EXPECT_EQ(RowText(1), Padded("Installation completed succesfully!"));
  EXPECT_EQ(RowText(2), Padded("Start game by running game."));
  EXPECT_EQ(RowText(3), Padded("Your step-time is " + delayText));
  EXPECT_EQ(Screen().cells[1][1].fg, 14);
  EXPECT_EQ(Screen().cells[3][18].fg, 14);
  EXPECT_EQ(Screen().cells[3][18].bg, 0);
  EXPECT_EQ(RowText(4), Padded(""));
}

struct CalibrationCase {
  const char *name;
  double factor;
  double extraMs;
  const char *optionsBytes;
  const char *shownDelay;
};

// Whole runs, cycle by cycle ("h" = hundredths read from the clock):
// - factor 1.5: a pause of 10 lasts 15 ms. Stage 4: 16 pauses = 240 ms, h 0 -> 24,
//   24 is the target: delay stays 10, stage 5. Stage 5: 20 pauses = 300 ms,
//   h 24 -> 54, 30 is the target: stage 6. OPTIONS.DAT gets 10 / 4 = 2.5 -> 2.
// - factor 0.1, extra 15: a pause of d lasts d / 10 + 15 ms. Stage 4: 16 x 16 ms
//   = 256 ms, h 0 -> 25, above 24: delay 10 - 6.25 -> 4, within 2: stage 5.
//   Stage 5: 20 x 15.4 ms = 308 ms, clock 564 ms, h 25 -> 56 = 31, above 30:
//   delay 4 - 5 = -1, within 2: stage 6. OPTIONS.DAT gets -0.25 -> 0.
// - factor 1: pauses last what they say. Stage 4: 160 ms, h 0 -> 16, below:
//   delay 16.25 -> 16, 8 off, stays. 256 ms, h 16 -> 41 = 25: delay 9.75 -> 10,
//   stage 5. 200 ms, h 41 -> 61 = 20: delay 15, stays. 300 ms, h 61 -> 91 = 30:
//   stage 6. OPTIONS.DAT gets 3.75 -> 4.
const CalibrationCase CALIBRATION_CASES[] = {
    {"first run on target", 1.5, 0.0, "2\r\n", "10"},
    {"25 then 31", 0.1, 15.0, "0\r\n", "-1"},
    {"four cycles", 1.0, 0.0, "4\r\n", "15"},
};

TEST_F(SetupTest, CalibrationWritesStepTimeAndShowsDelay) {
  for (const CalibrationCase &c : CALIBRATION_CASES) {
    SCOPED_TRACE(c.name);
    HeadlessReset();
    RunResult result = RunSetup(c.factor, c.extraMs, "x");
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(FileBytes("OPTIONS.DAT"), c.optionsBytes);
    ExpectClosingScreen(c.shownDelay);
  }
}

TEST_F(SetupTest, ClosingScreenWaitsForOneKey) {
  RunResult waiting = RunSetup(1.5, 0.0, "");
  EXPECT_TRUE(waiting.inputEnded);
  ExpectClosingScreen("10");
  EXPECT_EQ(FileBytes("OPTIONS.DAT"), "2\r\n"); // written before the closing screen

  HeadlessReset();
  RunResult ended = RunSetup(1.5, 0.0, "ab");
  EXPECT_TRUE(ended.ended);
  EXPECT_EQ(ended.exitCode, 0);
  EXPECT_TRUE(HeadlessKeysLeft()); // "b" is never read
}

TEST_F(SetupTest, EveryRunStartsAfreshWhateverOptionsHolds) {
  std::ofstream("OPTIONS.DAT", std::ios::binary) << "99\r\nrest of an older file\r\n";
  RunSetup(1.5, 0.0, "x");
  EXPECT_EQ(FileBytes("OPTIONS.DAT"), "2\r\n");
}

void ExpectProgressScreen(int percent, int bars) {
  EXPECT_EQ(RowText(1), Padded(""));
  EXPECT_EQ(RowText(2), Padded(std::string(10, ' ') + "Calculating delay time. It may take few minutes."));
  EXPECT_EQ(RowText(3),
            Padded(std::string(19, ' ') + "Installation progress: " + std::to_string(percent) + "%"));
  EXPECT_EQ(RowText(4), Padded(""));
  std::string bar = "[" + std::string(bars, '|') + std::string(BAR_INSIDE_WIDTH - bars, ' ') + "]";
  EXPECT_EQ(bar.size(), 52u);
  EXPECT_EQ(RowText(5), Padded("  " + bar));
  EXPECT_EQ(RowText(6), Padded(""));
  EXPECT_EQ(Screen().cells[2][11].fg, 2);
  EXPECT_EQ(Screen().cells[3][20].fg, 2);
  for (int column = 3; column <= 54; ++column) EXPECT_EQ(Screen().cells[5][column].fg, 11) << column;
  EXPECT_EQ(Screen().cursorColumn, 1); // the bar ends with a line end
  EXPECT_EQ(Screen().cursorRow, 6);
  EXPECT_EQ(Screen().fg, 7);
  EXPECT_EQ(Screen().bg, 0);
}

// Each cycle draws the screen of the stage it measures, before measuring.
TEST_F(SetupTest, EachCycleShowsItsStageProgress) {
  static SetupState state;
  StartSetup(state);
  HeadlessSetSleep(1.5, 0.0); // both runs on target, one cycle per stage
  SetTextColor(13);           // the window's own colours at start
  SetBackColor(1);

  RunCalibrationCycle(state);
  ExpectProgressScreen(60, 30);
  EXPECT_EQ(Screen().cells[1][1].fg, 13); // the first clear keeps the window's colours
  EXPECT_EQ(Screen().cells[1][1].bg, 1);
  EXPECT_EQ(Screen().cells[2][11].bg, 1); // only the text colour is set
  EXPECT_EQ(state.stage, 5);

  RunCalibrationCycle(state);
  ExpectProgressScreen(80, 40);
  EXPECT_EQ(Screen().cells[1][1].fg, 7); // later clears in 7 on 0
  EXPECT_EQ(Screen().cells[1][1].bg, 0);
  EXPECT_EQ(Screen().cells[2][11].bg, 0);
  EXPECT_EQ(state.stage, FINAL_STAGE);
}

struct MeasureCase {
  const char *name;
  double leadInMs; // the clock is moved on by this before the run starts
  int stage;
  int delay;
  double factor;
  double extraMs;
  int elapsed;
};

const MeasureCase MEASURE_CASES[] = {
    {"16 pauses of 15 ms", 0, 4, 10, 1.5, 0.0, 24},         {"20 pauses of 15 ms", 0, 5, 10, 1.5, 0.0, 30},
    {"1.10 s counts as 10", 0, 4, 10, 6.875, 0.0, 10},      // 16 x 68.75 ms = 1100 ms
    {"1.10 s across a second", 950, 4, 10, 6.875, 0.0, 10}, // h 95 -> 5
    {"240 ms across a second", 950, 4, 10, 1.5, 0.0, 24},   // h 95 -> 19
    {"a delay of 0 does not pause", 0, 4, 0, 1.0, 5.0, 8},  // 16 x extra alone
    {"nor does a negative one", 0, 4, -7, 1.0, 5.0, 8},
};

TEST_F(SetupTest, RunIsMeasuredInHundredthsModuloOneSecond) {
  for (const MeasureCase &c : MEASURE_CASES) {
    SCOPED_TRACE(c.name);
    HeadlessReset();
    HeadlessSetSleep(0.0, c.leadInMs);
    SleepMs(0);
    static SetupState state;
    StartSetup(state);
    state.stage = static_cast<int16_t>(c.stage);
    state.delay = static_cast<int16_t>(c.delay);
    HeadlessSetSleep(c.factor, c.extraMs);
    MeasureRun(state);
    EXPECT_EQ(state.elapsed, c.elapsed);
    EXPECT_EQ(state.delay, c.delay);
  }
}

// Pauses a little longer than asked, as real ones are: 20 x 15.05 ms is
// 301 ms, which used to measure 30 or 31 depending on where in a hundredth the
// run began. Waiting for the hundredths to change first makes it always 30.
TEST_F(SetupTest, RunMeasuresTheSameWhereverInAHundredthItStarts) {
  for (double leadInMs = 0.0; leadInMs < 10.0; leadInMs += 0.5) {
    SCOPED_TRACE(leadInMs);
    HeadlessReset();
    HeadlessSetSleep(0.0, leadInMs);
    SleepMs(0);
    static SetupState state;
    StartSetup(state);
    state.stage = 5;
    state.delay = 10;
    HeadlessSetSleep(1.505, 0.0);
    MeasureRun(state);
    EXPECT_EQ(state.elapsed, 30);
  }
}

// A clock that never moves does not hold the run up for more than the
// bounded wait.
TEST_F(SetupTest, WaitForTheNextHundredthIsBounded) {
  HeadlessSetSleep(0.0, 0.0);
  double before = HeadlessClockMs();
  WaitForNextHundredth();
  EXPECT_EQ(HeadlessClockMs(), before);
  HeadlessSetSleep(0.01, 0.0); // 20 pauses of 0.01 ms stay inside one hundredth
  WaitForNextHundredth();
  EXPECT_NEAR(HeadlessClockMs() - before, SYNC_PAUSES_MAX * 0.01, 1e-6);
}

struct AdjustCase {
  int stage;
  int delay;
  int elapsed;
  int delayAfter;
  int stageAfter;
};

// Stage 4 moves the delay by 6.25 (rounded: 6 from a whole delay), stage 5 by 5;
// a run within 2 hundredths of the target moves on to the next stage.
const AdjustCase ADJUST_CASES[] = {
    {4, 10, 24, 10, 5}, {4, 10, 25, 4, 5},  {4, 10, 26, 4, 5},  {4, 10, 27, 4, 4}, {4, 10, 23, 16, 5},
    {4, 10, 22, 16, 5}, {4, 10, 21, 16, 4}, {4, 1, 99, -5, 4},  {4, -5, 0, 1, 4},  {5, 4, 31, -1, 6},
    {5, 10, 30, 10, 6}, {5, 10, 20, 15, 5}, {5, 10, 28, 15, 6}, {5, 10, 33, 5, 5},
};

TEST_F(SetupTest, MeasurementAdjustsDelayThenTestsStage) {
  for (const AdjustCase &c : ADJUST_CASES) {
    SCOPED_TRACE(::testing::Message()
                 << "stage " << c.stage << " delay " << c.delay << " elapsed " << c.elapsed);
    static SetupState state;
    StartSetup(state);
    state.stage = static_cast<int16_t>(c.stage);
    state.delay = static_cast<int16_t>(c.delay);
    state.elapsed = static_cast<int16_t>(c.elapsed);
    AdjustDelay(state);
    CheckStage(state);
    EXPECT_EQ(state.delay, c.delayAfter);
    EXPECT_EQ(state.stage, c.stageAfter);
  }
}

// The step time is the delay / 4, halves going to the even neighbour.
TEST_F(SetupTest, OptionsHoldsQuarterDelayRoundedHalfEven) {
  const struct {
    int delay;
    const char *bytes;
  } cases[] = {{16, "4\r\n"}, {10, "2\r\n"}, {14, "4\r\n"},  {6, "2\r\n"},   {2, "0\r\n"},
               {-1, "0\r\n"}, {-2, "0\r\n"}, {-6, "-2\r\n"}, {-9, "-2\r\n"}, {61, "15\r\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.delay);
    static SetupState state;
    StartSetup(state);
    state.delay = static_cast<int16_t>(c.delay);
    WriteOptionsFile(state);
    EXPECT_EQ(FileBytes("OPTIONS.DAT"), c.bytes);
  }
}

// The stop comes after the last progress screen, at the cursor below the
// bar, and before the closing messages; no key is read.
void ExpectRunTimeErrorAfterProgress(const RunResult &result, int code) {
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.exitCode, code);
  EXPECT_EQ(RowText(3), Padded(std::string(19, ' ') + "Installation progress: 80%"));
  std::string line = RowText(6);
  std::string expected = "Runtime error " + std::to_string(code) + " at $";
  EXPECT_EQ(line.substr(0, expected.size()), expected) << line;
  std::string location = line.substr(expected.size(), 8);
  EXPECT_EQ(location.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos) << line;
  EXPECT_EQ(line.substr(expected.size() + 8), std::string(CONSOLE_COLS - expected.size() - 8, ' '));
  EXPECT_EQ(RowText(7), Padded(""));
  EXPECT_TRUE(HeadlessKeysLeft());
}

TEST_F(SetupTest, UnwritableOptionsStopsWithRunTimeError) {
  // A folder in the place of the file: it can be neither emptied nor replaced;
  // the stop carries the system's own number for it (21, "Is a directory").
  std::filesystem::create_directory("OPTIONS.DAT");
  ExpectRunTimeErrorAfterProgress(RunSetup(1.5, 0.0, "x"), 21);
  EXPECT_TRUE(std::filesystem::is_directory("OPTIONS.DAT"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()),
            1); // no temporary file left
}

TEST_F(SetupTest, VanishedFolderStopsWithRunTimeError) {
  // The working folder is removed under the program: nothing can be created
  // in it, which counts as a missing folder (3).
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  std::filesystem::remove(PathOf("gone"));
  ExpectRunTimeErrorAfterProgress(RunSetup(1.5, 0.0, "x"), 3);
}

} // namespace
