// The menu's keys and what its items do: pages to move on, programs to
// start, OPTIONS.DAT to write.
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console.h"
#include "front.h"
#include "keys.h"
#include "palette.h"
#include "solve_exit_codes.h"

namespace {

constexpr int CHECK_SECONDS = 60; // how long the menu lets the solver look for a way through
// Enter is accepted as this code as well as KEY_ENTER wherever the menu tests for it.
constexpr int KEY_LINE_FEED = 10;
constexpr int NUMBER_TEXT_MAX = 16;
// LastGameSince and NowNs both count in whole nanoseconds, so a file's time and the clock can be
// compared directly.
constexpr int64_t NANOS_PER_SECOND = 1000000000;
// The items of the first page, in the order shown (MAIN_ITEMS in pages.cpp).
constexpr int ITEM_CONTINUE = 1;
constexpr int ITEM_NEW_GAME = 2;
constexpr int ITEM_LEVELS = 3;
constexpr int ITEM_SOLUTIONS = 4;
constexpr int ITEM_RECORDINGS = 5;
constexpr int ITEM_EDITOR = 6;
constexpr int ITEM_SPEED = 7;
constexpr int ITEM_KEYS = 8;
// ChooseMainItem has no case for this item: HandleMenuKey tests for it first and returns false,
// which ends the main loop.
constexpr int ITEM_QUIT = 9;

// Indexed by Program, so the order must follow that enum. ReadFrontOptions turns the index of a
// matching name straight into a slot of state.programs, and CommandArguments writes the same names
// back out, so the menu's own command parses the paths it was started with.
const char *const OPTION_NAMES[PROGRAM_COUNT] = {"--game",          "--editor",   "--setup",
                                                 "--watch-program", "--solver",   "--levels",
                                                 "--solutions",     "--commands", "--launcher"};
// Indexed by Program like OPTION_NAMES; these words begin the sentence that ProgramNamed shows.
const char *const PROGRAM_WORDS[PROGRAM_COUNT] = {"The game",  "The editor", "Setup",
                                                  "Watch",     "The solver", "The levels",
                                                  "Solutions", "The menu",   "The launcher"};
// CommandArguments needs one slot for the program itself, two for each other program, one for
// "--command" and up to four words (solve NAME --seconds N), which makes 2 * PROGRAM_COUNT + 4.
// Callers declare their arrays one larger for the closing null. A command with more words needs
// this raised, as words beyond it are dropped.
constexpr int COMMAND_ARGUMENTS_MAX = 2 * PROGRAM_COUNT + 8; // the paths, the command and its words

const char USAGE[] = "usage: front [--game FILE] [--editor FILE] [--setup FILE] [--watch-program FILE]\n"
                     "             [--solver FILE] [--levels FOLDER] [--solutions FOLDER]\n"
                     "             [--folder FOLDER] [--command watch|solve ...]\n"
                     "The title menu of Cell Quest, run in the player's folder by the launcher\n"
                     "(cellquest with no arguments). The options name the programs it starts and\n"
                     "the built-in levels with their solutions; --command runs the launcher's watch\n"
                     "or solve command in the player's FOLDER instead of the menu.\n";

// The real-time clock is used because the result is compared with file modification times, which
// count from the same epoch; a monotonic clock could not be compared with them.
int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * NANOS_PER_SECOND + now.tv_nsec;
}

// RECORDS\LAST.TXT is this game's only when it was written since it started.
bool LastGameSince(FrontState &state, int64_t sinceNs, LastGame &last) {
  // A missing file, a failed stat and an old time all give false, and last is then left as the
  // caller set it. The file is parsed only once its time has passed the test.
  char path[PATH_MAX_BYTES];
  FileStatus status{};
  struct stat info {};
  if (!ResolvePath(LAST_FILE, false, path, sizeof path, status) || stat(path, &info) != 0) return false;
  int64_t written = static_cast<int64_t>(info.st_mtim.tv_sec) * NANOS_PER_SECOND + info.st_mtim.tv_nsec;
  return written >= sinceNs && ReadLastGame(state.reader, last);
}

