// The game on the console around the simulation: the program's own record
// (the world, where its levels are read, the picture, the records and the
// pacing) and the procedures over it. Grouped by the file that holds them.
#pragma once

#include <cstddef>

#include "console.h"
#include "core.h"
#include "player.h"

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 50;
constexpr int STATUS_ROW = 50;

// Layers of a FrameBuffer.
constexpr int LAYER_BACK = 1;
constexpr int LAYER_TEXT = 2;
constexpr int LAYER_CHAR = 3;

struct FrameBuffer {
  uint8_t cells[LAYER_CHAR + 1][SCREEN_ROWS + 1][SCREEN_COLS + 1]; // [layer][row][column], 1-based
};

// The level's cells as the last composition painted them (marks, tiles and
// objects; not the player or the status row), so that a frame composes again
// only the columns written since and those whose look changes without a
// write (screen.cpp).
static_assert(SCREEN_ROWS < 64, "a column's rows fit one 64-bit mask");
struct ComposedLevel {
  FrameBuffer picture;
  uint32_t columnWritesSeen[SCREEN_COLS + 1]; // World::columnWrites when the column was composed
  uint64_t changingRows[SCREEN_COLS + 1];     // bit y: cell (x, y) holds a button or a portal glow
  uint8_t width;                              // the level's size on the screen when composed
  uint8_t height;
  bool valid; // false: compose every column (zero at start)
};

// The picture composed from the world and the one the console shows.
struct Picture {
  FrameBuffer currentFrame;
  FrameBuffer previousFrame;
  ComposedLevel composed;
};

// The start-up options; all zero is the plain start: level 1, no records.
struct GameOptions {
  uint8_t startLevel; // 1..LEVEL_COUNT, 0 for the first
  bool record;
  char loadName[LEVEL_NAME_MAX + 1]; // a level to start on as m would load it; empty for none
  bool hasEntry;                     // --entry: the first level loaded by a key takes `entry` over
  EntryState entry;
};

// The records kept under --record (records.cpp): RECORDS/SUMMARY.TXT, and
// the keys of the level run being played.
constexpr int RECORDING_KEYS_MAX = 16384; // keys of one level run; a longer run is not recorded
constexpr int FRAME_KEYS_MAX = 1024;      // keys read in one frame (a typed line among them)

struct RecordedKey {
  int64_t frame; // the frame of the recording's script that takes it
  uint8_t code;
};

struct GameRecords {
  bool on; // --record, and a RECORDS folder with a summary that is ours or new
  RecordsBook book;
  bool tracked; // the level being played has its line in the summary (false: the summary is full)
  char levelName[LEVEL_NAME_MAX + 1]; // its name in the summary
  // The level run: loaded in frame loadFrame; the script frame of a key
  // taken in frame F is F - frameOffset.
  int64_t loadFrame;
  int64_t frameOffset;
  bool builtIn;                       // the recording starts with "1 ]", else with "1 m" and the name
  char typedName[LEVEL_NAME_MAX + 1]; // the name as typed, for "1 m"
  EntryState entry;                   // what the run began with: the recording's --entry
  int keyCount;
  bool tooLong;  // keys were lost: this run is not recorded
  bool hintUsed; // a hint was shown during this run
  RecordedKey keys[RECORDING_KEYS_MAX + 1];
  uint8_t frameKeys[FRAME_KEYS_MAX]; // the keys read in this frame so far
  int frameKeyCount;
  bool frameKeysLost;
  TextWriter writer;
};

// What the player is told outside the picture (notices.cpp). A notice of
// what happened goes by itself after a while, or at a key once it could be
// read; a question stays until it is answered.
enum GameNoticeKind : uint8_t { GAME_NOTICE_NONE, GAME_NOTICE_EVENT, GAME_NOTICE_QUESTION };

struct GameNotice {
  uint8_t kind;          // a GameNoticeKind
  int32_t shownAtMs;     // an event's: the time of day it was shown, or its wait for a key ended
  uint32_t consoleShown; // ConsoleNoticeChanges once shown: a later notice (watch's own) is not ours to clear
  char text[NOTICE_MAX + 1];
};

struct Game {
  World world;
  LevelSource levels;
  Picture picture;
  GameOptions options;
  uint16_t StepTime;
  int64_t framesStarted; // frames begun since start-up
  EntryState entry;      // written by every level load: the state the run began with
  bool entryTaken;       // --entry has been taken over
  GameRecords records;
  GameNotice notice;
};

