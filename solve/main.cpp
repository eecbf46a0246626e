// solve NAME [options]: searches for a key script that takes the player of
// the level NAME (as the game's m prompt takes it) from its start to its
// exit, in the current working folder, and writes it for a game that starts
// on that level.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "console.h"
#include "headless.h"
#include "pace.h"
#include "solve.h"

namespace {

constexpr int REPORT_SLACK = 3; // the slack measured when none is asked for
// Size of the text buffers for failure reasons and why lines. PrintNotFound adds REASON_MAX to it,
// so that a whole reason fits beside the words put round it.
constexpr int MESSAGE_MAX = 512;

// Kept in static storage because it holds whole worlds and every worker, which is too much to put
// on the stack. ParseOptions fills its options first, and everything after works on this one
// object.
Solver solver; // the whole run's state

const char USAGE[] = "usage: solve NAME [--seconds N] [--threads N] [--slack K] [--weight W]\n"
                     "             [--memory MB] [--after SCRIPT] [--out FILE] [--stats]";

void PrintHelp() {
  std::printf("%s\n"
              "Searches, in the current working folder, for a key script that takes the\n"
              "player of the level NAME (a level name as the game's m prompt takes it, for\n"
              "example LEVELS\\1-1 or mine) from its start to its exit, by stepping the game\n"
              "itself, or proves that no such script exists. The script is for a game that\n"
              "starts on that level, in replay's key-script format.\n"
              "  --seconds N    give up after N seconds (default %d)\n"
              "  --threads N    search with N threads (default: every core); 1 gives the\n"
              "                 same way every run\n"
              "  --slack K      look for a way whose every key may move by up to K frames\n"
              "                 either way and still finish; exit 4 if the best found has less\n"
              "  --weight W     how much the distance to the exit counts beside the frames\n"
              "                 spent (default %d; 1 finds shorter ways, more is faster)\n"
              "  --memory MB    the most memory the search keeps states in (default %lld,\n"
              "                 at most the machine's memory)\n"
              "  --after SCRIPT start where SCRIPT leaves the game and write the rest of the\n"
              "                 way: SCRIPT followed by it finishes the level\n"
              "  --out FILE     write the script to FILE (else to standard output)\n"
              "  --stats        states, frames, resident memory and the way's difficulty\n"
              "Exit codes: 0 found, 1 not found in time (or memory, or Ctrl-C), 2 usage or\n"
              "file error, 3 the level cannot be finished, 4 found with less slack than\n"
              "--slack asked. Lines that begin with \"why: \" say why none was found.\n",
              USAGE, DEFAULT_SECONDS, DEFAULT_WEIGHT, static_cast<long long>(DEFAULT_MEMORY_MB));
}

// Returns the exit code, so that a caller can print and leave in one return statement. The two
// texts are joined with nothing between them, so a message that names an argument must end in its
// own colon and space.
int Usage(const char *message, const char *what) {
  std::fprintf(stderr, "solve: %s%s\n%s\n", message, what, USAGE);
  return SOLVE_USAGE_OR_FILE;
}

// Writes value only on success, so a caller's default survives a refusal. Text with no digits
// leaves end at text, and trailing characters as in "12x" leave *end nonzero; both are refused.
// strtoll clamps a number too large for it to the largest long long, which the range test then
// refuses as long as high lies below that.
bool ParseWhole(const char *text, int64_t low, int64_t high, int64_t &value) {
  char *end = nullptr;
  long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end != 0 || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// The library returns 0 when it cannot tell the number of cores, and one thread is used then. The
// cap keeps the default within the range that --threads accepts.
int DefaultThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return cores > MAX_THREADS ? MAX_THREADS : static_cast<int>(cores);
}

// Returns 0 when the system does not tell, which both callers take as "unknown" and not as a
// machine without memory. The page count is widened before the multiplication, so that the product
// is formed in 64 bits.
int64_t PhysicalMegabytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<int64_t>(pages) * pageSize / static_cast<int64_t>(MEGABYTE);
}

