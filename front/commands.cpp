// The launcher's commands that follow the rules of the player's folder, done
// here rather than in the launcher: watch a solution, a recording of the
// player's, a proof or any key script in a temporary folder that holds the
// levels, the step time and the saved level the watch needs, and solve a
// level, keeping the way found as the level's proof in RECORDS. The folder is
// the working folder; it is only read, except for the proof.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "front.h"
#include "solve_exit_codes.h"

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_COMMAND = 2;
constexpr int EXIT_MISSING = 127; // a program it needs is not there, never a verdict of that program
constexpr int COPY_BUFFER_BYTES = 8192;
constexpr int FOLDER_DEPTH_MAX = 8; // of a temporary folder being removed
constexpr mode_t FOLDER_MODE = 0755;
constexpr mode_t FILE_MODE = 0644;
constexpr int LINE_MAX_BYTES = 512;
constexpr int LEVEL_LINE_WITHIN = 2; // lines of a key script that may name its level
constexpr const char *PROOF_NOTE =
    "# the proof: a key script for a game that starts on this level (as LEVELS\\1-1)";

// What a watch is played with.
struct WatchPlan {
  const char *script;
  bool playersLevels; // the player's LEVELS (the built-in ones filling in), else the built-in ones alone
  bool topPairs;      // also the level pairs at the top of the player's folder
  int saveNumber;     // SAVE.DAT names this level; 0: the player's SAVE.DAT, if any
};

void Say(const char *format, const char *a = "", const char *b = "") {
  std::fprintf(stderr, "cellquest: ");
  std::fprintf(stderr, format, a, b);
  std::fputc('\n', stderr);
}

bool Join(char *out, const char *folder, const char *name) {
  int length = std::snprintf(out, PATH_MAX_BYTES, "%s/%s", folder, name);
  return length > 0 && length < PATH_MAX_BYTES;
}

bool IsFile(const char *path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool EndsWithCaseless(const char *name, const char *end) {
  size_t length = std::strlen(name);
  size_t endLength = std::strlen(end);
  return length >= endLength && strcasecmp(name + length - endLength, end) == 0;
}

// True when `folder` has an entry named `name` in any letter case.
bool HasEntryCaseless(const char *folder, const char *name) {
  DIR *listing = opendir(folder);
  if (listing == nullptr) return false;
  bool found = false;
  while (dirent *entry = readdir(listing))
    if (strcasecmp(entry->d_name, name) == 0) found = true;
  closedir(listing);
  return found;
}

// `append`: after what `to` holds, else in its place.
bool CopyFile(const char *from, const char *to, bool append = false) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC, FILE_MODE);
  bool ok = out >= 0;
  char buffer[COPY_BUFFER_BYTES];
  while (ok) {
    ssize_t count = read(in, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ok = count == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < count;) {
      ssize_t written = write(out, buffer + done, static_cast<size_t>(count - done));
      if (written < 0 && errno == EINTR) continue;
      ok = written > 0;
      done += written > 0 ? written : 0;
    }
  }
  close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}

bool WriteSmallFile(const char *path, const char *text) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, FILE_MODE);
  if (fd < 0) return false;
  size_t length = std::strlen(text);
  bool ok = write(fd, text, length) == static_cast<ssize_t>(length);
  return close(fd) == 0 && ok;
}

// Copies the regular files of `from` into `to`: all of them, or the level
// files alone (.map and .mst), or only those `to` has no entry of in any
// letter case.
bool CopyFiles(const char *from, const char *to, bool levelFilesOnly, bool onlyMissing) {
  DIR *listing = opendir(from);
  if (listing == nullptr) return true;
  bool ok = true;
  char source[PATH_MAX_BYTES];
  char target[PATH_MAX_BYTES];
  while (dirent *entry = readdir(listing)) {
    const char *name = entry->d_name;
    if (levelFilesOnly && !EndsWithCaseless(name, ".map") && !EndsWithCaseless(name, ".mst")) continue;
    if (!Join(source, from, name) || !Join(target, to, name) || !IsFile(source)) continue;
    if (onlyMissing && HasEntryCaseless(to, name)) continue;
    if (!CopyFile(source, target)) ok = false;
  }
  closedir(listing);
  return ok;
}