// Once a run of the menu, what is wrong with RECORDS is said.
// A save record of a level pair that was set aside is said once, too.
void TellRecordsTrouble(FrontState &state) {
  // The notice is emptied once told, so a later one can still be shown, while recordsTrouble keeps
  // its text and is held back by a flag. Both are appended to whatever message is up, and the
  // colour turns yellow only when there was none, so the colour of a game's or check's outcome is
  // kept.
  if (state.levelsNotice[0] != 0) {
    if (state.message[1][0] == 0) state.messageColor = COLOR_YELLOW;
    AddMessageLine(state, state.levelsNotice);
    state.levelsNotice[0] = 0;
  }
  if (state.recordsTrouble[0] == 0 || state.recordsTroubleTold) return;
  if (state.message[1][0] == 0) state.messageColor = COLOR_YELLOW;
  AddMessageLine(state, state.recordsTrouble);
  state.recordsTroubleTold = true;
}

// The guard before each program is run: an empty path means the option was not given. It leaves
// its own message, so callers simply return on false.
bool ProgramNamed(FrontState &state, Program program) {
  if (state.programs[program][0] != 0) return true;
  char line[MESSAGE_MAX];
  std::snprintf(line, sizeof line, "%s is not at hand: start the menu with cellquest.",
                PROGRAM_WORDS[program]);
  SetMessage(state, COLOR_LIGHT_RED, line);
  return false;
}

// Besides changing the page this drops the game waiting behind the keys page. Each way out of that
// page comes through here, so gameLevel and gameName are never both set when a new game is put
// there.
void BackToMain(FrontState &state) {
  state.page = PAGE_MAIN;
  state.gameLevel = 0;
  state.gameName[0] = 0;
}

// Runs the game and reads what it left: the records, the saved level and
// how it ended.
void PlayAndDescribe(FrontState &state, const char *const *arguments) {
  // The time is taken before the game starts and moved back by 10 ms. For a start at 5.000 s the
  // limit is 4.990 s, so a LAST.TXT stamped 4.996 s by a coarser file clock still counts as this
  // game's.
  int64_t since = NowNs() - NANOS_PER_SECOND / 100; // file times may lag the clock a little
  ProgramEnd end = RunProgram(state, PROGRAM_GAME, arguments);
  // The files are read again before the end is described, so that the message is built from the
  // records as the game left them.
  ReadPlayerFiles(state);
  LastGame last{};
  bool lastKnown = LastGameSince(state, since, last);
  DescribeGameEnd(state, end, lastKnown, last);
}

// Plays a built-in level by number. BackToMain comes first, so even when the game is not at hand
// the player lands on the main page, where the message is shown.
void RunGame(FrontState &state, int level) {
  BackToMain(state);
  if (!ProgramNamed(state, PROGRAM_GAME)) return;
  char number[NUMBER_TEXT_MAX];
  std::snprintf(number, sizeof number, "%d", level);
  const char *arguments[] = {state.programs[PROGRAM_GAME], "--record", "--level", number, nullptr};
  state.startedLevel = level;
  PlayAndDescribe(state, arguments);
  // Tested after the run, since the game may have saved a level; Enter on the main page then goes
  // on from it.
  if (state.savedLevel != 0) state.selected[PAGE_MAIN] = ITEM_CONTINUE;
}

// A bonus level finished: the list shows the next one highlighted, as the
// game goes on to the next of the nine by itself.
void OfferNextBonus(FrontState &state, int bonus, const LevelRecord &record) {
  char typed[LEVEL_NAME_MAX + 8];
  char best[32];
  char line[MESSAGE_MAX * 2];
  BonusTypedName(bonus, typed, sizeof typed);
  FormatSeconds(record.bestFrames, best, sizeof best);
  std::snprintf(line, sizeof line, "Bonus level %s finished: your best is %s s.", typed, best);
  // Bonus levels count from 1 to BONUS_LEVELS, so the last one has no successor: the function
  // stops before bonus + 1 is used as a number or as a list entry.
  if (bonus == BONUS_LEVELS) {
    SetMessage(state, COLOR_LIGHT_GREEN, line, "That was the last bonus level: all of them are behind you.");
    return;
  }
  char next[MESSAGE_MAX * 2];
  BonusTypedName(bonus + 1, typed, sizeof typed);
  std::snprintf(next, sizeof next, "Enter plays the next one, %s; q goes back to the menu.", typed);
  SetMessage(state, COLOR_LIGHT_GREEN, line, next);
  state.page = PAGE_LEVELS;
  // Bonus level n stands at entry LEVEL_COUNT + n, hence the extra 1 for the next. This also
  // undoes the BackToMain made before the game, so the list is what the player returns to.
  state.selected[PAGE_LEVELS] = LEVEL_COUNT + bonus + 1;
}