// The arena is reserved at once but filled as the search goes: a size beyond
// the machine's memory would only be found out when the machine runs short.
int ParseMemory(const char *value, int64_t &memoryMb) {
  int64_t number = 0;
  // Tells the two ways ParseWhole can fail apart. "-5" and "12x" are not all digits and get the
  // whole-number message, while a run of twenty nines is a proper number that is merely too large
  // and goes on to the comparison with the machine's memory.
  bool digits = value[0] != 0 && std::strspn(value, "0123456789") == std::strlen(value);
  // A whole number too large for the parse is more than any machine holds.
  if (!ParseWhole(value, 0, INT64_MAX / static_cast<int64_t>(MEGABYTE), number)) {
    if (!digits) return Usage("memory must be a whole number of MB: ", value);
    // The largest count of megabytes whose size in bytes still fits in an int64_t, the same limit
    // the parse was given.
    number = INT64_MAX / static_cast<int64_t>(MEGABYTE);
  }
  if (number < MIN_MEMORY_MB) return Usage("memory must be at least 16 MB: ", value);
  int64_t physical = PhysicalMegabytes();
  // Asking for exactly the machine's memory is allowed. With an unknown size (0) there is nothing
  // to compare with, and the test is skipped.
  if (physical > 0 && number > physical) {
    std::fprintf(stderr, "solve: --memory %s MB is more than this machine's memory (%lld MB)\n%s\n", value,
                 static_cast<long long>(physical), USAGE);
    return SOLVE_USAGE_OR_FILE;
  }
  memoryMb = number;
  // No exit code is negative, so -1 tells the caller to carry on. ParseOptions and StartAfter use
  // the same convention.
  return -1;
}

// Half the machine's memory where it has less than twice the default.
int64_t DefaultMemory() {
  // Half the memory is never allowed to fall below the least the search accepts: a machine with 20
  // MB would give 10, and gets the minimum of 16 instead. Where the size is unknown, the full
  // default is used.
  int64_t physical = PhysicalMegabytes();
  if (physical > 0 && physical / 2 < DEFAULT_MEMORY_MB)
    return physical / 2 > MIN_MEMORY_MB ? physical / 2 : MIN_MEMORY_MB;
  return DEFAULT_MEMORY_MB;
}

// Returns -1 when the options are good, else the exit code.
int ParseOptions(int argc, char **argv, Options &options) {
  // The values are matched to the fields of Options by position, so a field added or moved there
  // needs the same change here. All defaults are set before the first argument is read, so an
  // option given twice ends with its last value.
  options = Options{nullptr,         DEFAULT_SECONDS, DefaultThreads(), 0,    DEFAULT_WEIGHT,
                    DefaultMemory(), nullptr,         nullptr,          false};
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    // Arguments are taken from left to right, so help wins over whatever follows it, but a bad
    // option before it is reported first.
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      PrintHelp();
      return SOLVE_FOUND;
    }
    if (std::strcmp(arg, "--stats") == 0) {
      options.stats = true;
      continue;
    }
    // This list and the chain of branches below must name the same options: the last branch has no
    // test of its own and takes whatever is left as --memory. A new option with a value needs an
    // entry here and a branch before that last one.
    bool valued = std::strcmp(arg, "--seconds") == 0 || std::strcmp(arg, "--threads") == 0 ||
                  std::strcmp(arg, "--slack") == 0 || std::strcmp(arg, "--weight") == 0 ||
                  std::strcmp(arg, "--memory") == 0 || std::strcmp(arg, "--out") == 0 ||
                  std::strcmp(arg, "--after") == 0;
    if (valued) {
      if (i + 1 >= argc) return Usage("a value is missing after ", arg);
      // The next argument is consumed whatever it looks like, so a value may begin with a dash.
      const char *value = argv[++i];
      int64_t number = 0;
      if (std::strcmp(arg, "--out") == 0) {
        options.outPath = value;
      } else if (std::strcmp(arg, "--after") == 0) {
        options.afterPath = value;
      } else if (std::strcmp(arg, "--seconds") == 0) {
        char *end = nullptr;
        options.seconds = std::strtod(value, &end);
        // Written as a negated comparison because strtod also reads "nan", for which every
        // comparison is false; it is refused here together with zero and negative numbers.
        // Fractions such as 0.5 are accepted.
        if (end == value || *end != 0 || !(options.seconds > 0))
          return Usage("not a number of seconds: ", value);
      } else if (std::strcmp(arg, "--threads") == 0) {
        if (!ParseWhole(value, 1, MAX_THREADS, number)) return Usage("threads must be 1 .. 64: ", value);
        options.threads = static_cast<int>(number);
      } else if (std::strcmp(arg, "--slack") == 0) {
        if (!ParseWhole(value, 0, MAX_SLACK, number)) return Usage("slack must be 0 .. 30 frames: ", value);
        options.slack = static_cast<int>(number);
      } else if (std::strcmp(arg, "--weight") == 0) {
        if (!ParseWhole(value, 0, 100, number)) return Usage("weight must be 0 .. 100: ", value);
        options.weight = static_cast<int>(number);
      } else {
        int code = ParseMemory(value, options.memoryMb);
        if (code >= 0) return code;
      }
      continue;
    }
    // A single "-" is not taken as an option and falls through to be the level name.
    if (arg[0] == '-' && arg[1] != 0) return Usage("unknown option ", arg);
    if (options.levelName != nullptr) return Usage("one level only; also given: ", arg);
    options.levelName = arg;
  }
  if (options.levelName == nullptr) return Usage("no level named", "");
  // LoadLevel copies at most LEVEL_NAME_MAX characters, so a longer name would be cut short there
  // and could name another level.
  if (std::strlen(options.levelName) > LEVEL_NAME_MAX)
    return Usage("the level name is too long: ", options.levelName);
  return -1;
}