void RemoveTree(const char *path, int depth) {
  DIR *listing = depth < FOLDER_DEPTH_MAX ? opendir(path) : nullptr;
  if (listing != nullptr) {
    char inner[PATH_MAX_BYTES];
    while (dirent *entry = readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (!Join(inner, path, entry->d_name)) continue;
      struct stat info;
      if (lstat(inner, &info) == 0 && S_ISDIR(info.st_mode))
        RemoveTree(inner, depth + 1);
      else
        unlink(inner);
    }
    closedir(listing);
  }
  rmdir(path);
}

// The entry of the working folder that the programs open as `name`: that
// name itself, else the first in byte order that differs only in letter case.
bool PlayersEntry(const char *name, char *out) {
  FileStatus status{};
  char found[PATH_MAX_BYTES];
  if (!ResolvePath(name, false, found, sizeof found, status)) return false;
  char folder[PATH_MAX_BYTES];
  if (getcwd(folder, sizeof folder) == nullptr) return false;
  return Join(out, folder, found);
}

// A temporary folder for a watch, made under TMPDIR.
bool MakeTemporaryFolder(char *work) {
  const char *base = getenv("TMPDIR");
  std::snprintf(work, PATH_MAX_BYTES, "%s/cellquest-watch-XXXXXX",
                base != nullptr && base[0] != 0 ? base : "/tmp");
  return mkdtemp(work) != nullptr;
}

// The player's step time (else the calibrated one), and the saved level.
bool PutStepAndSave(const FrontState &state, const char *work, int saveNumber, bool playersSave) {
  char from[PATH_MAX_BYTES];
  char to[PATH_MAX_BYTES];
  Join(to, work, OPTIONS_FILE);
  char text[32];
  std::snprintf(text, sizeof text, "%d\r\n", CALIBRATED_STEP_TIME);
  bool ok = state.folderExists && PlayersEntry(OPTIONS_FILE, from) && IsFile(from) ? CopyFile(from, to)
                                                                                   : WriteSmallFile(to, text);
  Join(to, work, SAVE_FILE);
  if (saveNumber != 0) {
    std::snprintf(text, sizeof text, "%d\r\n", saveNumber);
    ok = ok && WriteSmallFile(to, text);
  } else if (playersSave && state.folderExists && IsFile(SAVE_FILE)) {
    ok = ok && CopyFile(SAVE_FILE, to);
  }
  return ok;
}

// A temporary folder with an empty LEVELS folder, for a watch.
bool MakeWatchFolder(char *work, char *levels) {
  bool made = MakeTemporaryFolder(work);
  if (made && Join(levels, work, LEVELS_FOLDER_NAME) && mkdir(levels, FOLDER_MODE) == 0) return true;
  Say("cannot make a temporary folder to watch in: %s", std::strerror(errno));
  if (made) rmdir(work);
  return false;
}

// Plays the script with watch in the folder prepared for it (`prepared`:
// every file is in place), which goes when the watch ends.
int WatchPrepared(FrontState &state, char *work, bool prepared, const char *script) {
  if (!prepared) {
    Say("cannot prepare the folder to watch in: %s", std::strerror(errno));
    RemoveTree(work, 0);
    return EXIT_FAILED;
  }
  const char *arguments[] = {state.programs[PROGRAM_WATCH], script, nullptr};
  int code = RunProgramIn(state, PROGRAM_WATCH, arguments, work);
  RemoveTree(work, 0);
  return code;
}

const char WATCH_HELP[] = "usage: cellquest watch LEVEL [--mine | --proof]  or  cellquest watch FILE.keys\n"
                          "  LEVEL          a level's solution: 1-1 .. 2-4, all (the game), or a bonus\n"
                          "                 level by its name (lavalock, platehall, ...)\n"
                          "  LEVEL --mine   the recording of your best run of LEVEL (1-1 .. 2-4, or the\n"
                          "                 name typed at the game's m)\n"
                          "  LEVEL --proof  the way cellquest solve found through LEVEL\n"
                          "  FILE.keys      any key script, against your levels\n"
                          "It plays in a folder of its own, so your folder is not touched: space pauses,\n"
                          "+ and - change the speed, x stops.\n";