// options.cpp: the start-up options, `--level N`, `--load NAME`, `--record`
// and `--entry STATE`.
constexpr int ENTRY_TEXT_MAX = 4096; // an --entry value, written and read
// `args` are the options alone (without the program's name). False, with a
// one-line reason in `error`, for anything else.
bool ParseGameOptions(int count, const char *const *args, GameOptions &options, char *error, int capacity);
void PrintGameUsage(const char *reason); // one line on standard error
// The --entry value that starts a run as `entry` did; false when it does not fit.
bool FormatEntryState(const EntryState &entry, char *out, int capacity);
bool ParseEntryState(const char *text, EntryState &entry);
// The options a key script's first line gives ("# game-options: OPTIONS", as
// a recording begins); none without that line. False, with the reason, when
// they do not parse.
constexpr char GAME_OPTIONS_LINE[] = "# game-options: ";
constexpr int SCRIPT_OPTIONS_MAX = ENTRY_TEXT_MAX + 512;
constexpr int SCRIPT_OPTION_COUNT_MAX = 16;
bool GameOptionsOfScript(const char *text, size_t length, GameOptions &options, char *error, int capacity);

// frame.cpp: start-up and the frame loop.
void ReadStepTime(Game &game);
void GameStartUp(Game &game); // with game.options as set before
void RunFrame(Game &game);    // steps 1..11 of one frame
// The parts of a frame, for a host that cannot block in its pause or reads
// (the page's game): the world's movement, composed and sent; what a step
// did, kept (its refusal is the host's to show); the input of every step;
// the frame's period in milliseconds.
void MoveAndShowFrame(Game &game);
void TakeResult(Game &game, const FrameResult &result);
FrameInput InputFor(Game &game);
int FramePeriodMs(const Game &game);
// loop.cpp, or the page's own frame by frame (web_host.cpp): the whole run.
[[noreturn]] void GameMain(const GameOptions &options = GameOptions{});
// Each key the game reads, for the records.
int ReadGameKey(Game &game);
// The key taken after a frame's pause: its command, what the command reads
// and shows, and the records.
void PressGameKey(Game &game, int code);

// records.cpp: the records of the player's runs in RECORDS/ (--record only;
// without it every one of these does nothing). A folder or file that cannot
// be written never stops the game: the records are simply not kept.
void RecordsOpen(Game &game);
void RecordLevelLoad(Game &game, LevelLoadCause cause); // after the level is in place
void RecordExitReached(Game &game);                     // before the next level is loaded
void RecordKey(Game &game, uint8_t code);
void RecordFrameEnd(Game &game);
void RecordGameEnd(Game &game, const char *kind); // "quit" or "won"
void RecordHintUsed(Game &game);                  // the level run's recording says so

// hint.cpp: the hint key's way from where the player stands, played on a
// copy of the world and then taken back; the game goes on paused.
enum HintOutcome : uint8_t {
  HINT_SHOWN,      // a way was found and its first seconds shown
  HINT_NOT_FOUND,  // none in the search's time or memory
  HINT_IMPOSSIBLE, // the exit cannot be reached from here
  HINT_FAILED,     // no search: the level's files or the memory
};
HintOutcome GiveHint(Game &game);
// The same in parts, for a host that cannot wait in between (the page's):
// the search, then each frame of the way shown (false once it is over; the
// host paces them), then the world put back and the game paused.
HintOutcome BeginHint(Game &game);
bool PlayHintFrame(Game &game);
void EndHint(Game &game, HintOutcome outcome);

// notices.cpp: the notices, each called where the frame meets its cause.
void NoticeResult(Game &game, const FrameResult &result); // a death, a save, a cube kept, the side asked
void NoticeKeyTaken(Game &game);                          // the key a frame takes
void NoticeFrameEnd(Game &game);                          // an event's notice goes in time
void NoticeWaitEnded(Game &game);   // after a wait for a key: an event's time starts again
void NoticeLevelPrompt(Game &game); // before the m prompt's name is read
void NoticeTypedName(Game &game, const char *typed, const FrameResult &result); // after it

// screen.cpp: composition and changed-cell output.
void ComposeFrame(Picture &picture, const World &world);
void OutputFrame(Picture &picture);
// Makes the next OutputFrame send every cell again (after text was written
// to the console outside the frame images).
void ForceFullRedraw(Picture &picture);

// prompts.cpp: what a frame shows and reads beside the picture.
// A refused load: its message on row 50 until a key is pressed.
void ShowRefusal(Game &game, const FrameResult &result);
void ShowRefusalMessage(const Game &game, const FrameResult &result); // the message alone
// The m prompt's typed name; the frame then goes on with it.
FrameResult PromptLevelName(Game &game);
// ... in two halves: the prompt's place, and the name once its line is typed.
void BeginLevelName(Game &game);
FrameResult TakeLevelName(Game &game);