// The level is read as the game reads a level typed at its m prompt.
bool LoadLevel(World &world, LevelSource &levels, const char *name) {
  // Must come before the name is copied: strncpy adds no terminator to a name of exactly
  // LEVEL_NAME_MAX characters and relies on the zeros left here. The cast tells the compiler that
  // clearing the object byte by byte is meant.
  std::memset(static_cast<void *>(&world), 0, sizeof world);
  world.levels = &levels;
  world.levelNumber = 1;
  world.customLevel = true;
  std::strncpy(world.customLevelName, name, LEVEL_NAME_MAX);
  FileStatus status;
  if (TryLoadCurrentLevel(world, status)) {
    levels.offline = true; // from now on every load takes the level as read
    return true;
  }
  char reason[MESSAGE_MAX];
  DescribeFailure(status, reason, sizeof reason);
  std::fprintf(stderr, "solve: Runtime error %d: %s\n", status.code, reason);
  return false;
}

// A level that cannot be finished before any search: no exit tile at all, or
// the player's two cells in a wall from the start.
bool ClearlyImpossible(const World &world) {
  bool anyExit = false;
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y) anyExit = anyExit || world.TileMap[x][y] == TILE_EXIT;
  const char *name = world.customLevelName;
  if (!anyExit) {
    std::fprintf(stderr,
                 "solve: %s cannot be finished: it has no exit tile\nwhy: The level has no exit tile.\n",
                 name);
    return true;
  }
  // The position is kept in fractions and is rounded to the cell of the head. Rows count
  // downwards, so the body is in the next higher row: a start at column 5, row 9 has cells (5, 9)
  // and (5, 10) tested.
  int64_t x = RoundHalfEven(world.entities[PLAYER].x);
  int64_t y = RoundHalfEven(world.entities[PLAYER].y);
  if (IsSolid(world, x, y) || IsSolid(world, x, y + 1)) {
    std::fprintf(stderr,
                 "solve: %s cannot be finished: its start (%lld, %lld) is inside a wall\n"
                 "why: The player's start, column %lld, row %lld, is inside a wall.\n",
                 name, static_cast<long long>(x), static_cast<long long>(y), static_cast<long long>(x),
                 static_cast<long long>(y));
    return true;
  }
  return false;
}

// Only sets a flag, because a signal handler may interrupt code such as printf halfway and must
// not call it again. PrintNotFound reads the flag later to name the reason for stopping.
void OnInterrupt(int) { interruptRequested = true; }

// No flags are set, so the handler stays installed after the first signal: a second Ctrl-C sets
// the flag again and does not end the process.
void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

struct Totals {
  int64_t lost;
  int64_t expanded;
  int64_t generated;
  int64_t duplicates;
  int64_t frames;
};

// Only the first threadCount workers take part in a run. Finish and the functions under it call
// this once SearchWithSlack has returned.
Totals SumWorkers(const Solver &s) {
  Totals totals{};
  for (int t = 0; t < s.threadCount; ++t) {
    totals.lost += s.workers[t].lost;
    totals.expanded += s.workers[t].expanded;
    totals.generated += s.workers[t].generated;
    totals.duplicates += s.workers[t].duplicates;
    totals.frames += s.workers[t].frames;
  }
  return totals;
}