bool NeedProgram(const FrontState &state, Program program) {
  if (access(state.programs[program], X_OK) == 0) return true;
  Say("%s is missing; is Cell Quest installed completely?", state.programs[program]);
  return false;
}

int WatchPlanned(FrontState &state, const WatchPlan &plan) {
  if (!NeedProgram(state, PROGRAM_WATCH)) return EXIT_MISSING;
  char work[PATH_MAX_BYTES];
  char levels[PATH_MAX_BYTES];
  char players[PATH_MAX_BYTES];
  char here[PATH_MAX_BYTES];
  if (!MakeWatchFolder(work, levels)) return EXIT_FAILED;
  bool ok = true;
  if (plan.playersLevels && state.folderExists && PlayersEntry(LEVELS_FOLDER_NAME, players))
    ok = CopyFiles(players, levels, false, false);
  // As on every start: a built-in level where the player has none of its name.
  ok = ok && CopyFiles(state.programs[PROGRAM_LEVELS], levels, true, true);
  if (ok && plan.topPairs && state.folderExists && getcwd(here, sizeof here) != nullptr)
    ok = CopyFiles(here, work, true, false);
  ok = ok && PutStepAndSave(state, work, plan.saveNumber, plan.playersLevels);
  return WatchPrepared(state, work, ok, plan.script);
}

// True when the working folder has the file `name` (as the programs open it).
bool HasPlayersFile(const char *name) {
  char path[PATH_MAX_BYTES];
  return PlayersEntry(name, path) && IsFile(path);
}

// A name alone that is no pair of the folder but one of LEVELS ("mine" for
// LEVELS\mine) means that one, as the menu lists it.
bool OnlyInLevelsFolder(const char *level) {
  if (std::strchr(level, '\\') != nullptr || std::strchr(level, '/') != nullptr || BuiltinNumber(level) != 0)
    return false;
  char top[LEVEL_NAME_MAX + 16];
  char inFolder[LEVEL_NAME_MAX + 16];
  std::snprintf(top, sizeof top, "%s.map", level);
  std::snprintf(inFolder, sizeof inFolder, "%s\\%s", LEVELS_FOLDER_NAME, top);
  return !HasPlayersFile(top) && HasPlayersFile(inFolder);
}

// A level as the records name it: "LEVELS\1-3" is 1-3, and a bonus level
// named alone, "lavalock", is LEVELS\lavalock, as it is played.
void RecordsName(const char *level, char *out, int capacity) {
  int number = BuiltinNumberTyped(level);
  int bonus = BonusNumber(level);
  if (bonus != 0)
    BonusTypedName(bonus, out, capacity);
  else if (number == 0 && OnlyInLevelsFolder(level))
    std::snprintf(out, static_cast<size_t>(capacity), "%s\\%s", LEVELS_FOLDER_NAME, level);
  else
    CopyText(out, capacity, number != 0 ? LevelNames[number] : level);
}

// The name the game opens for a records name.
void GameName(const char *name, char *out, int capacity) {
  if (BuiltinNumber(name) != 0)
    std::snprintf(out, static_cast<size_t>(capacity), "%s\\%s", LEVELS_FOLDER_NAME, name);
  else
    CopyText(out, capacity, name);
}

// RECORDS\<FILE><extension> of a level, as a path of the working folder.
bool RecordsFileOf(const char *name, const char *extension, char *out) {
  char file[FILE_NAME_MAX + 1];
  return RecordFileName(name, BuiltinNumber(name) != 0, extension, file, sizeof file) &&
         PlayersEntry(file, out);
}