// A level of the player's starts as m and its name would load it, with the
// records kept under that name ("LEVELS\mine").
void RunNamedLevel(FrontState &state, const char *name) {
  BackToMain(state);
  if (!ProgramNamed(state, PROGRAM_GAME)) return;
  char typed[LEVEL_NAME_MAX + 16];
  std::snprintf(typed, sizeof typed, "LEVELS\\%s", name);
  const char *arguments[] = {state.programs[PROGRAM_GAME], "--record", "--load", typed, nullptr};
  state.startedLevel = 0;
  const LevelRecord *before = NamedRecordOf(state, typed);
  // The count is copied out before the run because the records are read again after it. A level
  // without a record counts as 0 finishes, so a first finish goes from 0 to 1 and is noticed; a
  // run that was given up leaves the count equal and offers nothing.
  int finishesBefore = before != nullptr ? before->finishes : 0;
  PlayAndDescribe(state, arguments);
  const LevelRecord *after = NamedRecordOf(state, typed);
  int bonus = BonusNumber(name);
  if (bonus != 0 && after != nullptr && after->finishes > finishesBefore)
    OfferNextBonus(state, bonus, *after);
}

// The keys page comes first, once, before the first game in the folder.
void StartGame(FrontState &state, int level) {
  // With the keys not yet seen nothing is started here: the level is parked in gameLevel and
  // HandleKeysPageKey starts it on the next key.
  if (state.keysSeen) {
    RunGame(state, level);
    return;
  }
  state.page = PAGE_KEYS;
  state.gameLevel = level;
}

void StartNamedLevel(FrontState &state, const char *name) {
  if (state.keysSeen) {
    RunNamedLevel(state, name);
    return;
  }
  // The named counterpart of StartGame: gameLevel stays 0, and the non-empty gameName tells
  // HandleKeysPageKey which kind of game is waiting.
  state.page = PAGE_KEYS;
  std::snprintf(state.gameName, sizeof state.gameName, "%s", name);
}

// The shared path for everything but the game and the check. It returns nothing, so a caller that
// wants to add to the outcome, as RunSetup does, has to look at the message left in the state.
void RunOther(FrontState &state, Program program, const char *const *arguments, const char *what) {
  BackToMain(state);
  if (!ProgramNamed(state, program)) return;
  ProgramEnd end = RunProgram(state, program, arguments);
  ReadPlayerFiles(state);
  DescribeProgramEnd(state, what, end, program != PROGRAM_COMMANDS);
}

// The arguments of the menu's own command: the paths it was given, then
// "--command" and the command's words (null-terminated).
void CommandArguments(const FrontState &state, const char *const *words, const char **out) {
  // Programs without a path are left out, because ReadFrontOptions expects a value after each
  // name. "--command" must come after all the paths: FrontMain stops reading options there and
  // hands the rest on as words.
  int used = 0;
  out[used++] = state.programs[PROGRAM_COMMANDS];
  for (int program = 0; program < PROGRAM_COUNT; ++program)
    if (program != PROGRAM_COMMANDS && state.programs[program][0] != 0) {
      out[used++] = OPTION_NAMES[program];
      out[used++] = state.programs[program];
    }
  out[used++] = "--command";
  for (; *words != nullptr && used < COMMAND_ARGUMENTS_MAX; ++words) out[used++] = *words;
  out[used] = nullptr;
}

void RunSetup(FrontState &state) {
  const char *arguments[] = {state.programs[PROGRAM_SETUP], nullptr};
  RunOther(state, PROGRAM_SETUP, arguments, "Setup");
  // A light green message is taken as the sign that setup ended well. Only then, and with a step
  // time that could be read, is the general sentence replaced by the measured speed; a failure
  // message stays as it is.
  if (state.stepKnown && state.message[1][0] != 0 && state.messageColor == COLOR_LIGHT_GREEN) {
    char speed[48];
    char line[MESSAGE_MAX];
    FormatFramesPerSecond(state.stepTime, speed, sizeof speed);
    std::snprintf(line, sizeof line, "Setup measured this machine: step time %d ms, %s.", state.stepTime,
                  speed);
    SetMessage(state, COLOR_LIGHT_GREEN, line);
  }
}

