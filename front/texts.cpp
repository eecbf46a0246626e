// The menu's words: times, speeds, and how a program ended.
#include <cstdio>
#include <cstring>

#include "front.h"
#include "palette.h"

namespace {

constexpr int EXIT_SIGNAL_BASE = 128;
constexpr int SIGNAL_HIGHEST = 31; // 128 + N above this is an error number (201), not a signal
constexpr int SIGNAL_INTERRUPT = 2;
constexpr int SIGNAL_HANG_UP = 1;
constexpr int SIGNAL_TERMINATE = 15;
constexpr int EXIT_NOT_STARTED = 127;
constexpr int64_t TENTHS_PER_MINUTE = 600;

constexpr int FRAME_MS = FRAME_PERIOD_IN_STEP_TIMES * CALIBRATED_STEP_TIME;
constexpr int MS_PER_TENTH = 100;

// Tenths of a second of `frames` at the calibrated pace, rounded.
int64_t TenthsOf(int64_t frames) { return (frames * FRAME_MS + MS_PER_TENTH / 2) / MS_PER_TENTH; }

// The first line of what a program wrote to its standard error.
void FirstLine(const char *text, char *out, int capacity) {
  // A carriage return ends the line as well as a newline, so CRLF text leaves no stray character.
  // Text that starts with a line break gives an empty result.
  int length = 0;
  while (text[length] != 0 && text[length] != '\n' && text[length] != '\r') ++length;
  // The precision stops the copy at the line's end without changing `text`; `capacity` may cut it
  // shorter still.
  std::snprintf(out, capacity, "%.*s", length, text);
}

// Null means the signal has no wording here, and DescribeProgramEnd then prints its number.
const char *SignalName(int sig) {
  switch (sig) {
  case SIGNAL_INTERRUPT: return "Ctrl-C";
  case SIGNAL_HANG_UP: return "a hang-up of the terminal";
  case SIGNAL_TERMINATE: return "a request to end (SIGTERM)";
  default: return nullptr;
  }
}

void SaidOnStandardError(FrontState &state, const ProgramEnd &end) {
  char line[CAPTURE_MAX + 1];
  FirstLine(end.captured, line, sizeof line);
  if (line[0] != 0) AddMessageLine(state, line);
}

} // namespace

// 100 frames are 16 tenths and give "1.6".
void FormatSeconds(int64_t frames, char *out, int capacity) {
  int64_t tenths = TenthsOf(frames);
  std::snprintf(out, capacity, "%lld.%lld", static_cast<long long>(tenths / 10),
                static_cast<long long>(tenths % 10));
}

// Minutes are not carried into hours. 4000 frames are 640 tenths: 1 minute with 40 tenths left
// over, so "1:04.0".
void FormatClock(int64_t frames, char *out, int capacity) {
  int64_t tenths = TenthsOf(frames);
  std::snprintf(out, capacity, "%lld:%02lld.%lld", static_cast<long long>(tenths / TENTHS_PER_MINUTE),
                static_cast<long long>(tenths % TENTHS_PER_MINUTE / 10), static_cast<long long>(tenths % 10));
}

void FormatFramesPerSecond(int stepTime, char *out, int capacity) {
  if (stepTime <= 0) {
    std::snprintf(out, capacity, "as fast as the machine goes");
    return;
  }
  // 1000 / (4 x step) to one decimal, in whole numbers: 2500 / step tenths.
  int tenths = (10000 / FRAME_PERIOD_IN_STEP_TIMES * 2 / stepTime + 1) / 2;
  std::snprintf(out, capacity, "%d.%d frames a second", tenths / 10, tenths % 10);
}

const char *ErrorInWords(int code) {
  switch (code) {
  case ERR_FILE_NOT_FOUND: return "a file it needs does not exist";
  case ERR_PATH_NOT_FOUND: return "a folder it needs does not exist";
  case ERR_ACCESS_DENIED: return "a file could not be opened (access denied, or not a plain file)";
  case ERR_INVALID_NUMBER: return "a file holds something that is not a number";
  case ERR_LEVEL_TOO_LARGE: return "a level is larger than the game can hold";
  case EXIT_USAGE: return "it did not accept how it was started";
  case EXIT_NOT_STARTED: return "it could not be started";
  default: return "a file could not be read or written";
  }
}

void SetMessage(FrontState &state, int color, const char *first, const char *second) {
  for (auto &line : state.message) line[0] = 0;
  state.messageColor = color;
  AddMessageLine(state, first);
  AddMessageLine(state, second);
}

