// The console operations: the only way the programs reach the screen, the
// keyboard, the pause and the clock. Behind them stands one in-memory 80 x 50
// screen model (screen.h); a backend chosen at link time (terminal, headless,
// watch or web; backends/backend.h lists them) shows the model and supplies
// keys, pauses and the clock.
#pragma once

#include <cstdint>

constexpr int CONSOLE_COLS = 80;
constexpr int CONSOLE_ROWS = 50;
constexpr int TYPED_LINE_MAX = 254;  // characters kept by one typed line
constexpr int TYPED_TOKEN_MAX = 255; // characters kept of one typed number token

constexpr int KEY_ENTER = 13;
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_BACKSPACE = 8;

// Names the program in the one-line explanations on standard error.
void ConsoleSetProgramName(const char *name);
const char *ConsoleProgramName();

// A short reminder of the program's keys, items apart by two blanks, that a
// backend with room outside the 80 x 50 screen shows there (the terminal
// backend, in a window wider or taller than the screen). It is never part of
// the screen model. Empty (the default): none.
void ConsoleSetKeyReminder(const char *text);
const char *ConsoleKeyReminder();
// Counts every call of ConsoleSetKeyReminder, so that a backend draws a
// reminder whose text changed (a program that keeps live values in it).
uint32_t ConsoleKeyReminderChanges();

// A notice for the person at the keyboard (what a key just did, what a
// prompt asks for), shown as the key reminder is: outside the 80 x 50 screen,
// on the rows before the reminder, words wrapped to the room. It is never
// part of the screen model. In a window without room outside it is shown
// over the picture's bottom row only when asked for (NOTICE_OR_BOTTOM_ROW),
// and the row comes back from the model once the notice goes. It stays
// until it is replaced or cleared; an empty text clears it. Only printable
// ASCII is kept: any other byte shows as "?".
constexpr int NOTICE_MAX = 640; // characters kept of one notice (a file name and a reason fit)
enum NoticePlace : uint8_t {
  NOTICE_OUTSIDE_ONLY,  // nothing in a window without room (a prompt's name over its echo)
  NOTICE_OR_BOTTOM_ROW, // over the bottom row in a window without room
};
void ConsoleShowNotice(const char *text, NoticePlace place);
void ConsoleClearNotice();
const char *ConsoleNotice(); // empty when none
NoticePlace ConsoleNoticePlace();
// Counts every change of the notice, so that a backend draws it again.
uint32_t ConsoleNoticeChanges();

// The hint key of a program that takes it (the game): an h found by the key
// poll after a frame's pause is kept from the program's keys, as the pause
// key is, and asked for here instead; elsewhere (a typed line, a key the
// program waits for) it stays a key. ConsolePauseProgram enters the pause
// the pause key gives (a backend without one goes on at once).
constexpr int HINT_KEY = 'h';
void ConsoleTakeHintKey(); // from now on, for the rest of the run
bool ConsoleHintKeyTaken();
void ConsoleAskHint();       // by a backend that took the key
bool ConsoleTakeHintAsked(); // true once for each hint asked for
void ConsolePauseProgram();

// For a program that draws something for a moment (the game's hint): keeps
// the screen as it stands, and later brings it back cell for cell, colours
// and cursor included, as if nothing had been drawn in between.
void ConsoleKeepScreen();
void ConsoleBringBackScreen();

// Takes over the terminal (or the headless screen). Called once by each
// program's main routine before anything is drawn.
void ConsoleOpen();

// Ends the program with this exit code; the terminal is restored (see
// ConsoleLeaveClearedAtEnd). The headless backend hands the code back to its
// runner.
[[noreturn]] void EndProgram(int exitCode);
// Ends the program after a failure that stops it: `screenLine` is what the
// program wrote on its screen about it, `errorLine` (a whole line, its line
// end included) the explanation for standard error. Where the window is left
// cleared at the end, both are written once it is, so the reason stays
// readable on a clean window; elsewhere the explanation goes out at once.
[[noreturn]] void EndProgramWithError(int exitCode, const char *screenLine, const char *errorLine);
constexpr int LAST_WORDS_MAX = 1024; // characters kept of each of the two lines

// For a program that starts others (the title menu). ConsoleHandOver gives
// the terminal to another program: what is drawn is sent, the terminal's
// modes are restored and the window is cleared to black with the cursor
// shown at the top left; Ctrl-C and Ctrl-\ are the other program's until
// ConsoleTakeBack, which takes the terminal again and repaints the whole
// screen model. The headless backend does nothing.
void ConsoleHandOver();
void ConsoleTakeBack();
// Every end of a program on a terminal (its own, an error, a signal, a
// crash) leaves the window cleared in its own default colours with the
// cursor shown at the bottom left, not the picture, so the shell goes on on
// a clean window. A suspension leaves the picture, for the shell to report
// the stop below it; after this call it clears the window too. The headless
// backend keeps its screen model as it is.
void ConsoleLeaveClearedAtEnd();

void MoveCursor(int column, int row);
void SetTextColor(int color);
void SetBackColor(int color);
void ResetColors();
void ClearScreen();
void WriteChar(uint8_t ch);
void WriteText(const char *text);
void WriteNumber(int64_t value);
void WriteLineEnd();
// Draws one character given in UTF-8 in one cell. A text of one byte is
// drawn like WriteChar; a longer one as the character it encodes.
void WriteGlyph(const char *utf8);

bool KeyWaiting();
int ReadKeyCode();

// A log of the key codes read, for a program that records its own input:
// off until started; from then on every code ReadKeyCode returns (typed
// lines included) is kept until the program takes them. Codes beyond
// KEY_LOG_MAX between two takes are lost, and the log says so.
constexpr int KEY_LOG_MAX = 1024;
struct KeyLog {
  uint8_t keys[KEY_LOG_MAX];
  int count;
  bool overflowed;
  bool on;
};
void KeyLogStart();
const KeyLog &KeyLogKept();
void KeyLogClear(); // empties the log and forgets an overflow

// Rest of the current typed line, without its line end; a new line is taken
// (echoed at the cursor) when nothing typed is left. Returns its length;
// `out` receives at most `capacity` - 1 characters and a terminating 0.
int ReadLine(char *out, int capacity);
// The next typed token: characters of code 32 or less are skipped across
// lines, then the run up to the next such character. Returns its length.
int ReadTypedToken(char *out, int capacity);
// Discards the rest of the current typed line with its line end.
void SkipTypedLine();
// The typed line taken one key at a time, for a program that must not wait
// for the keyboard: the same echo and editing as ReadLine's own. After
// TypedLineBegin, each key read goes to TypedLineKey, true once the line
// end came: ReadLine then returns the line without reading.
void TypedLineBegin();
bool TypedLineKey(int key);

void SleepMs(int ms);

// Paces the game's frames against a steady clock: waits until `periodMs`
// after the start of the previous frame and makes that moment this frame's
// start. When that moment has already passed (a slow frame, a wait for a key,
// a suspended program) the frame starts at once, so nothing rushes to catch
// up. A period of 0 or less never waits.
void PaceFrame(int periodMs);

struct ClockTime {
  int hours;
  int minutes;
  int seconds;
  int hundredths;
};
ClockTime ReadClock();

// Sends everything the model holds that the display does not show yet.
// Called by the layer itself before every wait and at exit.
void ConsoleFlush();
