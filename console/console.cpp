// The console operations over the screen model; waits, keys and the clock
// are the linked backend's.
#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backend.h"
#include "keys.h"
#include "palette.h"
#include "screen.h"

namespace {

const char *programName = "program";
const char *keyReminder = "";
uint32_t keyReminderChanges = 0;

// A notice goes to the terminal as it is: printable ASCII only, so that a
// typed name can neither move the cursor nor show as half a character.
constexpr unsigned char NOTICE_BYTE_FIRST = 32;
constexpr unsigned char NOTICE_BYTE_LAST = 126;

struct NoticeState {
  char text[NOTICE_MAX + 1];
  NoticePlace place;
  uint32_t changes;
};
NoticeState notice;

struct LastWords {
  char screenLine[LAST_WORDS_MAX + 1];
  char errorLine[LAST_WORDS_MAX + 1];
};
LastWords lastWords;

void KeepText(char *out, const char *text) {
  int length = 0;
  while (text[length] != 0 && length < LAST_WORDS_MAX) {
    out[length] = text[length];
    ++length;
  }
  out[length] = 0;
}

// Typed input is one text stream: the line being read and how far it is used.
struct TypedInput {
  char line[TYPED_LINE_MAX + 1];
  int length;
  int position;
  bool haveLine;     // false once the line end has been consumed
  bool skipNextCode; // the second code of a key without a character comes next
};
TypedInput typed;

KeyLog keyLog;

// Once the log is full, further keys are dropped and overflowed is set, so a reader can tell that
// the log is incomplete.
void KeepKey(int key) {
  if (!keyLog.on) return;
  if (keyLog.count < KEY_LOG_MAX)
    keyLog.keys[keyLog.count++] = static_cast<uint8_t>(key);
  else
    keyLog.overflowed = true;
}

void EraseEchoedChar() {
  WriteChar(8);
  WriteChar(' ');
  WriteChar(8);
}

// Reads one line from the keyboard, echoing it at the cursor, which shows
// on the terminal only meanwhile.
void TakeTypedLine() {
  TypedLineBegin();
  while (!TypedLineKey(ReadKeyCode())) {}
}

// The cast keeps characters from 128 up out of the separators; where char is signed they would
// compare as negative.
bool IsSeparator(char ch) { return static_cast<unsigned char>(ch) <= 32; }

} // namespace

void TypedLineBegin() {
  typed.length = 0;
  typed.position = 0;
  typed.skipNextCode = false;
  Screen().cursorShown = true;
}

bool TypedLineKey(int key) {
  if (typed.skipNextCode) {
    typed.skipNextCode = false;
    return false;
  }
  if (key == KEY_ENTER) {
    WriteLineEnd();
    Screen().cursorShown = false;
    typed.haveLine = true;
    return true;
  }
  if (key == KEY_EXTENDED) {
    typed.skipNextCode = true;
  } else if (key == KEY_BACKSPACE) {
    if (typed.length > 0) {
      --typed.length;
      EraseEchoedChar();
    }
  } else if (key == KEY_ESCAPE) {
    while (typed.length > 0) {
      --typed.length;
      EraseEchoedChar();
    }
  } else if (key >= 32 && typed.length < TYPED_LINE_MAX) {
    typed.line[typed.length++] = static_cast<char>(key);
    WriteChar(static_cast<uint8_t>(key));
  }
  return false;
}

void ConsoleForgetTypedInput() {
  typed.length = 0;
  typed.position = 0;
  typed.haveLine = false;
  typed.skipNextCode = false;
  keyLog = KeyLog{}; // a new run records nothing until it starts the log
  ConsoleClearNotice();
  lastWords = LastWords{};
}

void ConsoleSetProgramName(const char *name) { programName = name; }
const char *ConsoleProgramName() { return programName; }

void ConsoleSetKeyReminder(const char *text) {
  keyReminder = text;
  ++keyReminderChanges;
}

