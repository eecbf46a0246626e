// The terminal backend: raw keyboard input through termios, output as ANSI
// escape sequences, and the signals that must leave the terminal as it was.
//
// Signal handlers only record what happened (and wake a waiting poll through
// a pipe); the work is done at the next flush, pause or key wait. The crash
// signals and the suspend key are the exception: they restore the terminal
// themselves, with async-signal-safe calls only.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "backend.h"
#include "screen.h"
#include "terminal.h"
#include "terminal_codec.h"

namespace {

constexpr int INPUT_FD = 0;
constexpr int OUTPUT_FD = 1;
constexpr int ESCAPE_WAIT_MS = 40; // an ESC with nothing after it this long is the Escape key
constexpr int INPUT_CHUNK_BYTES = 64;
// Input is read in reads of this size, at most INPUT_DRAIN_BYTES_MAX at a
// time, so that a flood never holds a frame up for long.
constexpr int INPUT_READ_BYTES = 4096;
constexpr int INPUT_DRAIN_BYTES_MAX = 256 * 1024;
constexpr int MESSAGE_BYTES = 256;
constexpr int CURSOR_REPLY_WAIT_MS = 150; // how long a terminal may take to say where its cursor is
constexpr int CURSOR_REPLY_MAX = 32;
constexpr int EXIT_STATUS_SIGNAL_BASE = 128; // exit status of a program ended by signal N: 128 + N
constexpr int EXIT_NOT_A_TERMINAL = 1;
constexpr int BACKGROUND_RETRY_MS = 200; // how often a program left in the background looks for the front
constexpr int64_t NANOS_PER_MS = 1000000;
constexpr int64_t NANOS_PER_SECOND = 1000000000;

// Restores colours and shows the cursor: the end of every run.
constexpr char RESET_SEQUENCE[] = "\x1b[0m\x1b[?25h";
// The end of a program that asked to leave the window cleared: the window's
// own colours, everything erased, the cursor shown on the last row (a move
// beyond the bottom stops there).
constexpr char CLEARED_END_SEQUENCE[] = "\x1b[0m\x1b[H\x1b[2J\x1b[999;1H\x1b[?25h";
// Before another program starts: the window black, as the launcher leaves
// it for every program, with the cursor shown at the top left.
constexpr char HAND_OVER_SEQUENCE[] = "\x1b[0;40m\x1b[H\x1b[2J\x1b[0m\x1b[?25h";
// The window wiped in black: when the terminal is taken back, before the
// repaint, and after the too-small message.
constexpr char TAKE_BACK_SEQUENCE[] = "\x1b[0;40m\x1b[H\x1b[2J\x1b[0m";

struct TerminalState {
  bool opened;
  termios original; // the modes found at start, restored on every way out
  termios raw;
  KeyDecoder keys;
  int64_t lastInputMs; // when the decoder last received a byte
  ShownScreen shown;
  OutputBuffer out;
  int wakeRead; // self-pipe: signal handlers write a byte so a poll wakes
  int wakeWrite;
  int messageColumns; // the size last named in the too-small message
  int messageRows;
  int64_t frameStartNs; // monotonic time the last paced frame began; 0 before the first
};
TerminalState term;

// Set by signal handlers, read by the main flow.
volatile sig_atomic_t endSignal;    // SIGINT, SIGTERM or SIGHUP received
volatile sig_atomic_t resized;      // SIGWINCH
volatile sig_atomic_t resumed;      // SIGCONT
volatile sig_atomic_t rawActive;    // the terminal is in raw mode: handlers must restore it
volatile sig_atomic_t ownsTerminal; // the program runs: a resumed program takes raw mode back
// Every end clears the window, so the shell goes on on a clean one whatever
// way the program ended; a suspension leaves the picture for the shell to
// print below, unless the program asked for a cleared window there too
// (ConsoleLeaveClearedAtEnd).
volatile sig_atomic_t clearedOnSuspend;

const int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
// The handlers that were there before (a sanitizer's, say), so a crash still
// reaches them once the terminal is restored.
struct sigaction previousCrashAction[NSIG];

// --------------------------------------------------- async-signal-safe parts

void WriteSafely(const char *bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(OUTPUT_FD, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

// A program whose parent stays (a shell script that does not exec it) may
// already be in the background when it handles Ctrl-Z: the parent stopped
// first and the shell took the terminal. A mode change from the background
// then raises SIGTTOU, which would stop the program inside the handler and
// freeze the window after fg; with SIGTTOU blocked the change goes through.
void BlockTerminalStops(sigset_t &previous) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTTOU);
  sigprocmask(SIG_BLOCK, &stops, &previous);
}

void UnblockTerminalStops(const sigset_t &previous) { sigprocmask(SIG_SETMASK, &previous, nullptr); }

void RestoreTerminalSafely(bool clear) {
  if (!rawActive) return;
  sigset_t previous;
  BlockTerminalStops(previous);
  if (clear)
    WriteSafely(CLEARED_END_SEQUENCE, sizeof CLEARED_END_SEQUENCE - 1);
  else
    WriteSafely(RESET_SEQUENCE, sizeof RESET_SEQUENCE - 1);
  tcsetattr(INPUT_FD, TCSADRAIN, &term.original);
  rawActive = 0;
  UnblockTerminalStops(previous);
}

void EnterRawModeSafely() {
  tcsetattr(INPUT_FD, TCSADRAIN, &term.raw);
  rawActive = 1;
}

// After a stop: raw mode again, but only in the foreground; a program
// continued in the background leaves the shell's modes alone and takes raw
// mode when it is brought to the front (its next SIGCONT, or the next
// service of the main flow).
void TakeTerminalBackSafely() {
  if (!ownsTerminal || rawActive) return;
  sigset_t previous;
  BlockTerminalStops(previous);
  if (tcgetpgrp(INPUT_FD) == getpgrp()) EnterRawModeSafely();
  UnblockTerminalStops(previous);
}

void Wake() {
  char byte = 1;
  ssize_t ignored = write(term.wakeWrite, &byte, 1);
  (void)ignored;
}

void OnEndSignal(int sig) {
  int savedErrno = errno;
  if (endSignal != 0) {
    // A second one: the program did not come round to ending; end now.
    RestoreTerminalSafely(true);
    _exit(EXIT_STATUS_SIGNAL_BASE + sig);
  }
  endSignal = sig;
  Wake();
  errno = savedErrno;
}

void OnResize(int) {
  int savedErrno = errno;
  resized = 1;
  Wake();
  errno = savedErrno;
}

void OnContinue(int) {
  int savedErrno = errno;
  TakeTerminalBackSafely();
  resumed = 1;
  Wake();
  errno = savedErrno;
}

void InstallHandler(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// Ctrl-Z: the shell gets the terminal back as it was; on return the program
// takes it again and repaints.
void OnSuspend(int) {
  int savedErrno = errno;
  RestoreTerminalSafely(clearedOnSuspend != 0);
  signal(SIGTSTP, SIG_DFL);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  raise(SIGTSTP); // stops here until continued
  InstallHandler(SIGTSTP, OnSuspend);
  TakeTerminalBackSafely();
  resumed = 1;
  Wake();
  errno = savedErrno;
}

void OnCrash(int sig) {
  RestoreTerminalSafely(true);
  sigaction(sig, &previousCrashAction[sig], nullptr);
  raise(sig); // delivered once this handler returns, to the earlier handler or the default
}

void InstallSignalHandlers() {
  InstallHandler(SIGINT, OnEndSignal);
  InstallHandler(SIGTERM, OnEndSignal);
  InstallHandler(SIGHUP, OnEndSignal);
  InstallHandler(SIGWINCH, OnResize);
  InstallHandler(SIGCONT, OnContinue);
  InstallHandler(SIGTSTP, OnSuspend);
  for (int sig : CRASH_SIGNALS) {
    struct sigaction action {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, &previousCrashAction[sig]);
  }
}

// ------------------------------------------------------------ main flow

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * NANOS_PER_SECOND + now.tv_nsec;
}

int64_t MonotonicMs() { return MonotonicNs() / NANOS_PER_MS; }

timespec TimespecOfNs(int64_t nanos) {
  timespec at;
  at.tv_sec = static_cast<time_t>(nanos / NANOS_PER_SECOND);
  at.tv_nsec = static_cast<long>(nanos % NANOS_PER_SECOND);
  return at;
}

void WriteOut(const char *bytes, int count) { WriteSafely(bytes, static_cast<size_t>(count)); }

void WriteOutText(const char *text) {
  int count = 0;
  while (text[count] != 0) ++count;
  WriteOut(text, count);
}

void DrainWakePipe() {
  char bytes[INPUT_CHUNK_BYTES];
  while (read(term.wakeRead, bytes, sizeof bytes) > 0) {}
}

void UncoverPictureForChanges();
void KeepOutsideDrawn(bool bottomRowSent);
void UncoverPictureAtEnd();
void EraseOutsideAtEnd();
void ForgetOutside();

// Sends what the model holds that the terminal does not show, in one write;
// then what stands outside the picture, where it must be drawn again.
void SendChanges() {
  UncoverPictureForChanges();
  const uint32_t bottomSeen = term.shown.rowChangesSeen[CONSOLE_ROWS];
  const bool everyRow = term.shown.everyRow;
  EncodeFrame(Screen(), term.shown, term.out);
  if (term.out.length > 0) WriteOut(term.out.bytes, term.out.length);
  KeepOutsideDrawn(everyRow || bottomSeen != term.shown.rowChangesSeen[CONSOLE_ROWS]);
}

// A failure's two lines, on the window cleared at the end, where the shell
// goes on below them.
void SayLastWords() {
  if (ConsoleLastErrorLine()[0] == 0) return;
  WriteOutText(ConsoleLastScreenLine());
  WriteOutText("\n");
  WriteToStandardError(ConsoleLastErrorLine());
}

[[noreturn]] void FinishProgram(int exitCode) {
  if (term.opened) {
    Screen().cursorShown = true; // where the shell goes on
    UncoverPictureAtEnd();
    SendChanges();
    EraseOutsideAtEnd();
    ownsTerminal = 0;
    RestoreTerminalSafely(true);
    SayLastWords();
  }
  std::exit(exitCode);
}

// Raw mode without giving up the signal keys: Ctrl-C, Ctrl-Z and Ctrl-Backslash
// still reach the program as signals and are handled there.
void MakeRawModes() {
  term.raw = term.original;
  term.raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK);
  term.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  term.raw.c_cc[VMIN] = 0; // reads never block; waits are polls
  term.raw.c_cc[VTIME] = 0;
}