// A bonus level's solution is played from the level's start, as the game's
// --load starts it: the watch's script gives that option on its first line.
int WatchBonusSolution(FrontState &state, int bonus, const char *solution) {
  if (!NeedProgram(state, PROGRAM_WATCH)) return EXIT_MISSING;
  char work[PATH_MAX_BYTES];
  char levels[PATH_MAX_BYTES];
  char script[PATH_MAX_BYTES];
  if (!MakeWatchFolder(work, levels)) return EXIT_FAILED;
  char options[LINE_MAX_BYTES];
  std::snprintf(options, sizeof options, "# game-options: --load %s\\%s\n", LEVELS_FOLDER_NAME,
                BONUS_NAMES[bonus]);
  bool ok = CopyFiles(state.programs[PROGRAM_LEVELS], levels, true, false) &&
            Join(script, work, "solution.keys") && WriteSmallFile(script, options) &&
            CopyFile(solution, script, true) && PutStepAndSave(state, work, 0, false);
  return WatchPrepared(state, work, ok, script);
}

int WatchSolution(FrontState &state, const char *level) {
  int bonus = BonusNumber(level);
  int number = std::strcmp(level, "all") == 0 ? 1 : BuiltinNumber(level);
  if (bonus == 0 &&
      (number == 0 || (std::strcmp(level, "all") != 0 && std::strcmp(level, LevelNames[number]) != 0))) {
    Say("no level '%s' to watch: 1-1 .. 2-4, all, or a bonus level such as %s", level, BONUS_NAMES[1]);
    return EXIT_BAD_COMMAND;
  }
  char script[PATH_MAX_BYTES];
  std::snprintf(script, sizeof script, "%s/%s.keys", state.programs[PROGRAM_SOLUTIONS],
                bonus != 0 ? BONUS_NAMES[bonus] : level);
  if (!IsFile(script)) {
    Say("%s is missing; is Cell Quest installed completely?", script);
    return EXIT_FAILED;
  }
  if (bonus != 0) return WatchBonusSolution(state, bonus, script);
  return WatchPlanned(state, WatchPlan{script, false, false, number});
}

int WatchMine(FrontState &state, const char *level) {
  char name[LEVEL_NAME_MAX + 1];
  RecordsName(level, name, sizeof name);
  char recording[PATH_MAX_BYTES];
  if (!state.folderExists || !RecordsFileOf(name, RECORDING_EXTENSION, recording) || !IsFile(recording)) {
    Say("no recording of your run of '%s' yet: finish the level in the game first", level);
    return EXIT_FAILED;
  }
  return WatchPlanned(state, WatchPlan{recording, true, true, BuiltinNumber(name)});
}

// Any key script; a recording's "# level" line (within its first two: the
// first gives its game options) names the built-in level its "]" loads.
int WatchScript(FrontState &state, const char *script) {
  FILE *file = IsFile(script) ? std::fopen(script, "rb") : nullptr;
  if (file == nullptr) {
    Say("cannot read the key script '%s'", script);
    return EXIT_FAILED;
  }
  char line[LINE_MAX_BYTES] = "";
  char level[LINE_MAX_BYTES] = "";
  for (int n = 1; n <= LEVEL_LINE_WITHIN && std::fgets(line, sizeof line, file) != nullptr; ++n) {
    line[std::strcspn(line, "\r\n")] = 0;
    if (std::strncmp(line, "# level ", 8) == 0) {
      CopyText(level, sizeof level, line + 8);
      break;
    }
  }
  std::fclose(file);
  return WatchPlanned(state, WatchPlan{script, true, true, BuiltinNumber(level)});
}

