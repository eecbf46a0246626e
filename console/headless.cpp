// The headless backend: the screen model is the display, keys come from a
// script, and pauses advance a virtual clock instead of sleeping.
#include "headless.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "backend.h"
#include "screen.h"

namespace {

// Clock values are milliseconds counted from midnight; a reset starts at 43,200,000, which reads
// as 12:00:00.00.
constexpr double NOON_MS = 12.0 * 3600.0 * 1000.0;
constexpr double DAY_MS = 24.0 * 3600.0 * 1000.0;

struct ScriptLine {
  int64_t frame;
  size_t keysEnd; // one past this line's last key in `keys`
};

// The script is loaded before a run; during the run nothing grows, so the
// key queue is a window [nextKey, joinedEnd) over the script's keys.
struct HeadlessState {
  // Keys of all loaded lines, end to end and with escapes already decoded; nextKey <= joinedEnd <=
  // keys.size() holds throughout a run.
  std::vector<uint8_t> keys;
  std::vector<ScriptLine> lines;
  size_t nextLine;  // first line not yet joined to the queue
  size_t joinedEnd; // keys of joined lines end here
  size_t nextKey;
  int64_t frame;
  double clockMs;
  double sleepFactor;
  double sleepExtraMs;
};
// Starts zeroed, with a sleep factor of 0, so HeadlessReset has to run first for pauses to advance
// the clock by their length.
HeadlessState state;

// Needs nextLine < lines.size(); both callers test that first.
void JoinNextLine() {
  state.joinedEnd = state.lines[state.nextLine].keysEnd;
  ++state.nextLine;
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Appends the keys of one KEYS text; false on a malformed escape.
bool ParseKeys(const char *text, size_t length, std::vector<uint8_t> &keys) {
  for (size_t i = 0; i < length; ++i) {
    char ch = text[i];
    if (ch != '\\') {
      keys.push_back(static_cast<uint8_t>(ch));
      continue;
    }
    if (++i >= length) return false;
    switch (text[i]) {
    case 'r': keys.push_back(13); break;
    case 'e': keys.push_back(27); break;
    case 'b': keys.push_back(8); break;
    case 't': keys.push_back(9); break;
    case 's': keys.push_back(32); break;
    case '\\': keys.push_back('\\'); break;
    case 'x': {
      // Both hex digits must lie inside the text. For \x1b, i is 1 at the x and length is 4, so 3
      // < 4 passes and 1 * 16 + 11 gives 27.
      if (i + 2 >= length) return false;
      int high = HexDigit(text[i + 1]);
      int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return false;
      keys.push_back(static_cast<uint8_t>(high * 16 + low));
      i += 2;
      break;
    }
    default: return false;
    }
  }
  return true;
}

} // namespace

void HeadlessReset() {
  state.keys.clear();
  state.lines.clear();
  state.nextLine = 0;
  state.joinedEnd = 0;
  state.nextKey = 0;
  state.frame = 0;
  state.clockMs = NOON_MS;
  state.sleepFactor = 1.0;
  state.sleepExtraMs = 0.0;
  ConsoleForgetTypedInput();
  ScreenModel &screen = Screen();
  ScreenReset(screen);
  screen.fg = 7;
  screen.bg = 0;
  // Cells are set directly to written blanks, colour 7 on 0, instead of the unwritten
  // window-coloured ones ScreenReset leaves, so each row must be reported as changed.
  for (int row = 1; row <= CONSOLE_ROWS; ++row) {
    for (int column = 1; column <= CONSOLE_COLS; ++column)
      screen.cells[row][column] = ScreenCell{U' ', 7, 0, true};
    ScreenRowChanged(screen, row);
  }
}

// Adds to what is already loaded. On failure the lines before the bad one, and any keys decoded
// from it, stay in the state, so reset before loading again.
bool HeadlessLoadScript(const char *text, char *error, int errorCapacity) {
  size_t lineNumber = 0;
  int64_t lastFrame = 0;
  const char *cursor = text;
  while (*cursor != 0) {
    const char *end = std::strchr(cursor, '\n');
    size_t length = end != nullptr ? static_cast<size_t>(end - cursor) : std::strlen(cursor);
    const char *next = end != nullptr ? end + 1 : cursor + length;
    ++lineNumber;
    if (length > 0 && cursor[length - 1] == '\r') --length;
    if (length == 0 || cursor[0] == '#') {
      cursor = next;
      continue;
    }
    size_t i = 0;
    int64_t frame = 0;
    // Stopping at 2^50 keeps the multiplication from overflowing; a digit left over is then not a
    // blank and makes the line malformed.
    while (i < length && cursor[i] >= '0' && cursor[i] <= '9' && frame < (int64_t{1} << 50))
      frame = frame * 10 + (cursor[i++] - '0');
    // One blank separates frame and keys, and further blanks are keys. A frame alone is valid and
    // adds none; frames may repeat but not decrease.
    bool malformed = i == 0 || (i < length && cursor[i] != ' ') || frame < lastFrame;
    if (!malformed && i < length) malformed = !ParseKeys(cursor + i + 1, length - i - 1, state.keys);
    if (malformed) {
      std::snprintf(error, static_cast<size_t>(errorCapacity), "script line %zu is not FRAME KEYS",
                    lineNumber);
      return false;
    }
    lastFrame = frame;
    // Lines of 3 and 2 keys in an empty script get keysEnd 3 and 5.
    state.lines.push_back(ScriptLine{frame, state.keys.size()});
    cursor = next;
  }
  return true;
}

// The bytes are taken as they are, without escapes, and are due from frame 0.
void HeadlessSetKeys(const char *keys, int count) {
  for (int i = 0; i < count; ++i) state.keys.push_back(static_cast<uint8_t>(keys[i]));
  state.lines.push_back(ScriptLine{0, state.keys.size()});
}

void HeadlessSetFrame(int64_t frame) { state.frame = frame; }

// Also counts keys of lines not yet due, unlike BackendKeyWaiting.
bool HeadlessKeysLeft() { return state.nextKey < state.keys.size(); }

int64_t HeadlessLastScriptFrame() { return state.lines.empty() ? 0 : state.lines.back().frame; }

void HeadlessSetSleep(double factor, double extraMs) {
  state.sleepFactor = factor;
  state.sleepExtraMs = extraMs;
}

double HeadlessClockMs() { return state.clockMs; }

void BackendOpen() {}

// Throwing unwinds to the runner and still never returns to the caller.
void BackendEnd(int exitCode) { throw ProgramEnded{exitCode}; }

void BackendFlush() {}

// Joins every line due by the current frame, so keys of several lines can queue up.
bool BackendKeyWaiting() {
  while (state.nextLine < state.lines.size() && state.lines[state.nextLine].frame <= state.frame)
    JoinNextLine();
  return state.nextKey < state.joinedEnd;
}

int BackendReadKey() {
  // A read that waits takes the next line at once, whatever its frame.
  while (state.nextKey >= state.joinedEnd) {
    // No further key can arrive, so waiting would never end. The loop is needed because a joined
    // line may hold no keys.
    if (state.nextLine >= state.lines.size()) throw InputEnded{};
    JoinNextLine();
  }
  return state.keys[state.nextKey++];
}

// With factor 1.5 and extra 2, a pause of 10 adds 17 ms; a pause of 0 or less adds just the extra.
void BackendSleep(int ms) {
  if (ms > 0)
    state.clockMs += ms * state.sleepFactor + state.sleepExtraMs;
  else
    state.clockMs += state.sleepExtraMs;
}

ClockTime BackendClock() {
  // Drops whole days: 90,000,000 ms leaves 3,600,000, which is 01:00. The stored clock itself
  // keeps growing past midnight.
  double dayMs = state.clockMs - DAY_MS * static_cast<double>(static_cast<int64_t>(state.clockMs / DAY_MS));
  auto wholeMs = static_cast<int64_t>(dayMs);
  ClockTime time;
  time.hours = static_cast<int>(wholeMs / 3600000);
  time.minutes = static_cast<int>(wholeMs / 60000 % 60);
  time.seconds = static_cast<int>(wholeMs / 1000 % 60);
  time.hundredths = static_cast<int>(wholeMs % 1000 / 10);
  return time;
}