void Watch(FrontState &state, const char *level, bool mine) {
  // The list ends at its first null, so without mine the command is just "watch LEVEL".
  const char *words[] = {"watch", level, mine ? "--mine" : nullptr, nullptr};
  const char *arguments[COMMAND_ARGUMENTS_MAX + 1];
  CommandArguments(state, words, arguments);
  char what[MESSAGE_MAX];
  std::snprintf(what, sizeof what, mine ? "Watching your run of %s" : "Watching the solution of %s", level);
  RunOther(state, PROGRAM_COMMANDS, arguments, what);
}

// The name the game and the solver know a level of the list by: "1-3" for a
// built-in level, "LEVELS\mine" for a pair of the player's; "" for none.
void LevelNameOfEntry(const FrontState &state, int entry, char *out, int capacity);

// The solver's reasons for its verdict: each line of what it wrote that
// starts with WHY_PREFIX, without it, on the message lines left (the cause
// comes last: where they do not all fit, the first go); else the last line
// it wrote.
constexpr char WHY_PREFIX[] = "why: ";
void AddWhyLines(FrontState &state, const ProgramEnd &end) {
  const size_t prefixLength = std::strlen(WHY_PREFIX);
  int room = 0;
  // The caller's SetMessage has already used a line for the verdict, so only the lines still empty
  // count as room.
  for (int i = 1; i <= MESSAGE_LINES; ++i) room += state.message[i][0] == 0 ? 1 : 0;
  int count = 0;
  for (const char *at = std::strstr(end.captured, WHY_PREFIX); at != nullptr;
       at = std::strstr(at + 1, WHY_PREFIX))
    count += at == end.captured || at[-1] == '\n' ? 1 : 0;
  // With five reasons and room for three, skip is 2: the first two matches each lower it and are
  // passed over, and the third finds it at 0 and is added, as are the rest.
  int skip = count > room ? count - room : 0;
  const char *last = end.captured;
  char line[CAPTURE_MAX + 1];
  for (const char *at = end.captured; *at != 0;) {
    int length = 0;
    while (at[length] != 0 && at[length] != '\n') ++length;
    // Empty lines are passed over, so a closing blank line does not hide the last words the solver
    // wrote.
    if (length > 0) last = at;
    if (std::strncmp(at, WHY_PREFIX, prefixLength) == 0 && skip-- <= 0) {
      std::snprintf(line, sizeof line, "%.*s", length - static_cast<int>(prefixLength), at + prefixLength);
      AddMessageLine(state, line);
    }
    // Steps over the newline but not over the terminating zero, which is what ends the loop when
    // the last line has no newline.
    at += length + (at[length] != 0 ? 1 : 0);
  }
  if (count > 0) return;
  int length = 0;
  while (last[length] != 0 && last[length] != '\n') ++length;
  std::snprintf(line, sizeof line, "%.*s", length, last);
  AddMessageLine(state, line);
}