// The proof plays with the level as the first one of a folder of built-in
// levels.
int WatchProof(FrontState &state, const char *level) {
  char name[LEVEL_NAME_MAX + 1];
  RecordsName(level, name, sizeof name);
  if (!NeedProgram(state, PROGRAM_WATCH)) return EXIT_MISSING;
  char proof[PATH_MAX_BYTES];
  if (!state.folderExists || !RecordsFileOf(name, PROOF_EXTENSION, proof) || !IsFile(proof)) {
    // Quoted where a shell would take the folder's \ away.
    Say(std::strchr(name, '\\') != nullptr ? "no proof of %s yet: cellquest solve '%s' makes one"
                                           : "no proof of %s yet: cellquest solve %s makes one",
        name, name);
    return EXIT_FAILED;
  }
  char game[LEVEL_NAME_MAX + 16];
  char file[FILE_NAME_MAX + 8];
  char map[PATH_MAX_BYTES];
  char mst[PATH_MAX_BYTES];
  GameName(name, game, sizeof game);
  std::snprintf(file, sizeof file, "%s.map", game);
  bool found = PlayersEntry(file, map) && IsFile(map);
  std::snprintf(file, sizeof file, "%s.mst", game);
  found = found && PlayersEntry(file, mst) && IsFile(mst);
  char here[PATH_MAX_BYTES];
  if (!found) {
    Say("the level %s is not in %s", name, getcwd(here, sizeof here) != nullptr ? here : ".");
    return EXIT_FAILED;
  }
  char work[PATH_MAX_BYTES];
  char levels[PATH_MAX_BYTES];
  char target[PATH_MAX_BYTES];
  if (!MakeWatchFolder(work, levels)) return EXIT_FAILED;
  bool ok = CopyFiles(state.programs[PROGRAM_LEVELS], levels, true, false) &&
            Join(target, levels, "1-1.map") && CopyFile(map, target) && Join(target, levels, "1-1.mst") &&
            CopyFile(mst, target) && PutStepAndSave(state, work, 0, false);
  return WatchPrepared(state, work, ok, proof);
}

double SecondsNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The exit's frame: the digits of the script's last line that is no comment.
void ExitFrameOf(const char *path, char *frames, int capacity) {
  frames[0] = 0;
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return;
  char line[LINE_MAX_BYTES];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (line[0] == '#') continue;
    int length = 0;
    for (const char *at = line; *at != 0 && length < capacity - 1; ++at)
      if (*at >= '0' && *at <= '9') frames[length++] = *at;
    frames[length] = 0;
  }
  std::fclose(file);
}

// The slack the solver's first line gives ("# solve ..., slack K"), as text.
void SlackOf(const char *path, char *slack, int capacity) {
  CopyText(slack, capacity, "?");
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return;
  char line[LINE_MAX_BYTES] = "";
  const char *at = std::fgets(line, sizeof line, file) != nullptr ? std::strrchr(line, ' ') : nullptr;
  std::fclose(file);
  if (at == nullptr || std::strstr(line, ", slack ") == nullptr) return;
  int length = 0;
  for (++at; at[length] >= '0' && at[length] <= '9' && length < capacity - 1; ++length)
    slack[length] = at[length];
  if (length > 0) slack[length] = 0;
}

// The proof: three lines naming the level and its frames, then the way.
bool WriteProof(FrontState &state, const char *name, const char *frames, const char *found, char *proofPath) {
  char file[FILE_NAME_MAX + 1];
  TextWriter &writer = state.writer;
  FileStatus &status = state.status;
  if (!RecordFileName(name, BuiltinNumber(name) != 0, PROOF_EXTENSION, file, sizeof file) ||
      !OpenWriter(writer, file, status))
    return false;
  bool ok = WriteTextTo(writer, "# level ", status) && WriteTextTo(writer, name, status) &&
            WriteLineEndTo(writer, status) && WriteTextTo(writer, "# frames ", status) &&
            WriteTextTo(writer, frames, status) && WriteLineEndTo(writer, status) &&
            WriteTextTo(writer, PROOF_NOTE, status) && WriteLineEndTo(writer, status);
  FILE *way = std::fopen(found, "rb");
  ok = ok && way != nullptr;
  char chunk[COPY_BUFFER_BYTES + 1];
  while (ok) {
    size_t count = std::fread(chunk, 1, COPY_BUFFER_BYTES, way);
    if (count == 0) break;
    chunk[count] = 0;
    ok = WriteTextTo(writer, chunk, status);
  }
  if (way != nullptr) std::fclose(way);
  if (!ok || !CloseWriter(writer, status) || !CommitWriter(writer, status)) {
    DiscardWriter(writer);
    return false;
  }
  char here[PATH_MAX_BYTES];
  return getcwd(here, sizeof here) != nullptr && Join(proofPath, here, writer.targetPath);
}