// The memory the process holds now and at most, from the system.
void ResidentMegabytes(double &now, double &peak) {
  // Both stay 0 when the system does not give the figure, so the statistics line is still printed.
  now = 0;
  peak = 0;
  long pageSize = sysconf(_SC_PAGESIZE);
  // The first two numbers in this file are the total and the resident size, both in pages and not
  // in bytes: 512 resident pages of 4096 bytes are 2097152 bytes.
  FILE *statm = std::fopen("/proc/self/statm", "r");
  long long size = 0;
  long long resident = 0;
  if (statm != nullptr) {
    if (std::fscanf(statm, "%lld %lld", &size, &resident) == 2)
      now = static_cast<double>(resident) * pageSize / MEGABYTE;
    std::fclose(statm);
  }
  struct rusage usage {};
  // Linux gives the peak in units of 1024 bytes, unlike the page counts above.
  if (getrusage(RUSAGE_SELF, &usage) == 0) peak = static_cast<double>(usage.ru_maxrss) * 1024 / MEGABYTE;
}

void PrintStats(const Solver &s, double elapsed) {
  Totals totals = SumWorkers(s);
  // Stands in for an elapsed time of zero, so that the rates below never divide by it; the time
  // printed is still the measured one.
  double seconds = elapsed > 0 ? elapsed : 1e-9;
  double now = 0;
  double peak = 0;
  ResidentMegabytes(now, peak);
  std::fprintf(
      stderr,
      "solve: %lld states expanded, %lld seen, %lld duplicates, %lld frames stepped in %.2f s with %d "
      "thread(s): %.0f frames/s, %.0f states expanded/s; %.0f MB resident (at most %.0f MB), "
      "%lld MB reserved\n",
      static_cast<long long>(totals.expanded), static_cast<long long>(SeenStates(s)),
      static_cast<long long>(totals.duplicates), static_cast<long long>(totals.frames), elapsed,
      s.threadCount, totals.frames / seconds, totals.expanded / seconds, now, peak,
      static_cast<long long>(s.options.memoryMb));
  if (totals.lost > 0)
    std::fprintf(stderr, "solve: %lld states left with the player far off the grid\n",
                 static_cast<long long>(totals.lost));
}

// The lines are numbered from 1, as are the keys of a script. The prefix is the one the help text
// promises, so that other programs can pick these lines out.
void PrintWhy(const Verdict &verdict) {
  for (int i = 1; i <= verdict.lineCount; ++i) std::fprintf(stderr, "why: %s\n", verdict.lines[i]);
}

// How hard the way is for a person: its length, each key's slack, and how
// many keys must be pressed in exactly their frame.
void PrintDifficulty(const Script &script) {
  int exact = 0;
  for (int i = 1; i <= script.count; ++i) exact += script.slack[i] == 0 ? 1 : 0;
  std::fprintf(stderr, "solve: the way: %u frames (%.1f s of play), %d keys, %d of them frame-exact\n",
               script.exitFrame, script.exitFrame / FRAMES_PER_SECOND, script.count, exact);
  std::fprintf(stderr, "solve: slack of each key:");
  // Each key is printed as frame, key, side and slack without spaces: frame 120, key w, side a and
  // slack 2 give "120wa=2". A side other than a or d prints nothing.
  for (int i = 1; i <= script.count; ++i)
    std::fprintf(stderr, " %u%c%s=%d", script.keys[i].frame, script.keys[i].key,
                 script.keys[i].side == 'a'   ? "a"
                 : script.keys[i].side == 'd' ? "d"
                                              : "",
                 script.slack[i]);
  std::fprintf(stderr, "\n");
}

// Like every other report here it goes to standard error, because without --out the script itself
// goes to standard output and must not be mixed with it.
void PrintFound(const Solver &s, const Script &script, double elapsed) {
  std::fprintf(stderr, "solve: %s: the exit in frame %u (%.1f s of play), %d keys, found in %.2f s; slack %d",
               s.options.levelName, script.exitFrame, script.exitFrame / FRAMES_PER_SECOND, script.count,
               elapsed, script.leastSlack);
  // Keys are numbered from 1, so 0 means that no key is named as the tightest.
  if (script.tightestKey != 0) {
    const ScriptKey &key = script.keys[script.tightestKey];
    std::fprintf(stderr, " (the tightest key: %c in frame %u)", key.key, key.frame);
  }
  std::fprintf(stderr, "\n");
  if (s.options.stats) PrintDifficulty(script);
}

