// Start-up and the frame loop: one thread, one loop; a frame steps the
// world, draws it, pauses and then hands the world at most one key, and
// whatever that key's command reads.
#include <cstring>

#include "console.h"
#include "datafile.h"
#include "game.h"
#include "pace.h"
#include "player.h"

namespace {

// OPTIONS.DAT holds a quarter of the calibrated 15 ms pause (setup writes
// the delay divided by 4): when the format was made, the frame's own steps
// took about three quarters of a frame. They take almost nothing now, so a
// frame lasts FRAME_PERIOD_IN_STEP_TIMES step times from the start of the one
// before (pace.h).

bool ReadOptionsFile(int32_t &value, FileStatus &status) {
  TextReader reader;
  if (!OpenReader(reader, OPTIONS_FILE, status)) return false;
  if (!ReadInteger(reader, value, status)) {
    FileStatus ignored;
    CloseReader(reader, ignored);
    return false;
  }
  return CloseReader(reader, status);
}

// A recording's start: the first level a key loads takes over the state its
// run began with.
void TakeEntryOption(Game &game, uint8_t cause) {
  if (!game.options.hasEntry || game.entryTaken) return;
  if (cause != LOAD_SAVED && cause != LOAD_BY_NAME && cause != LOAD_RESTART) return;
  game.entryTaken = true;
  ApplyEntryState(game.world, game.options.entry);
  game.entry = game.options.entry;
}

} // namespace

// What a step did, as the game keeps it: the records, the end of the game, a
// file error that stops it.
void TakeResult(Game &game, const FrameResult &result) {
  if (result.exitReached) RecordExitReached(game);
  if (result.won) {
    RecordGameEnd(game, "won");
    EndProgram(0); // the picture is left standing
  }
  if (result.fatal) RunTimeError(game.levels.status);
  for (int i = 1; i <= result.loadCount; ++i) {
    TakeEntryOption(game, result.loads[i]);
    RecordLevelLoad(game, static_cast<LevelLoadCause>(result.loads[i]));
  }
  if (result.quit) {
    RecordGameEnd(game, "quit");
    // In the colours the last frame output left set.
    ClearScreen();
    EndProgram(0);
  }
  NoticeResult(game, result);
}

FrameInput InputFor(Game &game) {
  FrameInput input{};
  input.entry = &game.entry;
  return input;
}

int FramePeriodMs(const Game &game) { return FRAME_PERIOD_IN_STEP_TIMES * game.StepTime; }

namespace {

// ... and a failure shown on row 50 until a key.
void TakeAndShowResult(Game &game, const FrameResult &result) {
  TakeResult(game, result);
  if (result.refused != REFUSED_NONE) {
    ShowRefusal(game, result);
    NoticeWaitEnded(game);
  }
}

// The key's command and every read it makes, in the order the frame takes
// them.
void FinishFrame(Game &game, FrameResult result) {
  for (;;) {
    TakeAndShowResult(game, result);
    if (result.wait == WAIT_SIDE_KEY) {
      FrameInput input = InputFor(game);
      input.hasKey = true;
      input.key = static_cast<uint8_t>(ReadGameKey(game));
      result = Step(game.world, input);
    } else if (result.wait == WAIT_LEVEL_NAME) {
      result = PromptLevelName(game);
      TakeAndShowResult(game, result);
      // The typed name, and a scroll its line end may have caused, stand
      // outside the frame images: the whole picture is sent again.
      ForceFullRedraw(game.picture);
      return;
    } else {
      return;
    }
  }
}

} // namespace

void PressGameKey(Game &game, int code) {
  game.world.pending.wait = WAIT_FRAME_KEY;
  FrameInput input = InputFor(game);
  input.hasKey = true;
  input.key = static_cast<uint8_t>(code);
  NoticeKeyTaken(game);
  FinishFrame(game, Step(game.world, input));
}

int ReadGameKey(Game &game) {
  int key = ReadKeyCode();
  RecordKey(game, static_cast<uint8_t>(key));
  return key;
}

// The step time is the first number of OPTIONS.DAT; its low 16 bits are kept,
// so a number outside 0..65535 wraps. There is no default.
void ReadStepTime(Game &game) {
  int32_t value = 0;
  FileStatus status;
  if (!ReadOptionsFile(value, status)) RunTimeError(status);
  game.StepTime = static_cast<uint16_t>(value);
}

// The first level is loaded before OPTIONS.DAT is read, so a missing level
// stops the program before the options file is opened. The screen is not
// cleared.
void GameStartUp(Game &game) {
  const GameOptions &options = game.options;
  FrameResult result = BeginGame(game.world, game.levels, options.startLevel, options.loadName, &game.entry);
  if (result.fatal) RunTimeError(game.levels.status);
  ReadStepTime(game);
  ConsoleTakeHintKey();
  if (options.record) {
    RecordsOpen(game);
    RecordLevelLoad(game, static_cast<LevelLoadCause>(result.loads[1]));
  }
}

// Only a key's command is refused, never the world's own movement.
void MoveAndShowFrame(Game &game) {
  ++game.framesStarted;
  FrameResult moved = Step(game.world, InputFor(game));
  TakeResult(game, moved);
  NoticeFrameEnd(game);
  ComposeFrame(game.picture, game.world);
  OutputFrame(game.picture);
}

void RunFrame(Game &game) {
  MoveAndShowFrame(game);
  PaceFrame(FramePeriodMs(game));
  // At most one key per frame, taken after the pause; the loop never waits
  // for the keyboard here.
  FrameInput input = InputFor(game);
  if (KeyWaiting()) {
    input.hasKey = true;
    input.key = static_cast<uint8_t>(ReadGameKey(game));
    NoticeKeyTaken(game);
  }
  FinishFrame(game, Step(game.world, input));
  RecordFrameEnd(game);
  // Between two frames, where the frame would have been the same without it.
  if (ConsoleTakeHintAsked()) GiveHint(game);
}