int Solve(FrontState &state, int count, char **arguments) {
  char name[LEVEL_NAME_MAX + 1];
  RecordsName(arguments[0], name, sizeof name);
  if (!NeedProgram(state, PROGRAM_SOLVE)) return EXIT_MISSING;
  char records[PATH_MAX_BYTES];
  FileStatus status{};
  if (!MakeRecordsFolder() || !ResolvePath(RECORDS_FOLDER, false, records, sizeof records, status)) {
    Say("cannot make the RECORDS folder: %s", std::strerror(errno));
    return EXIT_FAILED;
  }
  // Named from inside the folder: the programs read "\" in a name as a
  // folder separator, and the folder's own path may hold one.
  char found[PATH_MAX_BYTES];
  std::snprintf(found, sizeof found, "%s/.solve.XXXXXX", records);
  int fd = mkstemp(found);
  if (fd < 0) {
    Say("cannot write into %s: %s", records, std::strerror(errno));
    return EXIT_FAILED;
  }
  close(fd);
  char game[LEVEL_NAME_MAX + 16];
  GameName(name, game, sizeof game);
  const char *solverArguments[SOLVE_ARGUMENTS_MAX + 5] = {state.programs[PROGRAM_SOLVE], game, "--out",
                                                          found};
  int used = 4;
  for (int i = 1; i < count && used < SOLVE_ARGUMENTS_MAX + 4; ++i) solverArguments[used++] = arguments[i];
  solverArguments[used] = nullptr;
  double started = SecondsNow();
  int code = RunProgramIn(state, PROGRAM_SOLVE, solverArguments, nullptr);
  // A way with less slack than asked for is a way all the same: kept too.
  if (code == SOLVE_FOUND || code == SOLVE_SLACK_SHORT) {
    char frames[32];
    char proof[PATH_MAX_BYTES];
    ExitFrameOf(found, frames, sizeof frames);
    if (!WriteProof(state, name, frames, found, proof)) {
      char reason[MESSAGE_MAX * 2];
      DescribeFailure(state.status, reason, sizeof reason);
      Say("cannot keep the proof: %s", reason);
      code = EXIT_FAILED;
    } else {
      std::printf("%s can be finished: found in %.1f s, the exit in frame %s. Proof: %s\n", name,
                  SecondsNow() - started, frames, proof);
      char slack[32];
      SlackOf(found, slack, sizeof slack);
      if (code == SOLVE_SLACK_SHORT)
        std::printf("Its slack is %s frame%s, less than asked for: the way with the most room found.\n",
                    slack, std::strcmp(slack, "1") == 0 ? "" : "s");
      const char *quote = std::strchr(name, '\\') != nullptr ? "'" : ""; // a shell takes the \ away
      std::printf("Watch it: cellquest watch %s%s%s --proof\n", quote, name, quote);
    }
  }
  unlink(found);
  return code;
}

// ---- The folder's set-up: made on every start, the built-in levels copied
// in where the player has no file of their name.

constexpr const char *COPY_SUFFIX = ".cellquest-copy";
constexpr int DIGITS_MAX = 10;