// From the first free line on, broken between words to fit the screen (a
// word longer than a line is broken where the line ends); what finds no line
// left is not shown.
void AddMessageLine(FrontState &state, const char *text) {
  constexpr int WIDTH = MESSAGE_MAX - 1;
  int line = 1;
  while (line <= MESSAGE_LINES && state.message[line][0] != 0) ++line;
  while (*text != 0 && line <= MESSAGE_LINES) {
    int take = static_cast<int>(std::strlen(text));
    if (take > WIDTH) {
      take = WIDTH;
      while (take > 0 && text[take] != ' ') --take;
      if (take == 0) take = WIDTH;
    }
    std::snprintf(state.message[line++], MESSAGE_MAX, "%.*s", take, text);
    text += take;
    while (*text == ' ') ++text;
  }
}

// Exit codes: 0 a normal end; 128 + N the end by signal N (the programs
// restore the terminal first); anything else a run-time error's number.
void DescribeProgramEnd(FrontState &state, const char *what, const ProgramEnd &end, bool errorNumbers) {
  char line[MESSAGE_MAX * 2];
  // Tested first, because the exit code is not consulted for a program that never ran.
  if (!end.started) {
    std::snprintf(line, sizeof line, "%s could not be started.", what);
    SetMessage(state, COLOR_LIGHT_RED, line);
    SaidOnStandardError(state, end);
    return;
  }
  // With `signalled` set, `code` is the signal's own number, not 128 + N.
  int sig = end.signalled ? end.code : 0;
  // Code 130 becomes signal 2, "Ctrl-C". The range is 129 to 159, so 128 itself and 201 stay
  // ordinary codes.
  if (!end.signalled && end.code > EXIT_SIGNAL_BASE && end.code <= EXIT_SIGNAL_BASE + SIGNAL_HIGHEST)
    sig = end.code - EXIT_SIGNAL_BASE;
  if (end.code == 0 && !end.signalled) {
    std::snprintf(line, sizeof line, "%s ended.", what);
    SetMessage(state, COLOR_LIGHT_GREEN, line);
  } else if (sig != 0) {
    const char *name = SignalName(sig);
    if (name != nullptr)
      std::snprintf(line, sizeof line, "%s was stopped by %s.", what, name);
    else
      std::snprintf(line, sizeof line, "%s was stopped by signal %d.", what, sig);
    SetMessage(state, COLOR_YELLOW, line);
  } else if (!errorNumbers) {
    std::snprintf(line, sizeof line, "%s ended with code %d.", what, end.code);
    SetMessage(state, COLOR_LIGHT_RED, line);
  } else {
    // Only callers that set `errorNumbers` get the wording, since another program's codes need not
    // match ErrorInWords.
    std::snprintf(line, sizeof line, "%s stopped with error %d: %s.", what, end.code, ErrorInWords(end.code));
    SetMessage(state, COLOR_LIGHT_RED, line);
  }
  SaidOnStandardError(state, end);
}

void DescribeGameEnd(FrontState &state, const ProgramEnd &end, bool lastKnown, const LastGame &last) {
  if (!end.started || end.signalled || end.code != 0 || !lastKnown) {
    DescribeProgramEnd(state, "The game", end);
    return;
  }
  char time[32];
  char line[MESSAGE_MAX * 2];
  FormatClock(last.frames, time, sizeof time);
  // The game ends by itself only after the last level's exit: all nine
  // were played only when it started on the first.
  if (last.kind == END_WON) {
    int from = state.startedLevel;
    if (from == 1)
      std::snprintf(line, sizeof line, "Level %s finished: all nine levels done in %s", last.level, time);
    else if (from == LEVEL_COUNT)
      std::snprintf(line, sizeof line, "Level %s finished in %s: the last level, played alone.", last.level,
                    time);
    else if (from > 1)
      std::snprintf(line, sizeof line, "Level %s finished: levels %s to %s done in %s", last.level,
                    LevelNames[from], last.level, time);
    else
      std::snprintf(line, sizeof line, "Level %s finished in %s.", last.level, time);
    SetMessage(state, COLOR_LIGHT_GREEN, line);
    return;
  }
  std::snprintf(line, sizeof line, "You left the game on level %s after %s of play.", last.level, time);
  char saved[MESSAGE_MAX];
  if (state.savedLevel != 0)
    std::snprintf(saved, sizeof saved, "Continue starts at level %s, saved with [ in the game.",
                  LevelNames[state.savedLevel]);
  else
    std::snprintf(saved, sizeof saved, "Nothing is saved: [ in the game saves the level reached.");
  SetMessage(state, COLOR_YELLOW, line, saved);
}