// The solver looks for a way through the level while the menu waits; what it
// found is kept as the level's proof, which v plays.
void CheckLevel(FrontState &state, int entry) {
  char name[LEVEL_NAME_MAX + 8];
  LevelNameOfEntry(state, entry, name, sizeof name);
  if (name[0] == 0 || !ProgramNamed(state, PROGRAM_COMMANDS)) return;
  char line[MESSAGE_MAX * 2];
  std::snprintf(line, sizeof line, "Checking %s: looking for a way through, at most %d s...", name,
                CHECK_SECONDS);
  SetMessage(state, COLOR_WHITE, line);
  // The main loop draws only between keys, and RunProgramQuietly blocks until the solver ends.
  // Without drawing and flushing here the notice would not be seen during the wait.
  DrawPage(state);
  ConsoleFlush();
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, "%d", CHECK_SECONDS);
  const char *words[] = {"solve", name, "--seconds", seconds, nullptr};
  const char *arguments[COMMAND_ARGUMENTS_MAX + 1];
  CommandArguments(state, words, arguments);
  ProgramEnd end = RunProgramQuietly(state, PROGRAM_COMMANDS, arguments);
  // The proof is looked up only after this second reading, since the solver writes it while it
  // runs.
  ReadPlayerFiles(state);
  const Recording *proof = ProofOf(state, name);
  bool found = end.code == SOLVE_FOUND || end.code == SOLVE_SLACK_SHORT;
  // Success needs both a found code and a proof that can be read back. A found code without a
  // proof falls to the last branch, as do a signal, a program that did not start and unexpected
  // codes.
  if (end.started && !end.signalled && found && proof != nullptr) {
    char time[32];
    FormatSeconds(proof->frames, time, sizeof time);
    // Slack 0 is told as frame-exact and a positive slack is given in frames; a negative one gets
    // the sentence that does not mention slack.
    if (proof->slack == 0)
      std::snprintf(line, sizeof line, "%s can be finished: a way through in %s s of play, frame-exact.",
                    name, time);
    else if (proof->slack > 0)
      std::snprintf(line, sizeof line, "%s can be finished: a way through in %s s of play, slack %d frame%s.",
                    name, time, proof->slack, proof->slack == 1 ? "" : "s");
    else
      std::snprintf(line, sizeof line, "%s can be finished: a way through in %s s of play.", name, time);
    SetMessage(state, COLOR_LIGHT_GREEN, line, "v watches it, Enter plays the level.");
  } else if (end.started && !end.signalled && end.code == SOLVE_IMPOSSIBLE) {
    std::snprintf(line, sizeof line, "%s cannot be finished:", name);
    SetMessage(state, COLOR_LIGHT_RED, line);
    AddWhyLines(state, end);
  } else if (end.started && !end.signalled && end.code == SOLVE_NOT_FOUND) {
    std::snprintf(line, sizeof line, "No way through %s was found in %d s:", name, CHECK_SECONDS);
    SetMessage(state, COLOR_YELLOW, line);
    AddWhyLines(state, end);
  } else {
    std::snprintf(line, sizeof line, "The check of %s", name);
    DescribeProgramEnd(state, line, end, false);
  }
}

void WatchProof(FrontState &state, int entry) {
  char name[LEVEL_NAME_MAX + 8];
  LevelNameOfEntry(state, entry, name, sizeof name);
  if (name[0] == 0) return;
  char line[MESSAGE_MAX * 2];
  // Tested before anything starts, so a level without a proof keeps the player on the list, where
  // c can be pressed at once.
  if (ProofOf(state, name) == nullptr) {
    std::snprintf(line, sizeof line, "No proof of %s yet: c looks for a way through it.", name);
    SetMessage(state, COLOR_YELLOW, line);
    return;
  }
  const char *words[] = {"watch", name, "--proof", nullptr};
  const char *arguments[COMMAND_ARGUMENTS_MAX + 1];
  CommandArguments(state, words, arguments);
  std::snprintf(line, sizeof line, "Watching the proof of %s", name);
  RunOther(state, PROGRAM_COMMANDS, arguments, line);
}

void ChooseSpeed(FrontState &state, int entry) {
  // Entry 1 is STEP_TIME_LOWEST and each further entry is one millisecond more. If the lowest were
  // 5 and the highest 20, entry 3 would give 7 ms and entry 17, at 21, would be the item that runs
  // setup instead.
  int step = STEP_TIME_LOWEST + entry - 1;
  if (step > STEP_TIME_HIGHEST) {
    RunSetup(state);
    return;
  }
  BackToMain(state);
  char line[MESSAGE_MAX * 2];
  if (!WriteStepTime(state, step)) {
    char reason[MESSAGE_MAX];
    DescribeFailure(state.status, reason, sizeof reason);
    SetMessage(state, COLOR_LIGHT_RED, "The speed could not be set:", reason);
    return;
  }
  char speed[48];
  FormatFramesPerSecond(step, speed, sizeof speed);
  std::snprintf(line, sizeof line, "The step time is now %d ms: the game runs at %s.", step, speed);
  SetMessage(state, COLOR_LIGHT_GREEN, line);
}

// A pair in the player's LEVELS folder can carry the number of a built-in level; if such a pair
// does not load, the level is refused with the pair's reason. The reason is set only when the
// result is false.
bool BuiltinLoads(const FrontState &state, int number, const char *&reason) {
  for (int i = 1; i <= state.ownCount; ++i)
    if (state.own[i].builtin == number && !state.own[i].loads) {
      reason = state.own[i].reason;
      return false;
    }
  return true;
}