bool ProcessRuns(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Makes folder `path` (named `what` in the messages) with its parents unless
// it is one already. Another launcher making it at the same moment is no
// failure; a file or a link to nothing in its place is said as such.
bool MakeFolder(const char *path, const char *what) {
  char partial[PATH_MAX_BYTES];
  CopyText(partial, sizeof partial, path);
  int error = 0;
  for (char *at = partial + 1;; ++at) {
    if (*at != '/' && *at != 0) continue;
    char kept = *at;
    *at = 0;
    if (mkdir(partial, FOLDER_MODE) != 0 && errno != EEXIST) error = errno;
    *at = kept;
    if (kept == 0) break;
  }
  struct stat info;
  if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return true;
  char target[PATH_MAX_BYTES];
  ssize_t length = readlink(path, target, sizeof target - 1);
  if (length >= 0) {
    target[length] = 0;
    Say("%s is a link to %s, which does not exist: remove the link or make that folder", what, target);
  } else if (lstat(path, &info) == 0) {
    Say("%s is a file, not a folder: move it away", what);
  } else {
    Say("cannot make %s: %s", what, std::strerror(error != 0 ? error : errno));
  }
  return false;
}

// The folder the programs open as LEVELS: that name itself, else the first
// name in byte order that differs only in letter case.
void LevelsFolderOf(const char *folder, char *levels) {
  Join(levels, folder, LEVELS_FOLDER_NAME);
  struct stat info;
  if (lstat(levels, &info) == 0) return;
  DIR *listing = opendir(folder);
  if (listing == nullptr) return;
  char best[PATH_MAX_BYTES] = "";
  while (dirent *entry = readdir(listing))
    if (strcasecmp(entry->d_name, LEVELS_FOLDER_NAME) == 0 &&
        (best[0] == 0 || std::strcmp(entry->d_name, best) < 0))
      CopyText(best, sizeof best, entry->d_name);
  closedir(listing);
  if (best[0] != 0) Join(levels, folder, best);
}

// A copy in progress has a hidden name ending in its launcher's process
// number; one whose process no longer runs is removed.
void RemoveStaleCopies(const char *levels) {
  DIR *listing = opendir(levels);
  if (listing == nullptr) return;
  char path[PATH_MAX_BYTES];
  while (dirent *entry = readdir(listing)) {
    const char *mark = entry->d_name[0] == '.' ? std::strstr(entry->d_name, COPY_SUFFIX) : nullptr;
    if (mark == nullptr) continue;
    const char *digits = mark + std::strlen(COPY_SUFFIX);
    long pid = 0;
    int count = 0;
    for (; digits[count] >= '0' && digits[count] <= '9' && count < DIGITS_MAX; ++count)
      pid = pid * 10 + (digits[count] - '0');
    if (count == 0 || digits[count] != 0 || ProcessRuns(pid) || !Join(path, levels, entry->d_name)) continue;
    if (IsFile(path)) unlink(path);
  }
  closedir(listing);
}

// Copies the built-in file into LEVELS under its own name: to a hidden name
// first, on the disk, then renamed, so that a full disk or a kill never
// leaves a cut level under a level's name.
bool CopyBuiltinLevel(const char *from, const char *levels, const char *name) {
  char part[PATH_MAX_BYTES];
  char target[PATH_MAX_BYTES];
  std::snprintf(part, sizeof part, "%s/.%s%s%ld", levels, name, COPY_SUFFIX, static_cast<long>(getpid()));
  Join(target, levels, name);
  bool copied = CopyFile(from, part);
  int error = errno;
  if (copied) {
    int fd = open(part, O_RDONLY | O_CLOEXEC);
    copied = fd >= 0 && fsync(fd) == 0;
    error = errno;
    if (fd >= 0) close(fd);
  }
  if (copied && std::rename(part, target) == 0) return true;
  if (copied) error = errno;
  unlink(part);
  if (error == ENOSPC || error == EDQUOT)
    Say("the disk of %s is full: the built-in level %s was not copied; free some space and start again",
        levels, name);
  else
    std::fprintf(stderr, "cellquest: cannot copy the built-in level %s into %s: %s\n", name, levels,
                 std::strerror(error));
  return false;
}

bool IsBuiltinFile(const char *name) {
  return EndsWithCaseless(name, ".map") || EndsWithCaseless(name, ".mst");
}

// Every built-in level file that LEVELS has no file of in any letter case
// (`all`: every one, in place of the player's of that name).
bool CopyBuiltinLevels(const FrontState &state, const char *levels, bool all) {
  DIR *listing = opendir(state.programs[PROGRAM_LEVELS]);
  if (listing == nullptr) return true;
  bool ok = true;
  char from[PATH_MAX_BYTES];
  char target[PATH_MAX_BYTES];
  while (ok) {
    dirent *entry = readdir(listing);
    if (entry == nullptr) break;
    if (!IsBuiltinFile(entry->d_name) || !Join(from, state.programs[PROGRAM_LEVELS], entry->d_name) ||
        !IsFile(from))
      continue;
    struct stat info;
    if (all ? Join(target, levels, entry->d_name) && stat(target, &info) == 0 && S_ISDIR(info.st_mode)
            : HasEntryCaseless(levels, entry->d_name))
      continue;
    ok = CopyBuiltinLevel(from, levels, entry->d_name);
  }
  closedir(listing);
  return ok;
}

bool PrepareFolder(const FrontState &state, char *levels) {
  char what[PATH_MAX_BYTES + 32];
  std::snprintf(what, sizeof what, "your folder %s", state.playerFolder);
  if (!MakeFolder(state.playerFolder, what)) return false;
  LevelsFolderOf(state.playerFolder, levels);
  std::snprintf(what, sizeof what, "the LEVELS folder %s", levels);
  if (!MakeFolder(levels, what)) return false;
  RemoveStaleCopies(levels);
  return CopyBuiltinLevels(state, levels, false);
}

// Every file of a built-in or bonus level's name in LEVELS, in any letter case, and
// the intent record of its pair (or the next load would finish a save over
// the built-in files), goes before the built-in files are copied back.
bool RemovePlayersCopies(const char *levels) {
  DIR *listing = opendir(levels);
  if (listing == nullptr) return true;
  bool ok = true;
  char path[PATH_MAX_BYTES];
  while (dirent *entry = readdir(listing)) {
    char base[PATH_MAX_BYTES];
    CopyText(base, sizeof base, entry->d_name);
    char *dot = std::strrchr(base, '.');
    if (dot == nullptr) continue;
    bool record = strcasecmp(dot, ".jnl") == 0;
    *dot = 0;
    if ((!record && !IsBuiltinFile(entry->d_name)) || (BuiltinNumber(base) == 0 && BonusNumber(base) == 0) ||
        !Join(path, levels, entry->d_name))
      continue;
    struct stat info;
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode))
      Say("%s is a folder; left as it is", path);
    else if (unlink(path) != 0)
      ok = false;
  }
  closedir(listing);
  return ok;
}