uint32_t ConsoleKeyReminderChanges() { return keyReminderChanges; }
const char *ConsoleKeyReminder() { return keyReminder; }

void ConsoleShowNotice(const char *text, NoticePlace place) {
  int length = 0;
  while (text[length] != 0 && length < NOTICE_MAX) {
    const auto byte = static_cast<unsigned char>(text[length]);
    notice.text[length] = byte >= NOTICE_BYTE_FIRST && byte <= NOTICE_BYTE_LAST ? text[length] : '?';
    ++length;
  }
  notice.text[length] = 0;
  notice.place = place;
  ++notice.changes;
}

void ConsoleClearNotice() {
  if (notice.text[0] == 0) return;
  notice.text[0] = 0;
  ++notice.changes;
}

const char *ConsoleNotice() { return notice.text; }

NoticePlace ConsoleNoticePlace() { return notice.place; }

uint32_t ConsoleNoticeChanges() { return notice.changes; }

namespace {
bool hintKeyTaken = false;
bool hintAsked = false;
ScreenModel keptScreen;
} // namespace

void ConsoleKeepScreen() { keptScreen = Screen(); }

// The rows count as written, so that every backend sends them where they
// differ from what it shows; the scrolls stay counted as they happened. A
// cell that still showed the window's own look and has been drawn on since
// gets a blank in the window's colours, which a backend then sends.
void ConsoleBringBackScreen() {
  ScreenModel &screen = Screen();
  for (int row = 1; row <= CONSOLE_ROWS; ++row)
    for (int column = 1; column <= CONSOLE_COLS; ++column) {
      ScreenCell &cell = screen.cells[row][column];
      const ScreenCell &kept = keptScreen.cells[row][column];
      cell = kept.written || !cell.written ? kept : ScreenCell{U' ', FG_WINDOW, BG_WINDOW, true};
    }
  screen.cursorColumn = keptScreen.cursorColumn;
  screen.cursorRow = keptScreen.cursorRow;
  screen.fg = keptScreen.fg;
  screen.bg = keptScreen.bg;
  screen.cursorShown = keptScreen.cursorShown;
  for (int row = 1; row <= CONSOLE_ROWS; ++row) ScreenRowChanged(screen, row);
}

void ConsoleTakeHintKey() { hintKeyTaken = true; }

bool ConsoleHintKeyTaken() { return hintKeyTaken; }

void ConsoleAskHint() { hintAsked = true; }

bool ConsoleTakeHintAsked() {
  bool asked = hintAsked;
  hintAsked = false;
  return asked;
}

void ConsolePauseProgram() { BackendPause(); }

void ConsoleOpen() { BackendOpen(); }

void EndProgram(int exitCode) { BackendEnd(exitCode); }

void EndProgramWithError(int exitCode, const char *screenLine, const char *errorLine) {
  KeepText(lastWords.screenLine, screenLine);
  KeepText(lastWords.errorLine, errorLine);
  if (!BackendSaysLastWordsAtEnd()) WriteToStandardError(lastWords.errorLine);
  BackendEnd(exitCode);
}

const char *ConsoleLastScreenLine() { return lastWords.screenLine; }
const char *ConsoleLastErrorLine() { return lastWords.errorLine; }

void WriteToStandardError(const char *text) {
  int length = 0;
  while (text[length] != 0) ++length;
  while (length > 0) {
    ssize_t count = write(STDERR_FILENO, text, static_cast<size_t>(length));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    text += count;
    length -= static_cast<int>(count);
  }
}

void ConsoleHandOver() { BackendHandOver(); }

void ConsoleTakeBack() { BackendTakeBack(); }

void ConsoleLeaveClearedAtEnd() { BackendLeaveClearedAtEnd(); }

void MoveCursor(int column, int row) { ScreenMoveCursor(Screen(), column, row); }

// Only the low four bits count: 17 gives colour 1.
void SetTextColor(int color) { Screen().fg = static_cast<uint8_t>(color & 15); }

