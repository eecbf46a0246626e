// The title menu: the player's way into the game, its levels, the records
// of the player's runs, the recordings of their best runs, the editor and
// the speed. It runs in the player's folder, reads the files the game and
// setup keep there, and starts the programs (named by the launcher) on the
// terminal it hands over to them meanwhile.
#pragma once

#include <cstdint>

#include "datafile.h"
#include "exit_codes.h"
#include "levelfile.h"
#include "pace.h"
#include "player.h"
#include "things.h"

// Characters of a level pair's name in the LEVELS folder: a folder entry
// holds it and ".map". One the m prompt cannot take (LEVELS\ and the name
// beyond LEVEL_NAME_MAX) is listed as one that does not load.
constexpr int OWN_NAME_MAX = 251;
constexpr int OWN_TYPED_MAX = LEVEL_NAME_MAX - 7; // of those, what the m prompt takes after the folder
// Level pairs of the player's own listed, beside those of the built-in names.
constexpr int OWN_LEVELS_MAX = 10000;
// The level list: the nine, then the bonus levels, then the player's own.
constexpr int FIRST_BONUS_ENTRY = LEVEL_COUNT + 1;
constexpr int FIRST_OWN_ENTRY = LEVEL_COUNT + BONUS_LEVELS + 1;
// The list of solutions: the nine, all of them in a row, then the bonus levels.
constexpr int ALL_SOLUTIONS_ENTRY = LEVEL_COUNT + 1;
constexpr int NAMED_RECORDS_MAX = 60;
constexpr int RECORDINGS_MAX = 60;
constexpr int RECORD_LINE_MAX = 320; // characters read of one line of a records file
constexpr int LIST_ROWS = 38;        // entries a list page shows at once
constexpr int MESSAGE_LINES = 5;     // rows 45 to 49, above the help row
constexpr int MESSAGE_MAX = 80;      // one row of the screen and its terminating 0
constexpr int PROGRAM_PATH_MAX = PATH_MAX_BYTES;
constexpr int CAPTURE_MAX = 2048; // bytes kept of what a program wrote to its standard error
constexpr int STEP_TIME_LOWEST = 3;
constexpr int STEP_TIME_HIGHEST = 8;

// What the records say of one level.
struct LevelRecord {
  int32_t tries;
  int32_t deaths;
  int32_t finishes;
  int32_t bestFrames; // 0: never finished
};

struct NamedRecord {
  char name[LEVEL_NAME_MAX + 1];
  LevelRecord record;
};

// A level pair of the player's LEVELS folder.
struct OwnLevel {
  char name[OWN_NAME_MAX + 1]; // as the folder has it, without extension
  int builtin;                 // 1..9 when it is a built-in level's name, else 0
  int bonus;                   // 1..BONUS_LEVELS when it is a bonus level's name, else 0
  bool checked;                // read by the level reader: each pair is read when it comes into view
  bool loads;
  char reason[MESSAGE_MAX]; // why it does not load
};

// A recording of a best run, RECORDS\<file>.keys.
struct Recording {
  char level[LEVEL_NAME_MAX + 1]; // from its "# level NAME" line
  int32_t frames;                 // from its "# frames N" line, 0 when missing
  int32_t slack;                  // a proof's: from its "# solve ..., slack K" line; -1 when missing
};

enum Page : uint8_t { PAGE_MAIN, PAGE_KEYS, PAGE_LEVELS, PAGE_SOLUTIONS, PAGE_RECORDINGS, PAGE_SPEED };

// The programs and folders the launcher names (one option each), and the
// program that runs the menu's watch and solve commands: the menu itself
// unless named.
enum Program : uint8_t {
  PROGRAM_GAME,
  PROGRAM_EDITOR,
  PROGRAM_SETUP,
  PROGRAM_WATCH,
  PROGRAM_SOLVE,
  PROGRAM_LEVELS,    // the folder of the built-in levels
  PROGRAM_SOLUTIONS, // the folder of their solutions
  PROGRAM_COMMANDS,
  PROGRAM_LAUNCHER, // taken and not used: the menu starts every program itself
  PROGRAM_COUNT
};
constexpr int SOLVE_ARGUMENTS_MAX = 32; // options passed on to the solver

// What a started program came back with.
struct ProgramEnd {
  bool started;
  bool signalled; // ended by a signal, not by exiting
  int code;       // exit code, or the signal's number
  char captured[CAPTURE_MAX + 1];
};

// The whole state of the menu for the whole run.
struct FrontState {
  char programs[PROGRAM_COUNT][PROGRAM_PATH_MAX];
  char playerFolder[PROGRAM_PATH_MAX]; // --folder: where a command runs; "" for the working folder
  bool folderExists;                   // the player's folder, the working folder, is there
  // What the player's files say, read again after every program.
  int savedLevel; // 1..9, 0 when SAVE.DAT is missing or does not name one
  bool stepKnown;
  int32_t stepTime;
  bool keysSeen;
  LevelRecord builtin[LEVEL_COUNT + 1];
  NamedRecord named[NAMED_RECORDS_MAX + 1];
  int namedCount;
  OwnLevel own[OWN_LEVELS_MAX + LEVEL_COUNT + BONUS_LEVELS + 1]; // in byte order of their names
  int ownCount;
  int ownUnlisted;                // pairs beyond OWN_LEVELS_MAX
  char levelsNotice[MESSAGE_MAX]; // what the level files' reader set aside, "" when nothing
  Recording recordings[RECORDINGS_MAX + 1];
  int recordingCount;
  Recording proofs[RECORDINGS_MAX + 1]; // RECORDS\<file>.proof.keys: ways the solver found
  int proofCount;
  char recordsTrouble[MESSAGE_MAX]; // what is wrong with RECORDS, "" when nothing
  bool recordsTroubleTold;          // said once a run
  // The menu itself.
  Page page;
  int selected[PAGE_SPEED + 1]; // highlighted entry of each page, 1-based
  // The game the keys page starts, shown before the first game: a built-in
  // level's number, or a name in LEVELS; none when it was asked for itself.
  int gameLevel;
  char gameName[LEVEL_NAME_MAX + 1];
  int startedLevel; // the built-in level the last game started on; 0 for one started by name