// The place nearest the exit by the estimate, where the search came.
void ExplainNearest(Solver &s, Verdict &verdict) {
  // Nodes are numbered from 1, the start being node 1, so 0 means that no nearest state was
  // recorded.
  uint32_t index = s.nearestNode.load();
  if (index == 0) return;
  // The first worker's world is borrowed as a workspace and overwritten, so this may run only once
  // the search is over. The state must be restored before the player's position is read and before
  // ExplainPlan looks at the same world.
  Worker &worker = s.workers[0];
  RestoreState(s, worker, reinterpret_cast<const uint64_t *>(s.states + s.nodes[index].stored));
  const Entity &player = worker.world.entities[PLAYER];
  char text[MESSAGE_MAX];
  std::snprintf(text, sizeof text, "The nearest place reached: column %lld, row %lld, in frame %u.",
                static_cast<long long>(RoundHalfEven(player.x)),
                static_cast<long long>(RoundHalfEven(player.y)), s.nodes[index].frames);
  AddWhy(verdict, text);
  // From FAR_DISTANCE on, the stored number means that no way is known and is no count of frames,
  // so it is not printed as one.
  if (s.nodes[index].distance >= FAR_DISTANCE)
    std::snprintf(text, sizeof text, "From there the estimate sees no way to the exit.");
  else
    std::snprintf(text, sizeof text, "From there the exit is about %u frames away by the estimate.",
                  s.nodes[index].distance);
  AddWhy(verdict, text);
  if (ExplainPlan(s, worker.world, text, sizeof text)) AddWhy(verdict, text);
}

void PrintNotFound(Solver &s, double elapsed, Verdict &verdict) {
  Totals totals = SumWorkers(s);
  // Several of these can hold at once, and the first one listed is reported. "Exhausted" can still
  // arrive here, since Finish takes it as proof only when the memory did not run full and the
  // search did not give up.
  const char *why = interruptRequested ? "stopped by Ctrl-C"
                    : s.memoryFull     ? "the memory is full"
                    : s.exhausted      ? "every state it could follow was searched"
                                       : "time is up";
  std::fprintf(
      stderr,
      "solve: %s: no way found (%s after %.1f s): %lld states expanded, %lld seen, %lld frames stepped; "
      "the nearest state came within %u frames of the exit by the estimate (the start: %u)\n",
      s.options.levelName, why, elapsed, static_cast<long long>(totals.expanded),
      static_cast<long long>(SeenStates(s)), static_cast<long long>(totals.frames), s.nearest.load(),
      s.nodes[1].distance);
  ExplainNearest(s, verdict);
  // This reason was left by the bound before the search began. It tells the user why failing to
  // find a way does not show that there is none.
  if (verdict.reason[0] != 0) {
    char text[MESSAGE_MAX + REASON_MAX];
    std::snprintf(text, sizeof text, "No proof it cannot be finished: %s.", verdict.reason);
    AddWhy(verdict, text);
  }
  PrintWhy(verdict);
}

int Finish(Solver &s, Verdict &verdict) {
  // Taken before pending goals are weighed and slack is measured, so the time reported does not
  // include that work.
  double elapsed = NowSeconds() - s.startSeconds;
  if (s.options.stats) PrintStats(s, elapsed);
  // Stopped before a found way was weighed: the last one found is taken.
  if (s.options.slack > 0 && !s.found) WeighPendingGoals(s, false);
  // Tested only after the pending goals were weighed, because that step may still turn an
  // interrupted search into a found way.
  if (!s.found) {
    // Running out of states proves something only if none were dropped. With the memory full or
    // the search given up, a way may lie among the states not followed, and the result is merely
    // "not found".
    if (s.exhausted && !s.memoryFull && !s.gaveUp) {
      std::fprintf(stderr,
                   "solve: %s cannot be finished: every state reachable from its start was searched (%lld)\n"
                   "why: Every state the player can reach was searched, and none reaches the exit.\n",
                   s.options.levelName, static_cast<long long>(SeenStates(s)));
      return SOLVE_IMPOSSIBLE;
    }
    PrintNotFound(s, elapsed, verdict);
    return SOLVE_NOT_FOUND;
  }
  // Without --slack the search leaves only a goal node, and the script is built from it here. With
  // --slack, s.script is used as the weighing left it. Slack is measured even when none was asked
  // for, so that the report can show it.
  if (s.options.slack == 0) {
    BuildScript(s, s.goal, s.script);
    MeasureSlack(s, s.script, REPORT_SLACK);
  }
  // Plays the finished script and compares the exit frame with the one recorded. On a difference
  // nothing is written, so a script that fails its own replay never reaches the user.
  if (ScriptExitFrame(s, s.script, s.script.exitFrame) != s.script.exitFrame) {
    std::fprintf(stderr, "solve: internal error: the script found does not reach the exit when played\n");
    return SOLVE_NOT_FOUND;
  }
  PrintFound(s, s.script, elapsed);
  // A way with too little slack is written as well; only the exit code and the message after it
  // tell the difference.
  if (!WriteScript(s, s.script, s.options.outPath)) return SOLVE_USAGE_OR_FILE;
  if (s.script.leastSlack >= s.options.slack) return SOLVE_FOUND;
  std::fprintf(stderr, "solve: the way written has slack %d, less than the %d asked for (exit %d)\n",
               s.script.leastSlack, s.options.slack, SOLVE_SLACK_SHORT);
  return SOLVE_SLACK_SHORT;
}

