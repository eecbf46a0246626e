// The game's pace: a frame starts FRAME_PERIOD_IN_STEP_TIMES step times (the
// milliseconds of OPTIONS.DAT) after the one before; at the calibrated step
// time that is 16 ms, 62.5 frames a second, the rate every time in frames is
// told in.
#pragma once

constexpr int FRAME_PERIOD_IN_STEP_TIMES = 4;
constexpr int CALIBRATED_STEP_TIME = 4;
constexpr double FRAMES_PER_SECOND = 1000.0 / (FRAME_PERIOD_IN_STEP_TIMES * CALIBRATED_STEP_TIME);
