// The watch backend: output, signals and the watcher's keys are the terminal
// backend's (terminal.cpp); the game's keys come from a key script, and each
// frame is paced by the game's period scaled by the watcher's speed.
#include "watch.h"

#include <unistd.h>

#include <ctime>

#include "backend.h"
#include "key_script.h"
#include "keys.h"
#include "screen.h"
#include "terminal.h"

namespace {

// The speed is 2 to the power of a step: a quarter up to eight times.
constexpr int SPEED_STEP_SLOWEST = -2;
constexpr int SPEED_STEP_FASTEST = 3;
constexpr int KEY_STOP = 'x';
constexpr int KEY_PAUSE = ' ';
constexpr int KEY_FASTER = '+';
constexpr int KEY_SLOWER = '-';
constexpr int64_t NANOS_PER_MS = 1000000;
constexpr int64_t NANOS_PER_SECOND = 1000000000;
// A wait for the next frame looks at the watcher's keys this often.
constexpr int64_t KEY_LOOK_NS = 5 * NANOS_PER_MS;

constexpr uint64_t FNV_OFFSET_BASIS = 14695981039346656037ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;
constexpr int GLYPH_TABLE_SIZE = 0x10000; // every code-page-437 glyph lies below

// The speed is said outside the picture (over its bottom row in a window
// without room) for a moment after each change; the pause for as long as it
// lasts.
constexpr int64_t SPEED_NOTICE_NS = 2 * NANOS_PER_SECOND;
constexpr char PAUSE_NOTICE[] = "Paused: space resumes";
const char *const SPEED_NOTICES[] = {
    "Speed: 1/4x (the slowest; + faster)", "Speed: 1/2x (+ faster, - slower)",
    "Speed: 1x (+ faster, - slower)",      "Speed: 2x (+ faster, - slower)",
    "Speed: 4x (+ faster, - slower)",      "Speed: 8x (the fastest; - slower)",
};

struct WatchState {
  KeyScript script;
  int64_t frame; // the frame whose key poll comes next (1 for the first)
  int speedStep;
  bool paused;
  int64_t frameStartNs;  // monotonic time the last paced frame began; 0 before the first
  int64_t speedNoticeNs; // when the speed was last said; 0 while it is not
  FILE *hashFile;        // the test seam, when set
  long lastHashAt;       // where the latest frame's line begins in hashFile
  uint8_t byteOfGlyph[GLYPH_TABLE_SIZE];
};
WatchState watch;

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * NANOS_PER_SECOND + now.tv_nsec;
}

void SleepNs(int64_t nanos) {
  timespec pause{static_cast<time_t>(nanos / NANOS_PER_SECOND), static_cast<long>(nanos % NANOS_PER_SECOND)};
  nanosleep(&pause, nullptr); // a signal cuts it short; the caller looks again
}

// The watcher stops the way the game's own quit key does: a cleared window,
// then the terminal as it was found.
[[noreturn]] void StopWatching() {
  ResetColors();
  ClearScreen();
  BackendEnd(0);
}

void SaySpeed() {
  ConsoleShowNotice(SPEED_NOTICES[watch.speedStep - SPEED_STEP_SLOWEST], NOTICE_OR_BOTTOM_ROW);
  watch.speedNoticeNs = MonotonicNs();
}

// The speed's notice goes once it has been read.
void ForgetSpeedNoticeWhenRead() {
  if (watch.speedNoticeNs == 0 || MonotonicNs() - watch.speedNoticeNs < SPEED_NOTICE_NS) return;
  watch.speedNoticeNs = 0;
  ConsoleClearNotice();
}

void TogglePause() {
  watch.paused = !watch.paused;
  watch.speedNoticeNs = 0;
  if (watch.paused)
    ConsoleShowNotice(PAUSE_NOTICE, NOTICE_OR_BOTTOM_ROW);
  else
    ConsoleClearNotice();
}

void HandleWatcherKey(int code) {
  switch (code) {
  case KEY_STOP: StopWatching();
  case KEY_PAUSE: TogglePause(); break;
  case KEY_FASTER:
    if (watch.speedStep < SPEED_STEP_FASTEST) ++watch.speedStep;
    SaySpeed();
    break;
  case KEY_SLOWER:
    if (watch.speedStep > SPEED_STEP_SLOWEST) --watch.speedStep;
    SaySpeed();
    break;
  case KEY_EXTENDED: TerminalReadKey(); break; // the second code of a key without a character
  default: break;
  }
}

void HandleWaitingWatcherKeys() {
  while (TerminalKeyWaiting()) HandleWatcherKey(TerminalReadKey());
}

// Waits for the watcher's keys until space resumes; the next frame then
// starts at once.
void WaitWhilePaused() {
  ConsoleFlush(); // the notice shows while the frames stand still
  while (watch.paused) {
    HandleWatcherKey(TerminalReadKey());
    ConsoleFlush();
  }
  watch.frameStartNs = 0;
}

int64_t ScaledPeriodNs(int periodMs) {
  int64_t period = static_cast<int64_t>(periodMs) * NANOS_PER_MS;
  return watch.speedStep >= 0 ? period >> watch.speedStep : period << -watch.speedStep;
}