// The search starts after the script: where it already reaches the exit,
// the rest of the way is no keys at all.
int StartAfter(Solver &s) {
  char error[MESSAGE_MAX];
  AfterOutcome outcome = StartAfterScript(s, s.options.afterPath, error, sizeof error);
  if (outcome == AFTER_REFUSED) {
    std::fprintf(stderr, "solve: %s\n", error);
    return SOLVE_USAGE_OR_FILE;
  }
  // The start has been moved to where the script ends, and the search is still to be made. Past
  // this line the script has already reached the exit.
  if (outcome == AFTER_READY) return -1;
  std::fprintf(stderr, "solve: %s: the script %s reaches the exit itself, in frame %u\n", s.options.levelName,
               s.options.afterPath, s.rootFrames);
  // An empty script is written, so that SCRIPT followed by it is still a complete way. It has no
  // key that could move, so the slack asked for is not compared here.
  s.script.count = 0;
  s.script.exitFrame = s.rootFrames;
  s.script.leastSlack = 0;
  return WriteScript(s, s.script, s.options.outPath) ? SOLVE_FOUND : SOLVE_USAGE_OR_FILE;
}

// Before any search, a level whose exit lies beyond every place the player
// can be is refused with the reasons.
bool ProvenImpossible(Solver &s, Verdict &verdict) {
  // Fills both s.bound, printed below, and the verdict, so it comes first. When the exit is not
  // ruled out, verdict.reason is kept for PrintNotFound.
  BoundReach(s, verdict);
  if (s.options.stats)
    std::fprintf(
        stderr,
        "solve: the bound: a jump lifts the head %d rows, a landing sinks %d rows (a fall of %.2f rows a "
        "frame), %d switches followed; %s\n",
        s.bound.jumpRows, s.bound.sinkRows, s.bound.fallSpeed / 5.0, s.bound.freeCount,
        verdict.impossible ? "the exit is out of reach" : verdict.reason);
  if (!verdict.impossible) return false;
  std::fprintf(stderr, "solve: %s cannot be finished: no place the player can reach leads to the exit\n",
               s.options.levelName);
  PrintWhy(verdict);
  return true;
}

// Shared by the bound before the search and the report after it: ExplainNearest adds its lines to
// the same verdict.
Verdict verdict;

} // namespace

int main(int argc, char **argv) {
  int code = ParseOptions(argc, argv, solver.options);
  if (code >= 0) return code;
  ConsoleSetProgramName("solve");
  HeadlessReset();
  // The clock starts before the level is loaded, so loading and the bound count towards the time
  // reported.
  solver.startSeconds = NowSeconds();
  if (!LoadLevel(solver.start, solver.levels, solver.options.levelName)) return SOLVE_USAGE_OR_FILE;
  // Copied before StartAfter and the search are handed the solver, so origin holds the level
  // exactly as loaded.
  std::memcpy(static_cast<void *>(&solver.origin), &solver.start, sizeof solver.origin);
  if (ClearlyImpossible(solver.start)) return SOLVE_IMPOSSIBLE;
  // Both impossibility checks judge the level from its own start, before any --after script is
  // played, and cost no search memory.
  if (ProvenImpossible(solver, verdict)) return SOLVE_IMPOSSIBLE;
  if (solver.options.afterPath != nullptr) {
    code = StartAfter(solver);
    if (code >= 0) return code;
  }
  // The memory is reserved only now, so that runs which end in one of the checks above never ask
  // for it.
  if (!PrepareSearch(solver)) {
    std::fprintf(stderr, "solve: cannot reserve %lld MB for the search\n",
                 static_cast<long long>(solver.options.memoryMb));
    return SOLVE_USAGE_OR_FILE;
  }
  // Until here Ctrl-C ends the process at once, as there is nothing to report yet. From here on it
  // only asks the search to stop, and Finish still prints what was found.
  CatchInterrupt();
  SearchWithSlack(solver);
  return Finish(solver, verdict);
}