void LevelNameOfEntry(const FrontState &state, int entry, char *out, int capacity) {
  // Emptied first, so an entry that matches no level leaves "", which CheckLevel and WatchProof
  // take as nothing to do.
  out[0] = 0;
  if (entry >= 1 && entry <= LEVEL_COUNT) {
    std::snprintf(out, static_cast<size_t>(capacity), "%s", LevelNames[entry]);
    return;
  }
  if (entry >= FIRST_BONUS_ENTRY && entry < FIRST_OWN_ENTRY) {
    BonusTypedName(entry - LEVEL_COUNT, out, capacity);
    return;
  }
  const OwnLevel *own = OwnLevelOfEntry(state, entry);
  if (own != nullptr) std::snprintf(out, static_cast<size_t>(capacity), "LEVELS\\%s", own->name);
}

void ChooseLevel(FrontState &state, int entry) {
  char line[MESSAGE_MAX * 2];
  // The list runs in three bands: built-in levels up to LEVEL_COUNT, bonus levels up to
  // FIRST_OWN_ENTRY - 1, then the player's own. Built-in levels start by number and must have been
  // reached; the other two start by name and need a pair that loads.
  if (entry <= LEVEL_COUNT) {
    const char *reason = "";
    if (!LevelReached(state, entry)) {
      std::snprintf(line, sizeof line, "Level %s is not reached yet: play on from the levels before it.",
                    LevelNames[entry]);
      SetMessage(state, COLOR_YELLOW, line);
    } else if (!BuiltinLoads(state, entry, reason)) {
      std::snprintf(line, sizeof line, "Level %s cannot be started:", LevelNames[entry]);
      SetMessage(state, COLOR_LIGHT_RED, line, reason);
    } else {
      StartGame(state, entry);
    }
    return;
  }
  const bool bonus = entry < FIRST_OWN_ENTRY;
  const OwnLevel *own = bonus ? BonusPairOf(state, entry - LEVEL_COUNT) : OwnLevelOfEntry(state, entry);
  if (own == nullptr) {
    if (bonus)
      SetMessage(state, COLOR_YELLOW, "That bonus level is not in your LEVELS folder:",
                 "cellquest --reset-levels puts the shipped levels back.");
    return;
  }
  if (!own->loads) {
    std::snprintf(line, sizeof line, "LEVELS\\%s cannot be started:", own->name);
    SetMessage(state, COLOR_LIGHT_RED, line, own->reason);
    return;
  }
  StartNamedLevel(state, own->name);
}

void ChooseMainItem(FrontState &state, int item) {
  // Kept for items chosen by letter, so that the highlight is on the item when the player comes
  // back to this page.
  state.selected[PAGE_MAIN] = item;
  switch (item) {
  case ITEM_CONTINUE:
    if (state.savedLevel != 0)
      StartGame(state, state.savedLevel);
    else
      SetMessage(state, COLOR_YELLOW, "Nothing is saved yet: [ in the game saves the level reached.",
                 "New game starts at 1-1; Play a level starts any level reached.");
    break;
  case ITEM_NEW_GAME: StartGame(state, 1); break;
  case ITEM_LEVELS: state.page = PAGE_LEVELS; break;
  case ITEM_SOLUTIONS: state.page = PAGE_SOLUTIONS; break;
  case ITEM_RECORDINGS:
    if (state.recordingCount > 0)
      state.page = PAGE_RECORDINGS;
    else
      SetMessage(state, COLOR_YELLOW, "No recordings yet: the best finished run of each level is recorded.");
    break;
  case ITEM_EDITOR: {
    const char *arguments[] = {state.programs[PROGRAM_EDITOR], nullptr};
    RunOther(state, PROGRAM_EDITOR, arguments, "The editor");
    break;
  }
  case ITEM_SPEED:
    state.page = PAGE_SPEED;
    if (state.stepKnown && state.stepTime >= STEP_TIME_LOWEST && state.stepTime <= STEP_TIME_HIGHEST)
      state.selected[PAGE_SPEED] = state.stepTime - STEP_TIME_LOWEST + 1;
    break;
  case ITEM_KEYS: state.page = PAGE_KEYS; break;
  default: break;
  }
}