// As the game's pacing: a frame starts one (scaled) period after the one
// before, or at once when that moment has passed. The watcher's keys are
// looked at while waiting.
void PaceWatchedFrame(int periodMs) {
  HandleWaitingWatcherKeys();
  ForgetSpeedNoticeWhenRead();
  if (watch.paused) WaitWhilePaused();
  int64_t now = MonotonicNs();
  int64_t due = watch.frameStartNs + ScaledPeriodNs(periodMs);
  if (watch.frameStartNs == 0 || due <= now) {
    watch.frameStartNs = now;
    return;
  }
  while (now < due) {
    SleepNs(due - now < KEY_LOOK_NS ? due - now : KEY_LOOK_NS);
    HandleWaitingWatcherKeys();
    if (watch.paused) {
      WaitWhilePaused();
      watch.frameStartNs = MonotonicNs();
      return;
    }
    now = MonotonicNs();
  }
  watch.frameStartNs = due;
}

// ------------------------------------------------------------ test seam

uint64_t HashByte(uint64_t hash, uint8_t byte) { return (hash ^ byte) * FNV_PRIME; }

void FillGlyphTable() {
  for (int byte = 255; byte >= 0; --byte) {
    char32_t glyph = Cp437Glyph(static_cast<uint8_t>(byte));
    if (glyph < GLYPH_TABLE_SIZE) watch.byteOfGlyph[glyph] = static_cast<uint8_t>(byte);
  }
  watch.byteOfGlyph[U' '] = 0; // the game paints no blank: a blank cell is one it left empty
}

// The game's three layers of one cell (background, text colour, character)
// as the screen model shows them. A cell the game never wrote, or wrote
// nothing into but the window's colours, holds zeros in every layer.
uint8_t CellLayer(const ScreenCell &cell, int layer) {
  if (!cell.written) return 0;
  if (layer == 1) return cell.bg == BG_WINDOW ? 0 : cell.bg;
  if (layer == 2) return cell.fg == FG_WINDOW ? 0 : cell.fg;
  return cell.glyph < GLYPH_TABLE_SIZE ? watch.byteOfGlyph[cell.glyph] : 0;
}

// The picture's hash over layer, row and column, as replay hashes the
// game's frame. The game writes no character into the bottom-right cell
// (the window would scroll); its status row paints that cell as the one on
// its left, which stands in for it.
uint64_t ShownFrameHash() {
  const ScreenModel &screen = Screen();
  uint64_t hash = FNV_OFFSET_BASIS;
  for (int layer = 1; layer <= 3; ++layer)
    for (int row = 1; row <= CONSOLE_ROWS; ++row)
      for (int column = 1; column <= CONSOLE_COLS; ++column) {
        bool hidden = row == CONSOLE_ROWS && column == CONSOLE_COLS;
        hash = HashByte(hash, CellLayer(screen.cells[row][hidden ? column - 1 : column], layer));
      }
  return hash;
}

// A frame's line is written once it is drawn, and taken back when a read
// in its key handling finds the script used up: replay counts such a frame
// as not complete. The run ends as replay's does, after the first frame at
// or past the script's last line with no key left.
void RecordFrame() {
  if (watch.frame > 1 && watch.frame - 1 >= KeyScriptLastFrame(watch.script) &&
      !KeyScriptKeysLeft(watch.script))
    BackendEnd(0);
  watch.lastHashAt = std::ftell(watch.hashFile);
  std::fprintf(watch.hashFile, "%016llx\n", static_cast<unsigned long long>(ShownFrameHash()));
}

void TakeBackLatestHash() {
  std::fflush(watch.hashFile);
  if (ftruncate(fileno(watch.hashFile), watch.lastHashAt) != 0) std::perror("watch: hash file");
}

} // namespace

bool WatchLoadScript(const char *text, size_t length, char *error, int errorCapacity) {
  KeyScriptClear(watch.script);
  return KeyScriptLoad(watch.script, text, length, error, errorCapacity);
}

void WatchTakeKey(int code) { HandleWatcherKey(code); }

int64_t WatchFramePeriodNs(int periodMs) { return ScaledPeriodNs(periodMs); }

void WatchHashFrames(FILE *file) {
  watch.hashFile = file;
  FillGlyphTable();
}

bool BackendKeyWaiting() { return KeyScriptKeyQueued(watch.script, watch.frame); }

// Once the script is used up the game waits here for good, and the watcher's
// keys still work (x leaves).
int BackendReadKey() {
  int key = 0;
  if (KeyScriptTakeKey(watch.script, key)) return key;
  if (watch.hashFile != nullptr) {
    TakeBackLatestHash();
    BackendEnd(0);
  }
  for (;;) HandleWatcherKey(TerminalReadKey());
}

// The watcher's pause is its own key's: a program's pause goes on at once.
void BackendPause() {}

void BackendPaceFrame(int periodMs) {
  ++watch.frame;
  if (watch.hashFile != nullptr)
    RecordFrame();
  else
    PaceWatchedFrame(periodMs);
}
