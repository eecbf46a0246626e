// replay PROGRAM SCRIPT [--frames N] [--trace] [--world] [--screen]
//        [--sleep-factor F] [--sleep-extra MS] [-- PROGRAM-OPTIONS...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "datafile.h"
#include "editor.h"
#include "game.h"
#include "headless.h"
#include "key_script.h"
#include "replay.h"
#include "screen.h"
#include "setup.h"

namespace {

// A usage error is one line on standard error.
int Usage(const char *message) {
  std::fprintf(stderr,
               "replay: %s (usage: replay game|editor|setup SCRIPT [--frames N] [--trace] [--world] "
               "[--screen] [--sleep-factor F] [--sleep-extra MS] [-- PROGRAM-OPTIONS...])\n",
               message);
  return EXIT_USAGE;
}

// The largest sizes of the clock's two settings: even the longest pause
// (65535 ms) then moves the virtual clock by far less than a 64-bit count of
// milliseconds holds.
constexpr double SLEEP_FACTOR_LIMIT = 1e13;
constexpr double SLEEP_EXTRA_LIMIT = 1e18;

// A plain decimal number with optional sign, fraction and exponent, of at
// most `limit` in size; no blanks, hexadecimal, "inf" or "nan".
bool ParseDecimal(const char *text, double limit, double &value) {
  size_t length = std::strlen(text);
  return length <= INT32_MAX && ParseRealToken(text, static_cast<int>(length), value) && value >= -limit &&
         value <= limit;
}

bool ParseFrames(const char *text, int64_t &value) {
  char *end = nullptr;
  long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end != 0 || parsed < 0) return false;
  value = parsed;
  return true;
}

// Runs a program without frames: every key read takes the script's next key.
ReplayEnd RunWithoutFrames(void (*mainRoutine)()) {
  try {
    mainRoutine();
  } catch (const ProgramEnded &ended) {
    return ReplayEnd{"exit", ended.exitCode, 0};
  } catch (const InputEnded &) {
    return ReplayEnd{"input", 0, 0};
  }
  return ReplayEnd{"exit", 0, 0};
}

void PrintEnd(const ReplayEnd &end) {
  if (std::strcmp(end.kind, "exit") == 0)
    std::printf("{\"end\":\"exit\",\"code\":%d,\"frames\":%lld}\n", end.code,
                static_cast<long long>(end.frames));
  else
    std::printf("{\"end\":\"%s\",\"frames\":%lld}\n", end.kind, static_cast<long long>(end.frames));
}

void PrintHexRows(const char *name, bool background) {
  const ScreenModel &screen = Screen();
  std::printf("\"%s\":[", name);
  for (int row = 1; row <= CONSOLE_ROWS; ++row) {
    std::printf(row > 1 ? ",\"" : "\"");
    for (int column = 1; column <= CONSOLE_COLS; ++column) {
      const ScreenCell &cell = screen.cells[row][column];
      int color = background ? (cell.bg == BG_WINDOW ? 0 : cell.bg) : (cell.fg == FG_WINDOW ? 7 : cell.fg);
      std::printf("%x", color);
    }
    std::printf("\"");
  }
  std::printf("]");
}

void PrintJsonChar(char32_t glyph) {
  if (glyph == U'"' || glyph == U'\\') {
    std::printf("\\%c", static_cast<char>(glyph));
    return;
  }
  char utf8[4];
  int length = EncodeUtf8(glyph, utf8);
  std::fwrite(utf8, 1, static_cast<size_t>(length), stdout);
}

void PrintScreen() {
  const ScreenModel &screen = Screen();
  std::printf("{\"text\":[");
  for (int row = 1; row <= CONSOLE_ROWS; ++row) {
    std::printf(row > 1 ? ",\"" : "\"");
    for (int column = 1; column <= CONSOLE_COLS; ++column) PrintJsonChar(screen.cells[row][column].glyph);
    std::printf("\"");
  }
  std::printf("],");
  PrintHexRows("fg", false);
  std::printf(",");
  PrintHexRows("bg", true);
  std::printf(",\"cursor\":[%d,%d]}\n", screen.cursorColumn, screen.cursorRow);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) return Usage("a program and a script are needed");
  const char *program = argv[1];
  const char *scriptPath = argv[2];
  ReplayOptions options{-1, false, false, false};
  double sleepFactor = 1.0;
  double sleepExtra = 0.0;
  int programOptions = argc; // the first of the program's own options
  for (int i = 3; i < argc; ++i) {
    const char *arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      programOptions = i + 1;
      break;
    }
    if (std::strcmp(arg, "--trace") == 0) {
      options.trace = true;
    } else if (std::strcmp(arg, "--world") == 0) {
      options.world = true;
    } else if (std::strcmp(arg, "--screen") == 0) {
      options.screen = true;
    } else if (std::strcmp(arg, "--frames") == 0) {
      if (++i >= argc || !ParseFrames(argv[i], options.frames)) return Usage("--frames takes a whole number");
    } else if (std::strcmp(arg, "--sleep-factor") == 0) {
      if (++i >= argc || !ParseDecimal(argv[i], SLEEP_FACTOR_LIMIT, sleepFactor))
        return Usage("--sleep-factor takes a number from -1e13 to 1e13");
    } else if (std::strcmp(arg, "--sleep-extra") == 0) {
      if (++i >= argc || !ParseDecimal(argv[i], SLEEP_EXTRA_LIMIT, sleepExtra))
        return Usage("--sleep-extra takes a number from -1e18 to 1e18");
    } else {
      return Usage("unknown option");
    }
  }
  bool isGame = std::strcmp(program, "game") == 0;
  if (!isGame && std::strcmp(program, "editor") != 0 && std::strcmp(program, "setup") != 0)
    return Usage("the program is game, editor or setup");
  // The game's options are judged as the game judges them started by hand;
  // the editor and setup take none and ignore what they are given.
  GameOptions gameOptions{};
  if (isGame) {
    char error[128];
    if (!ParseGameOptions(argc - programOptions, argv + programOptions, gameOptions, error, sizeof error)) {
      PrintGameUsage(error);
      PrintEnd(ReplayEnd{"exit", EXIT_USAGE, 0});
      return EXIT_USAGE;
    }
  }

  std::string script;
  char error[128];
  if (!KeyScriptReadFile(scriptPath, script, error, sizeof error)) return Usage(error);
  HeadlessReset();
  if (!HeadlessLoadScript(script.data(), script.size(), error, sizeof error)) return Usage(error);
  HeadlessSetSleep(sleepFactor, sleepExtra);
  ConsoleSetProgramName(program);
  ConsoleOpen();

  ReplayEnd end;
  if (isGame)
    end = ReplayGame(options, gameOptions);
  else if (std::strcmp(program, "editor") == 0)
    end = RunWithoutFrames(EditorMain);
  else
    end = RunWithoutFrames(SetupMain);
  PrintEnd(end);
  if (isGame && options.world) PrintGameWorld();
  if (options.screen) PrintScreen();
  std::fflush(stdout);
  return std::strcmp(end.kind, "exit") == 0 ? end.code : 0;
}
