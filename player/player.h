// The player's folder: its layout and its rules, for every program that
// reads or writes it (the game, the menu, watch, solve). The built-in levels'
// names, the records of the player's runs in RECORDS (the summary of tries,
// deaths, finishes and best times, the recordings of the best runs, the
// solver's proofs, how the last game ended) and the small files the menu and
// the game keep at the top of the folder. Each file has one reader and one
// writer here; the summary is changed under the RECORDS folder's lock by
// read, change and write, so that games running at once never lose each
// other's counts.
#pragma once

#include <cstdint>

#include "datafile.h"
#include "level_names.h"

// ---- The built-in levels

constexpr const char *LEVELS_FOLDER_NAME = "LEVELS";

// The bonus levels, shipped beside the nine and played by name
// (LEVELS\NAME, the game's --load), in the order they are offered; their
// list in levels/bonus.txt is checked against this one by a test.
constexpr int BONUS_LEVELS = 8;
constexpr const char *BONUS_NAMES[BONUS_LEVELS + 1] = {
    "", "lavalock", "platehall", "cubedip", "lavasteps", "trapdrop", "stonepool", "doubledoor", "stepdrop"};

// The number of a built-in level's name (any letter case), else 0.
int BuiltinNumber(const char *name);
// The number of a built-in level typed by its file name ("LEVELS\1-3", in any
// letter case, with either separator), else 0.
int BuiltinNumberTyped(const char *typed);
// The number of a bonus level's name (any letter case), else 0; the typed
// form "LEVELS\lavalock" (either separator) with BonusNumberTyped.
int BonusNumber(const char *name);
int BonusNumberTyped(const char *typed);

// ---- The small files at the top of the folder

constexpr const char *SAVE_FILE = "SAVE.DAT";
constexpr const char *OPTIONS_FILE = "OPTIONS.DAT";
constexpr const char *MENU_FILE = "MENU.DAT"; // 1: the keys page has been shown before a game

// The first number of a data file; false when it cannot be read.
bool ReadFirstNumber(TextReader &reader, const char *name, int32_t &value);
// A file of one number (OPTIONS.DAT as the menu sets the speed, MENU.DAT);
// false when it could not be written, the old file then stands.
bool WriteNumberFile(TextWriter &writer, const char *name, int32_t value);
// The level SAVE.DAT names, 1..9; 0 when it names none or cannot be read.
int ReadSavedLevel(TextReader &reader);
// MENU.DAT says the keys page was shown before a game.
bool ReadKeysSeen(TextReader &reader);

// RECORDS\LAST.TXT: how the last game ended, "KIND NAME FRAMES".
enum EndKind : uint8_t { END_NONE, END_QUIT, END_WON };
struct LastGame {
  EndKind kind;
  char level[LEVEL_NAME_MAX + 1];
  int64_t frames;
};
bool ReadLastGame(TextReader &reader, LastGame &last);
bool WriteLastGame(TextWriter &writer, EndKind kind, const char *level, int64_t frames);

// ---- The records

constexpr const char *RECORDS_FOLDER = "RECORDS";
constexpr const char *SUMMARY_FILE = "RECORDS\\SUMMARY.TXT";
constexpr const char *LAST_FILE = "RECORDS\\LAST.TXT";
constexpr const char *SUMMARY_HEADER = "cellquest-records 1";
constexpr const char *RECORDING_EXTENSION = ".keys";
constexpr const char *PROOF_EXTENSION = ".proof.keys";
constexpr int SUMMARY_LINES_MAX = 256; // a longer summary is left as it is
constexpr int SUMMARY_LINE_MAX = 400;  // characters of one line, four counts and a name

// One line of the summary: `TRIES DEATHS FINISHES BEST_FRAMES NAME`, or any
// other line, kept as it was read.
struct SummaryLine {
  bool parsed; // false: kept as it was read, never updated
  int64_t tries;
  int64_t deaths;
  int64_t finishes;
  int64_t bestFrames;              // 0: never finished
  char text[SUMMARY_LINE_MAX + 1]; // the name of a parsed line, else the whole line
};

enum SummaryState : uint8_t {
  SUMMARY_NEW,     // no summary yet (or an empty file): records start from nothing
  SUMMARY_OURS,    // a records file, which may be rewritten
  SUMMARY_FOREIGN, // not one, or unreadable: left untouched
};

// The summary as read, and the means to change it.
struct RecordsBook {
  SummaryState state;
  int lineCount;
  SummaryLine lines[SUMMARY_LINES_MAX + 1];
  int lockFd; // holds the RECORDS folder's lock during a change; -1 outside
  FileStatus status;
  TextWriter writer;
};

// RECORDS in any letter case, made when missing; false when there is no
// folder to keep records in.
bool MakeRecordsFolder();
// Reads the whole summary, judging every byte of it: a file with a foreign
// first line, a 0 byte, a line too long or too many lines is foreign.
SummaryState ReadSummary(RecordsBook &book);
// A change of the summary: BeginRecordsChange waits for the folder's lock,
// removes the temporaries killed writers left in RECORDS and reads the
// summary as it stands now; false (and no lock held) when the summary is
// foreign. EndRecordsChange writes the lines back when `changed` (a summary
// that changed nowhere stays byte for byte as it is) and releases the lock.
bool BeginRecordsChange(RecordsBook &book);
void EndRecordsChange(RecordsBook &book, bool changed);
// The parsed line of a level's name, added when missing; nullptr when the
// summary is full.
SummaryLine *RecordOf(RecordsBook &book, const char *name);

// The name of a level's file in RECORDS, given its records name and an
// extension (RECORDING_EXTENSION, PROOF_EXTENSION): "RECORDS\1-3.keys" for a
// built-in level; for any other, "my-" and the name in lower case with every
// character but a-z 0-9 - _ . made "_", so that no typed name leads out of
// the folder. False when it does not fit.
bool RecordFileName(const char *level, bool builtIn, const char *extension, char *out, int capacity);