int ResetLevels(const FrontState &state) {
  char levels[PATH_MAX_BYTES];
  if (!PrepareFolder(state, levels)) return EXIT_FAILED;
  std::printf("Put the built-in levels back in %s, replacing your files of the same names? [y/N] ", levels);
  std::fflush(stdout);
  char answer[LINE_MAX_BYTES] = "";
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) answer[0] = 0;
  answer[std::strcspn(answer, "\r\n")] = 0;
  if (strcasecmp(answer, "y") != 0 && strcasecmp(answer, "yes") != 0) {
    std::printf("Nothing changed.\n");
    return 0;
  }
  if (!RemovePlayersCopies(levels) || !CopyBuiltinLevels(state, levels, true)) return EXIT_FAILED;
  std::printf("The built-in levels are back.\n");
  return 0;
}

} // namespace

int RunFolderCommand(FrontState &state, int count, char **arguments) {
  const char *command = count >= 1 ? arguments[0] : "";
  if (std::strcmp(command, "solve") == 0) {
    if (count < 2) {
      Say("solve takes a level: 1-1 .. 2-4 or a name as the m prompt takes it (for example LEVELS\\mine)");
      return EXIT_BAD_COMMAND;
    }
    return Solve(state, count - 1, arguments + 1);
  }
  if (std::strcmp(command, "watch") == 0) {
    if (count == 2 && (std::strcmp(arguments[1], "--help") == 0 || std::strcmp(arguments[1], "-h") == 0)) {
      std::fputs(WATCH_HELP, stdout);
      return 0;
    }
    if (count == 2 && EndsWithCaseless(arguments[1], RECORDING_EXTENSION))
      return WatchScript(state, arguments[1]);
    if (count == 2) return WatchSolution(state, arguments[1]);
    if (count == 3 && std::strcmp(arguments[2], "--mine") == 0) return WatchMine(state, arguments[1]);
    if (count == 3 && std::strcmp(arguments[2], "--proof") == 0) return WatchProof(state, arguments[1]);
    Say("watch takes a level (1-1 .. 2-4, all, or a bonus level), a level and --mine or --proof, or a "
        "FILE.keys");
    return EXIT_BAD_COMMAND;
  }
  if (std::strcmp(command, "prepare") == 0) {
    char levels[PATH_MAX_BYTES];
    return PrepareFolder(state, levels) ? 0 : EXIT_FAILED;
  }
  if (std::strcmp(command, "reset-levels") == 0) return ResetLevels(state);
  Say("unknown command '%s'", command);
  return EXIT_BAD_COMMAND;
}