void ChooseEntry(FrontState &state) {
  int entry = state.selected[state.page];
  switch (state.page) {
  case PAGE_LEVELS: ChooseLevel(state, entry); break;
  case PAGE_SOLUTIONS:
    Watch(state,
          entry <= LEVEL_COUNT           ? LevelNames[entry]
          : entry == ALL_SOLUTIONS_ENTRY ? "all"
                                         : BONUS_NAMES[entry - ALL_SOLUTIONS_ENTRY],
          false);
    break;
  case PAGE_RECORDINGS:
    if (entry >= 1 && entry <= state.recordingCount) Watch(state, state.recordings[entry].level, true);
    break;
  case PAGE_SPEED: ChooseSpeed(state, entry); break;
  default: break;
  }
}

void MoveSelection(FrontState &state, int delta) {
  int count = PageEntries(state, state.page);
  if (count == 0) return;
  // Each page has its own slot, so a page left and opened again keeps its place. Entries count
  // from 1 and the ends join: on a page of nine, up from 1 gives 0, which becomes 9, and down from
  // 9 gives 10, which becomes 1.
  int &selected = state.selected[state.page];
  selected += delta;
  if (selected < 1) selected = count;
  if (selected > count) selected = 1;
}

bool HandleKeysPageKey(FrontState &state, int key) {
  int level = state.gameLevel;
  char name[LEVEL_NAME_MAX + 1];
  // A copy is needed because RunNamedLevel calls BackToMain, which empties state.gameName before
  // the name is used.
  std::snprintf(name, sizeof name, "%s", state.gameName);
  // With no game waiting the page was opened from the menu, so any key goes back. Escape also
  // drops a waiting game and does not record the keys as seen.
  if (key == KEY_ESCAPE || (level == 0 && name[0] == 0)) {
    BackToMain(state);
    return true;
  }
  RememberKeysSeen(state);
  if (level != 0)
    RunGame(state, level);
  else
    RunNamedLevel(state, name);
  return true;
}

char LowerLetter(int key) {
  return key >= 'A' && key <= 'Z' ? static_cast<char>(key - 'A' + 'a') : static_cast<char>(key);
}

} // namespace

void StartFront(FrontState &state) {
  OpenCapture(state);
  state.page = PAGE_MAIN;
  // Entries count from 1 on each page, so the zero of a fresh state would highlight nothing.
  for (int &selected : state.selected) selected = 1;
  ReadPlayerFiles(state);
  state.selected[PAGE_MAIN] = state.savedLevel != 0 ? ITEM_CONTINUE : ITEM_NEW_GAME;
  if (!state.stepKnown)
    SetMessage(state, COLOR_YELLOW, "The speed is unknown: OPTIONS.DAT cannot be read.",
               "Choose Speed (s) to set it; the game needs it to start.");
  // Comes after the speed warning so that its lines are added below it and not replaced by it.
  TellRecordsTrouble(state);
}

bool HandleMenuKey(FrontState &state, int key, int scan) {
  // Comes before the other tests because any key, arrows and q included, answers this page.
  if (state.page == PAGE_KEYS) return HandleKeysPageKey(state, key);
  if (key == KEY_EXTENDED) {
    if (scan == SCAN_UP) MoveSelection(state, -1);
    if (scan == SCAN_DOWN) MoveSelection(state, 1);
    if (state.page == PAGE_LEVELS) CheckShownLevels(state);
    return true;
  }
  bool leave = key == KEY_ESCAPE || LowerLetter(key) == 'q';
  if (state.page != PAGE_MAIN) {
    if (leave)
      BackToMain(state);
    else if (key == KEY_ENTER || key == KEY_LINE_FEED)
      ChooseEntry(state);
    else if (state.page == PAGE_LEVELS && LowerLetter(key) == 'c')
      CheckLevel(state, state.selected[PAGE_LEVELS]);
    else if (state.page == PAGE_LEVELS && LowerLetter(key) == 'v')
      WatchProof(state, state.selected[PAGE_LEVELS]);
    CheckShownLevels(state);
    TellRecordsTrouble(state);
    return true;
  }
  bool enter = key == KEY_ENTER || key == KEY_LINE_FEED;
  // Leaving is decided before the letters are looked up, so q ends the menu without reaching
  // ChooseMainItem. False is returned only here; elsewhere Escape and q lead back to the main
  // page.
  if (leave || (enter && state.selected[PAGE_MAIN] == ITEM_QUIT)) return false;
  if (enter) {
    ChooseMainItem(state, state.selected[PAGE_MAIN]);
  } else {
    for (int item = 1; MainItemLetter(item) != 0; ++item)
      if (LowerLetter(key) == MainItemLetter(item)) ChooseMainItem(state, item);
  }
  CheckShownLevels(state);
  TellRecordsTrouble(state);
  return true;
}