  char message[MESSAGE_LINES + 1][MESSAGE_MAX];
  int messageColor;
  int captureFd;    // temporary file the programs' standard error goes to; -1 without
  LevelData level;  // room for checking one level pair
  RecordsBook book; // room for reading the records' summary
  FileStatus status;
  TextReader reader;
  TextWriter writer;
};

// ---- The player's files (facts.cpp)
void ReadPlayerFiles(FrontState &state);
// The "# level", "# frames" and a proof's slack among a key script's first
// lines (`name` as the data files take it); an empty level when it names none.
void ReadRecordingHeader(FrontState &state, const char *name, Recording &recording);
void ReadSummary(FrontState &state);
void ReadRecordings(FrontState &state);
void ListOwnLevels(FrontState &state);
// Reads the pairs the level list shows now, and the built-in levels' names,
// with the level reader, each once after the list was read.
void CheckShownLevels(FrontState &state);
bool LevelReached(const FrontState &state, int number);
// The pair of LEVELS that holds bonus level `number`; nullptr when the
// folder has none.
const OwnLevel *BonusPairOf(const FrontState &state, int number);
// "LEVELS\lavalock": the name a bonus level is played and recorded by.
void BonusTypedName(int number, char *out, int capacity);
// The player's own pair at an entry of the level list from FIRST_OWN_ENTRY
// on; nullptr elsewhere.
const OwnLevel *OwnLevelOfEntry(const FrontState &state, int entry);
// The records of a level played by name ("LEVELS\mine"); nullptr when none.
const LevelRecord *NamedRecordOf(const FrontState &state, const char *name);
// The solver's proof that a level can be finished ("1-3", "LEVELS\mine");
// nullptr when none has been found.
const Recording *ProofOf(const FrontState &state, const char *level);
bool WriteStepTime(FrontState &state, int stepTime);
void RememberKeysSeen(FrontState &state);

// ---- Texts (texts.cpp)
// Frames at the game's 62.5 a second as "12.3" and as "M:SS.s".
void FormatSeconds(int64_t frames, char *out, int capacity);
void FormatClock(int64_t frames, char *out, int capacity);
// "62.5" for a step time of 4: the frames a second it gives.
void FormatFramesPerSecond(int stepTime, char *out, int capacity);
// What a run-time error number means, in words.
const char *ErrorInWords(int code);
// The menu's lines about how a program ended (state.message).
void DescribeGameEnd(FrontState &state, const ProgramEnd &end, bool lastKnown, const LastGame &last);
// errorNumbers: the program's exit codes are run-time error numbers (the
// launcher's are its own; what it said tells why).
void DescribeProgramEnd(FrontState &state, const char *what, const ProgramEnd &end, bool errorNumbers = true);
void SetMessage(FrontState &state, int color, const char *first, const char *second = "");
// Adds `text` to the message, wrapped between words over as many lines as
// it needs and the message has left.
void AddMessageLine(FrontState &state, const char *text);

// ---- Running programs (launch.cpp)
void OpenCapture(FrontState &state);
// Starts the program with its arguments (null-terminated list, its name
// first) on the handed-over terminal and waits for its end.
ProgramEnd RunProgram(FrontState &state, Program program, const char *const *arguments);
// The same without the terminal: the menu stays on the screen, the
// program's output goes to the capture and it reads no keys.
ProgramEnd RunProgramQuietly(FrontState &state, Program program, const char *const *arguments);
// A command's program, run on the terminal as it is, in `folder` (nullptr:
// the working folder); its exit code, 128 and the signal's number when a
// signal ended it. The command ignores Ctrl-C meanwhile, which is the
// program's to take.
int RunProgramIn(FrontState &state, Program program, const char *const *arguments, const char *folder);
// The path of this very program, for the menu's commands.
void FindSelf(FrontState &state);
// Cells a program never writes keep the window's own colours, so a light
// window would show through the black picture: a program starts on a window
// cleared to black.
void ClearToBlack();

// ---- The launcher's commands (commands.cpp)
// "watch LEVEL", "watch LEVEL --mine", "watch LEVEL --proof", "watch
// FILE.keys" and "solve LEVEL [SOLVER-OPTIONS]", in the player's folder;
// the exit code.
int RunFolderCommand(FrontState &state, int count, char **arguments);

// ---- Pages (pages.cpp)
void DrawPage(const FrontState &state);
int PageEntries(const FrontState &state, Page page);
// The first entry shown of a list, so that the highlighted one is in view.
int FirstShown(int selected);
// The letter that chooses an item of the first page (1-based), else 0.
char MainItemLetter(int item);

// ---- The things of a level on the keys page: things.h (things.cpp)

// ---- Keys and actions (menu.cpp)
void StartFront(FrontState &state);
// Handles one key; false when the menu is to end.
bool HandleMenuKey(FrontState &state, int key, int scan);
// Reads the options naming the programs; false (with a message on standard
// error, exit code in `exitCode`) when the menu is not to start.
bool ReadFrontOptions(FrontState &state, int argc, char **argv, int &exitCode);
[[noreturn]] void FrontMain(int argc, char **argv);