// The window's size; false when the terminal does not say.
bool TerminalSize(int &columns, int &rows) {
  winsize size{};
  if (ioctl(OUTPUT_FD, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool LargeEnough(int columns, int rows) { return columns >= CONSOLE_COLS && rows >= CONSOLE_ROWS; }

// The message wrapped between words to the window's width, a line end after
// each line.
void WriteWrapped(const char *text, int columns) {
  int length = static_cast<int>(std::strlen(text));
  while (length > 0) {
    int next = 0;
    int shown = LineOfWords(text, length, columns, next);
    WriteOut(text, shown);
    WriteOutText("\r\n");
    text += next;
    length -= next;
  }
}

void ShowSizeMessage(int columns, int rows, bool whileRunning) {
  char message[MESSAGE_BYTES];
  // While running the picture is repainted afterwards, so the message may
  // take the top of the window; at start it goes below what is there.
  if (whileRunning) WriteOutText("\x1b[0m\x1b[H\x1b[J");
  std::snprintf(message, sizeof message, "This window is %d x %d, but %s needs %d x %d: enlarge it to go on.",
                columns, rows, ConsoleProgramName(), CONSOLE_COLS, CONSOLE_ROWS);
  WriteWrapped(message, columns);
  term.messageColumns = columns;
  term.messageRows = rows;
}

void EndOnSignal() {
  if (endSignal != 0) FinishProgram(EXIT_STATUS_SIGNAL_BASE + endSignal);
}

void ReadAvailableInput();

// Waits for a signal; what the terminal sends meanwhile goes into the key
// queue, so that its own buffer never fills.
void WaitForSignalTakingInput() {
  pollfd fds[2] = {{term.wakeRead, POLLIN, 0}, {INPUT_FD, POLLIN, 0}};
  poll(fds, 2, -1);
  DrainWakePipe();
  if (fds[1].revents != 0) ReadAvailableInput();
}

// Waits, with the message shown, until the window holds the whole screen.
// Typed keys go into the key queue meanwhile. Then the window is cleared, so that
// nothing of the message stays: not in cells the program never writes, nor
// beside the screen in a wide window.
void WaitForLargeWindow(bool whileRunning) {
  int columns = 0;
  int rows = 0;
  if (!TerminalSize(columns, rows) || LargeEnough(columns, rows)) return;
  ShowSizeMessage(columns, rows, whileRunning);
  for (;;) {
    WaitForSignalTakingInput();
    EndOnSignal();
    resized = 0;
    if (!TerminalSize(columns, rows) || LargeEnough(columns, rows)) break;
    if (columns != term.messageColumns || rows != term.messageRows)
      ShowSizeMessage(columns, rows, whileRunning);
  }
  // The message is wiped in black, as the launchers clear the window before a
  // program starts: cells the program never writes then look the same on a
  // light window as on a dark one.
  WriteOutText(TAKE_BACK_SEQUENCE);
}

// A program in the background would draw over the shell: it stops as any
// job that writes to the terminal does, until it is brought to the front.
// (A stop is not delivered to a group without a shell to continue it; the
// program then looks again a little later.)
void StopInTheBackground() {
  raise(SIGTTOU);
  pollfd wake{term.wakeRead, POLLIN, 0};
  poll(&wake, 1, BACKGROUND_RETRY_MS);
  DrainWakePipe();
  EndOnSignal();
}

// What the handlers recorded: an end, a resize, a return from suspension.
void ServiceSignals() {
  EndOnSignal();
  while (rawActive == 0 && ownsTerminal != 0) {
    // Continued in the background: raw mode waits for the foreground.
    TakeTerminalBackSafely();
    if (rawActive != 0) {
      resumed = 1;
      break;
    }
    StopInTheBackground();
  }
  if (resized == 0 && resumed == 0) return;
  resized = 0;
  resumed = 0;
  WaitForLargeWindow(term.shown.drawn);
  ShownForget(term.shown);
  ForgetOutside();
  SendChanges();
}

// Sleeps until the monotonic moment `dueNs`. Returns false when a signal had
// to be served on the way (a resize, a return from suspension), which may
// have taken any time.
bool SleepUntilNs(int64_t dueNs) {
  timespec due = TimespecOfNs(dueNs);
  bool undisturbed = true;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    undisturbed = false;
    if (term.opened) ServiceSignals();
    EndOnSignal();
  }
  return undisturbed;
}

void HangUp() { FinishProgram(EXIT_STATUS_SIGNAL_BASE + SIGHUP); }

bool TerminalGone(const pollfd &input) { return (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

// Reads everything the terminal has sent (up to INPUT_DRAIN_BYTES_MAX) into
// the key queue, which drops the keys it has no room for, as a keyboard
// buffer does. So the terminal's own input buffer never fills: a flood of
// pasted text cannot hold back a Ctrl-C behind it, and it is gone within a
// few frames while the keys that made it into the queue wait their turn.
void ReadAvailableInput() {
  for (int taken = 0; taken < INPUT_DRAIN_BYTES_MAX;) {
    pollfd input{INPUT_FD, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) return;
    if ((input.revents & POLLIN) == 0) {
      if (TerminalGone(input)) HangUp();
      return;
    }
    uint8_t bytes[INPUT_READ_BYTES];
    ssize_t count = read(INPUT_FD, bytes, sizeof bytes);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // Nothing there although it was readable: the terminal is gone, or a
    // Ctrl-C emptied its buffer in between (the signal is served next).
    if (count <= 0) {
      EndOnSignal();
      if (count < 0 || TerminalGone(input)) HangUp();
      return;
    }
    KeyDecoderFeed(term.keys, bytes, static_cast<int>(count));
    term.lastInputMs = MonotonicMs();
    taken += static_cast<int>(count);
  }
}

// A sequence start left alone long enough is settled (a lone Escape).
void SettleEscapeIfDue() {
  if (KeyDecoderAwaitsMore(term.keys) && MonotonicMs() - term.lastInputMs >= ESCAPE_WAIT_MS)
    KeyDecoderTimeout(term.keys);
}

// Waits for input or a signal, at most timeoutMs (-1: no limit).
// The flags say what happened; the pipe only wakes the poll, so it is
// emptied whenever it did.
void WaitForInputOrSignal(int timeoutMs) {
  pollfd fds[2] = {{INPUT_FD, POLLIN, 0}, {term.wakeRead, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) > 0 && (fds[1].revents & POLLIN) != 0) DrainWakePipe();
}

// Reads "ESC [ row ; column R" at the end of reply; false when it is not there.
bool ParseCursorReply(const uint8_t *reply, int length, int &start, int &row, int &column) {
  if (length < 6 || reply[length - 1] != 'R') return false;
  int at = length - 2;
  int numbers[2] = {0, 0};
  for (int part = 1; part >= 0; --part) {
    int scale = 1;
    int digits = 0;
    while (at >= 0 && reply[at] >= '0' && reply[at] <= '9' && digits < 4) {
      numbers[part] += (reply[at] - '0') * scale;
      scale *= 10;
      ++digits;
      --at;
    }
    if (digits == 0 || at < 0) return false;
    if (part == 1 && reply[at--] != ';') return false;
  }
  if (at < 1 || reply[at] != '[' || reply[at - 1] != 0x1b) return false;
  start = at - 1;
  row = numbers[0];
  column = numbers[1];
  return true;
}

// The model starts where the shell left the cursor, so that text written
// before anything is drawn (a run-time error at start-up) stands there and
// not over the top line. A terminal that does not answer in a moment leaves
// (1, 1); keys typed meanwhile are kept.
void TakeCursorPosition() {
  WriteOutText("\x1b[6n");
  uint8_t reply[CURSOR_REPLY_MAX];
  int length = 0;
  int64_t deadline = MonotonicMs() + CURSOR_REPLY_WAIT_MS;
  while (length < CURSOR_REPLY_MAX) {
    int64_t left = deadline - MonotonicMs();
    pollfd input{INPUT_FD, POLLIN, 0};
    if (left <= 0 || poll(&input, 1, static_cast<int>(left)) <= 0) break;
    if (read(INPUT_FD, reply + length, 1) != 1) break;
    if (reply[length++] == 'R') break;
  }
  int start = length;
  int row = 0;
  int column = 0;
  if (ParseCursorReply(reply, length, start, row, column)) {
    ScreenModel &screen = Screen();
    screen.cursorRow = std::clamp(row, 1, CONSOLE_ROWS);
    screen.cursorColumn = std::clamp(column, 1, CONSOLE_COLS);
  }
  KeyDecoderFeed(term.keys, reply, start);
}

// ------------------------------------------------- outside the picture
//
// In a window wider or taller than the 80 x 50 screen the room beside or
// below it shows, from its first row: the pause notice while paused, the
// program's notice (ConsoleShowNotice) and the program's key reminder. All
// are written between a save and a restore of the cursor and its colours
// (ESC 7, ESC 8), so the encoder's knowledge of the terminal stays true and
// its bytes for the screen are the same as without them. A window without
// that room shows the pause notice, and a notice that asks for it, over the
// picture's bottom row instead.

constexpr int BELOW_FIRST_ROW = CONSOLE_ROWS + 1;
constexpr int BESIDE_FIRST_COLUMN = CONSOLE_COLS + 2; // one blank column apart from the picture
constexpr int BESIDE_WIDTH_MIN = 9;                   // "r restart"; narrower room is not used
constexpr int OUTSIDE_BYTES = 8192;
constexpr int PAUSE_KEY = 'p';
constexpr char PAUSE_NOTICE[] = "Paused: p resumes";
constexpr char PAUSE_NOTICE_SHORT[] = "Paused"; // where the whole notice does not fit beside
constexpr char SAVE_CURSOR[] = "\0337";         // ESC 7: the cursor's place and colours
constexpr char RESTORE_CURSOR[] = "\0338";      // ESC 8
constexpr char ITEM_GAP[] = "  ";               // between the reminder's items, in its text as on the screen
constexpr int ITEM_GAP_LENGTH = 2;
constexpr char REVERSE_VIDEO[] = "\x1b[0;7m";
constexpr char PLAIN_VIDEO[] = "\x1b[0m";

struct OutsideState {
  bool stale;               // the room outside must be drawn again
  bool drawn;               // something stands outside the picture
  bool paused;              // the pause notice is up
  bool barOnPicture;        // a notice stands over the picture's bottom row
  uint32_t scrollCount;     // the model's scrollCount when last drawn: a scroll moves what is beside
  uint32_t noticeChanges;   // ConsoleNoticeChanges when last drawn
  uint32_t reminderChanges; // ConsoleKeyReminderChanges when last drawn
};
OutsideState outside;

// The room used outside the picture: rows from `top`, columns from `left`,
// `width` columns wide (the window's last column is never written, so the
// bottom-right cell cannot scroll the window). No room: rows 0.
struct OutsideRoom {
  int top;
  int left;
  int rows;
  int width;
};

OutsideRoom RoomOutside(int columns, int rows) {
  if (rows > CONSOLE_ROWS) return OutsideRoom{BELOW_FIRST_ROW, 1, rows - CONSOLE_ROWS, columns - 1};
  int beside = columns - BESIDE_FIRST_COLUMN;
  if (beside >= BESIDE_WIDTH_MIN) return OutsideRoom{1, BESIDE_FIRST_COLUMN, rows, beside};
  return OutsideRoom{0, 0, 0, 0};
}

struct OutsideBytes {
  char bytes[OUTSIDE_BYTES];
  int length;
};

void AddBytes(OutsideBytes &out, const char *text, int count) {
  for (int i = 0; i < count && out.length < OUTSIDE_BYTES; ++i) out.bytes[out.length++] = text[i];
}

void AddText(OutsideBytes &out, const char *text) {
  AddBytes(out, text, static_cast<int>(std::strlen(text)));
}

void AddMove(OutsideBytes &out, int row, int column) {
  char move[32];
  int count = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row, column);
  AddBytes(out, move, count);
}

// Everything outside the picture blanked in the window's own colours.
void AddEraseOutside(OutsideBytes &out, int columns, int rows) {
  AddText(out, PLAIN_VIDEO);
  if (columns > CONSOLE_COLS)
    for (int row = 1; row <= CONSOLE_ROWS && row <= rows; ++row) {
      AddMove(out, row, CONSOLE_COLS + 1);
      AddText(out, "\x1b[K");
    }
  if (rows > CONSOLE_ROWS) {
    AddMove(out, BELOW_FIRST_ROW, 1);
    AddText(out, "\x1b[J");
  }
}

bool RoomHasRow(const OutsideRoom &room, int row) { return row < room.top + room.rows; }

// Text flowed word by word into the room's rows from `row`; returns the row
// after the last one used. What the room cannot hold is left out.
int AddWrapped(OutsideBytes &out, const OutsideRoom &room, int row, const char *text, int length) {
  while (length > 0 && RoomHasRow(room, row)) {
    int next = 0;
    int shown = LineOfWords(text, length, room.width, next);
    AddMove(out, row++, room.left);
    AddBytes(out, text, shown);
    text += next;
    length -= next;
  }
  return row;
}

// The reminder's items flowed into the rows of the room, as many on a row
// as fit; an item wider than the room takes rows of its own, wrapped
// between its words.
void AddReminder(OutsideBytes &out, const OutsideRoom &room, int firstRow) {
  const char *item = ConsoleKeyReminder();
  int row = firstRow;
  int used = 0;
  while (*item != 0 && RoomHasRow(room, row)) {
    const char *end = std::strstr(item, ITEM_GAP);
    int length = end != nullptr ? static_cast<int>(end - item) : static_cast<int>(std::strlen(item));
    if (used > 0 && used + ITEM_GAP_LENGTH + length <= room.width) {
      AddText(out, ITEM_GAP);
      AddBytes(out, item, length);
      used += ITEM_GAP_LENGTH + length;
    } else {
      if (used > 0) ++row;
      used = 0;
      if (!RoomHasRow(room, row)) break;
      if (length <= room.width) {
        AddMove(out, row, room.left);
        AddBytes(out, item, length);
        used = length;
      } else {
        row = AddWrapped(out, room, row, item, length);
      }
    }
    item = end != nullptr ? end + ITEM_GAP_LENGTH : item + length;
  }
}

// A notice over the picture's bottom row; the row is repainted from the
// screen model once the notice goes.
void AddBarOnPicture(OutsideBytes &out, const char *text) {
  char bar[BOTTOM_BAR_BYTES];
  AddBytes(out, bar, EncodeBottomBar(text, bar));
}

bool NoticeUp() { return ConsoleNotice()[0] != 0; }

// What stands over the bottom row in a window without room: the pause
// notice first; else a notice that asked for the row; else nothing.
const char *BarText() {
  if (outside.paused) return PAUSE_NOTICE;
  if (NoticeUp() && ConsoleNoticePlace() == NOTICE_OR_BOTTOM_ROW) return ConsoleNotice();
  return nullptr;
}

// Draws the room outside as it should stand now: erased, then the pause
// notice (while paused), the program's notice and the reminder.
void DrawOutside() {
  int columns = 0;
  int rows = 0;
  outside.stale = false;
  outside.scrollCount = Screen().scrollCount;
  outside.noticeChanges = ConsoleNoticeChanges();
  outside.reminderChanges = ConsoleKeyReminderChanges();
  if (!TerminalSize(columns, rows)) return;
  OutsideRoom room = RoomOutside(columns, rows);
  const char *bar = room.rows == 0 ? BarText() : nullptr;
  outside.barOnPicture = bar != nullptr;
  // An 80 x 50 window gets nothing but a bar.
  if (bar == nullptr && columns <= CONSOLE_COLS && rows <= CONSOLE_ROWS) {
    outside.drawn = false;
    return;
  }
  OutsideBytes out{};
  AddText(out, SAVE_CURSOR);
  AddEraseOutside(out, columns, rows);
  int row = room.top;
  if (bar != nullptr) {
    AddBarOnPicture(out, bar);
  } else if (outside.paused) {
    AddMove(out, row++, room.left);
    AddText(out, REVERSE_VIDEO);
    const bool whole = room.width >= static_cast<int>(sizeof PAUSE_NOTICE) - 1;
    AddText(out, whole ? PAUSE_NOTICE : PAUSE_NOTICE_SHORT);
    AddText(out, PLAIN_VIDEO);
  }
  if (room.rows > 0 && NoticeUp()) {
    AddText(out, REVERSE_VIDEO);
    row = AddWrapped(out, room, row, ConsoleNotice(), static_cast<int>(std::strlen(ConsoleNotice())));
    AddText(out, PLAIN_VIDEO);
  }
  if (room.rows > 0) AddReminder(out, room, row);
  AddText(out, RESTORE_CURSOR);
  WriteOut(out.bytes, out.length);
  outside.drawn = room.rows > 0 || outside.barOnPicture;
}

bool HasOutside() { return ConsoleKeyReminder()[0] != 0 || outside.paused || NoticeUp() || outside.drawn; }

// The window was repainted or resized: what stood outside is drawn anew.
void ForgetOutside() { outside.stale = true; }

bool NoticeChanged() { return outside.noticeChanges != ConsoleNoticeChanges(); }

// Before the picture's changes: a bar over the bottom row that goes, or that
// a scroll would carry up into the picture, gives the picture back to the
// model first, so the encoder's knowledge of the terminal is true again.
void UncoverPictureForChanges() {
  if (!outside.barOnPicture) return;
  bool barGoes = !outside.paused && NoticeChanged();
  if (!barGoes && Screen().scrollCount == term.shown.scrollCount) return;
  ShownForget(term.shown);
  outside.stale = true;
}

// After the picture's changes: the room outside again where it was lost (a
// repaint, a scroll of the picture's rows, a bar partly drawn over by the
// bottom row) or has changed.
void KeepOutsideDrawn(bool bottomRowSent) {
  if (!HasOutside()) return;
  if (outside.barOnPicture && bottomRowSent) outside.stale = true;
  if (outside.stale || outside.scrollCount != Screen().scrollCount || NoticeChanged() ||
      outside.reminderChanges != ConsoleKeyReminderChanges())
    DrawOutside();
}

// A program ended with a bar over the bottom row gets the row back.
void UncoverPictureAtEnd() {
  ConsoleClearNotice();
  if (outside.barOnPicture) ShownForget(term.shown);
}

// At the end the room outside is left blank, as the program found the window.
void EraseOutsideAtEnd() {
  int columns = 0;
  int rows = 0;
  if (!outside.drawn || !TerminalSize(columns, rows)) return;
  OutsideBytes out{};
  AddText(out, SAVE_CURSOR);
  AddEraseOutside(out, columns, rows);
  AddText(out, RESTORE_CURSOR);
  WriteOut(out.bytes, out.length);
  outside.drawn = false;
}

} // namespace

void BackendOpen() {
  if (isatty(INPUT_FD) == 0 || isatty(OUTPUT_FD) == 0 || tcgetattr(INPUT_FD, &term.original) != 0) {
    std::fprintf(stderr, "%s: standard input and output must be a terminal\n", ConsoleProgramName());
    std::exit(EXIT_NOT_A_TERMINAL);
  }
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::fprintf(stderr, "%s: cannot set up the terminal\n", ConsoleProgramName());
    std::exit(EXIT_NOT_A_TERMINAL);
  }
  term.wakeRead = wake[0];
  term.wakeWrite = wake[1];
  tzset(); // the clock's time zone is read now, not in the middle of a run
  ScreenReset(Screen());
  KeyDecoderReset(term.keys);
  ShownReset(term.shown, Screen());
  MakeRawModes();
  InstallSignalHandlers();
  term.opened = true;
  outside.stale = true;
  ownsTerminal = 1;
  EnterRawModeSafely();
  WaitForLargeWindow(false);
  TakeCursorPosition();
}

void BackendEnd(int exitCode) { FinishProgram(exitCode); }

// While another program has the terminal, Ctrl-C and Ctrl-\ (sent to the
// whole foreground group) are for it alone; an end signal sent to this
// program is served once the terminal is taken back.
void BackendHandOver() {
  if (!term.opened) return;
  ServiceSignals();
  SendChanges();
  ownsTerminal = 0;
  RestoreTerminalSafely(true);
  WriteOutText(HAND_OVER_SEQUENCE);
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
}

// After the other program: the signal keys and raw mode again, and, as the
// other program drew over everything, the window wiped and the whole model
// sent.
void BackendTakeBack() {
  if (!term.opened) return;
  InstallHandler(SIGINT, OnEndSignal);
  struct sigaction quit {};
  quit.sa_handler = OnCrash;
  sigemptyset(&quit.sa_mask);
  quit.sa_flags = SA_RESETHAND;
  sigaction(SIGQUIT, &quit, nullptr);
  ownsTerminal = 1;
  TakeTerminalBackSafely();
  KeyDecoderReset(term.keys);
  term.frameStartNs = 0;
  WaitForLargeWindow(true);
  WriteOutText(TAKE_BACK_SEQUENCE);
  ShownForget(term.shown);
  ServiceSignals();
  SendChanges();
}

void BackendLeaveClearedAtEnd() { clearedOnSuspend = 1; }

bool BackendSaysLastWordsAtEnd() { return term.opened; }

void BackendFlush() {
  if (!term.opened) return;
  ServiceSignals();
  SendChanges();
}

bool TerminalKeyWaiting() {
  if (!term.opened) return false;
  ServiceSignals();
  ReadAvailableInput();
  if (!KeyDecoderHasKey(term.keys)) SettleEscapeIfDue();
  return KeyDecoderHasKey(term.keys);
}

int TerminalReadKey() {
  for (;;) {
    ServiceSignals();
    ReadAvailableInput();
    int code = 0;
    if (KeyDecoderNext(term.keys, code)) return code;
    int timeoutMs = -1;
    if (KeyDecoderAwaitsMore(term.keys)) {
      int64_t left = ESCAPE_WAIT_MS - (MonotonicMs() - term.lastInputMs);
      if (left <= 0) {
        KeyDecoderTimeout(term.keys);
        continue;
      }
      timeoutMs = static_cast<int>(left);
    }
    WaitForInputOrSignal(timeoutMs);
  }
}

void BackendSleep(int ms) {
  if (term.opened) {
    ServiceSignals();
    ReadAvailableInput(); // a program that only pauses (a measurement) takes input in too
  }
  if (ms <= 0) return;
  timespec deadline = TimespecOfNs(MonotonicNs() + static_cast<int64_t>(ms) * NANOS_PER_MS);
  // A signal cuts the sleep short only when it ends the program.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) EndOnSignal();
}

// A frame starts one period after the previous one, unless that moment has
// passed: then it starts now, and the frames after it keep their period from
// here instead of hurrying to catch up.
void TerminalPaceFrame(int periodMs) {
  if (term.opened) ServiceSignals();
  int64_t now = MonotonicNs();
  int64_t due = term.frameStartNs + static_cast<int64_t>(periodMs) * NANOS_PER_MS;
  if (term.frameStartNs == 0 || due <= now) {
    term.frameStartNs = now;
    return;
  }
  // The start stays on the steady beat unless a signal held the sleep up.
  term.frameStartNs = SleepUntilNs(due) ? due : MonotonicNs();
}

bool TerminalPauseIfAsked() {
  int code = 0;
  if (!term.opened || !KeyDecoderPeek(term.keys, code) || code != PAUSE_KEY) return false;
  KeyDecoderNext(term.keys, code);
  TerminalPause();
  return true;
}

bool TerminalHintIfAsked() {
  int code = 0;
  if (!ConsoleHintKeyTaken() || !KeyDecoderPeek(term.keys, code) || code != HINT_KEY) return false;
  KeyDecoderNext(term.keys, code);
  ConsoleAskHint();
  return true;
}

void TerminalPause() {
  if (!term.opened) return;
  outside.paused = true;
  DrawOutside();
  while (TerminalReadKey() != PAUSE_KEY) {} // other keys are dropped while paused
  outside.paused = false;
  // The picture's bottom row comes back from the model, cell for cell.
  if (outside.barOnPicture) ShownForget(term.shown);
  ForgetOutside();
  SendChanges();
  // The frames go on from now, without making up for the pause.
  term.frameStartNs = MonotonicNs();
}