// A folder without a step time is calibrated before the menu opens; setup's
// closing words then say which key opens it.
void RunFirstSetup(FrontState &state) {
  char path[PATH_MAX_BYTES];
  FileStatus status{};
  // With no setup program given, or with an options file already there, nothing is run. The file
  // is only looked for, not read; StartFront warns when its step time cannot be read.
  if (state.programs[PROGRAM_SETUP][0] == 0 || ResolvePath(OPTIONS_FILE, false, path, sizeof path, status))
    return;
  const char *arguments[] = {state.programs[PROGRAM_SETUP], "--closing-note",
                             "Press any key to open the menu.", nullptr};
  ClearToBlack();
  int code = RunProgramIn(state, PROGRAM_SETUP, arguments, nullptr);
  // A setup that fails or is broken off ends the whole program with the same code, so the menu
  // does not open.
  if (code != 0) std::exit(code);
  ClearToBlack();
}

bool ReadFrontOptions(FrontState &state, int argc, char **argv, int &exitCode) {
  // An empty path is the mark for an option not given, which ProgramNamed, FindSelf and
  // CommandArguments rely on.
  for (auto &program : state.programs) program[0] = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(USAGE, stdout);
      exitCode = 0;
      return false;
    }
    if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc &&
        std::strlen(argv[i + 1]) < static_cast<size_t>(PROGRAM_PATH_MAX)) {
      CopyText(state.playerFolder, sizeof state.playerFolder, argv[++i]);
      continue;
    }
    int program = 0;
    while (program < PROGRAM_COUNT && std::strcmp(argv[i], OPTION_NAMES[program]) != 0) ++program;
    if (program == PROGRAM_COUNT || i + 1 >= argc ||
        std::strlen(argv[i + 1]) >= static_cast<size_t>(PROGRAM_PATH_MAX)) {
      std::fprintf(stderr, "%s: unexpected argument '%s'\n%s", ConsoleProgramName(), argv[i], USAGE);
      exitCode = EXIT_USAGE;
      return false;
    }
    std::snprintf(state.programs[program], PROGRAM_PATH_MAX, "%s", argv[++i]);
  }
  return true;
}

void FrontMain(int argc, char **argv) {
  static FrontState state; // zero at start, alive for the whole run
  int exitCode = 0;
  int commandAt = 1;
  while (commandAt < argc && std::strcmp(argv[commandAt], "--command") != 0) ++commandAt;
  if (!ReadFrontOptions(state, commandAt, argv, exitCode)) std::exit(exitCode);
  // Comes after the options because it fills in the menu's own path only where --commands gave
  // none.
  FindSelf(state);
  state.folderExists = true;
  if (commandAt < argc) {
    // A folder not made yet holds nothing of the player's: a watch then
    // plays with the built-in levels alone.
    if (state.playerFolder[0] != 0) state.folderExists = chdir(state.playerFolder) == 0;
    std::exit(RunFolderCommand(state, argc - commandAt - 1, argv + commandAt + 1));
  }
  // Runs before ConsoleOpen because RunProgramIn, unlike RunProgram, does not hand the console
  // over and take it back.
  RunFirstSetup(state);
  ConsoleOpen();
  ConsoleLeaveClearedAtEnd();
  StartFront(state);
  for (;;) {
    DrawPage(state);
    int key = ReadKeyCode();
    // An extended key arrives as two codes, and the second must be taken here or it would be read
    // as a key of its own on the next round.
    int scan = key == KEY_EXTENDED ? ReadKeyCode() : 0;
    if (!HandleMenuKey(state, key, scan)) EndProgram(0);
  }
}