void SetBackColor(int color) { Screen().bg = static_cast<uint8_t>(color & 7); }

void ResetColors() {
  Screen().fg = COLOR_LIGHT_GREY;
  Screen().bg = COLOR_BLACK;
}

void ClearScreen() { ScreenClear(Screen()); }

void WriteChar(uint8_t ch) { ScreenWriteByte(Screen(), ch); }

void WriteText(const char *text) {
  for (; *text != 0; ++text) WriteChar(static_cast<uint8_t>(*text));
}

// Digits come out lowest first and are written backwards: -120 stores 0, 2, 1, then prints the
// sign and 1, 2, 0.
void WriteNumber(int64_t value) {
  char digits[24];
  int count = 0;
  // Negating as unsigned also covers the smallest int64_t, whose magnitude does not fit in a
  // signed value.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) WriteChar('-');
  while (count > 0) WriteChar(static_cast<uint8_t>(digits[--count]));
}

void WriteLineEnd() {
  WriteChar(13);
  WriteChar(10);
}

void WriteGlyph(const char *utf8) {
  if (utf8[0] == 0) return;
  if (utf8[1] == 0) {
    WriteChar(static_cast<uint8_t>(utf8[0]));
    return;
  }
  ScreenPutGlyph(Screen(), DecodeUtf8(utf8));
}

bool KeyWaiting() { return BackendKeyWaiting(); }

// Flushes first, so that a prompt or echo is on show before the wait. Typed lines are read through
// here too, so the log gets their keys as well.
int ReadKeyCode() {
  BackendFlush();
  int key = BackendReadKey();
  KeepKey(key);
  return key;
}

void KeyLogStart() { keyLog.on = true; }

const KeyLog &KeyLogKept() { return keyLog; }

// Leaves recording switched on; only ConsoleForgetTypedInput turns it off.
void KeyLogClear() {
  keyLog.count = 0;
  keyLog.overflowed = false;
}

// Takes the rest of the current line but not its end: another call returns an empty string until
// SkipTypedLine or ReadTypedToken consumes the end. Characters beyond capacity - 1 are lost;
// capacity must be at least 1.
int ReadLine(char *out, int capacity) {
  if (!typed.haveLine) TakeTypedLine();
  int count = 0;
  while (typed.position < typed.length) {
    char ch = typed.line[typed.position++];
    if (count < capacity - 1) out[count++] = ch;
  }
  out[count] = 0;
  return count;
}

// Blank lines are passed over until a token turns up. From "12 abc" it returns "12" and stops at
// the space, so a following ReadLine gets " abc".
int ReadTypedToken(char *out, int capacity) {
  for (;;) {
    if (!typed.haveLine) TakeTypedLine();
    while (typed.position < typed.length && IsSeparator(typed.line[typed.position])) ++typed.position;
    if (typed.position < typed.length) break;
    typed.haveLine = false; // the line end is a separator too
  }
  int count = 0;
  while (typed.position < typed.length && !IsSeparator(typed.line[typed.position])) {
    char ch = typed.line[typed.position++];
    if (count < capacity - 1) out[count++] = ch;
  }
  out[count] = 0;
  return count;
}

// With no line pending, this waits for a whole one to be typed and discards it.
void SkipTypedLine() {
  if (!typed.haveLine) TakeTypedLine();
  typed.haveLine = false;
}

void SleepMs(int ms) {
  BackendFlush();
  if (ms < 0) ms = 0;
  if (ms > 65535) ms = 65535;
  BackendSleep(ms);
}

// The flush comes first so that the finished frame is visible during the wait.
void PaceFrame(int periodMs) {
  BackendFlush();
  BackendPaceFrame(periodMs < 0 ? 0 : periodMs);
}

ClockTime ReadClock() { return BackendClock(); }

void ConsoleFlush() { BackendFlush(); }
