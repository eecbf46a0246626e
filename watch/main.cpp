// watch SCRIPT [--hash-frames FILE]: the game played in the terminal from a
// key script, in the current working folder, for someone to watch.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "console.h"
#include "exit_codes.h"
#include "game.h"
#include "key_script.h"
#include "watch.h"

namespace {

constexpr int ERROR_MAX = 128;
constexpr time_t INTRO_SECONDS = 3; // the keys stay readable this long before the game starts
// Beside or below the picture where the window has room, as the game's keys are.
const char KEY_REMINDER[] = "Watching: space pause  + faster  - slower  x stop";

const char KEYS_TEXT[] = "While it plays: space pauses and resumes, + and - double and halve the speed\n"
                         "(from a quarter up to eight times), x or Ctrl-C stops.\n"
                         "When the script is over the game stays where it got to (x leaves); the exit\n"
                         "of the last level ends it.\n";

void PrintHelp() {
  std::printf("usage: watch SCRIPT [--hash-frames FILE]\n"
              "Plays the game in this terminal with its keys taken from the key script SCRIPT\n"
              "(lines FRAME KEYS, as replay reads them), in the current working folder, at the\n"
              "game's own pace (four step times of OPTIONS.DAT a frame). A script whose first\n"
              "line is \"# game-options: OPTIONS\", as a recording's is, plays with those options.\n"
              "%s"
              "--hash-frames FILE  plays without pausing between frames and writes the hash of\n"
              "                    every complete frame's picture to FILE, one line each, as\n"
              "                    replay --trace gives it in \"frame\"; the run ends where\n"
              "                    replay's ends.\n",
              KEYS_TEXT);
}

int Usage(const char *message) {
  std::fprintf(stderr, "watch: %s (usage: watch SCRIPT [--hash-frames FILE]; watch --help)\n", message);
  return EXIT_USAGE;
}

void ShowIntro(const char *scriptPath) {
  const char *name = std::strrchr(scriptPath, '/');
  std::printf("Watching %s.\n%s", name != nullptr ? name + 1 : scriptPath, KEYS_TEXT);
  std::fflush(stdout);
  timespec pause{INTRO_SECONDS, 0};
  while (nanosleep(&pause, &pause) != 0) {}
}

} // namespace

int main(int argc, char **argv) {
  const char *scriptPath = nullptr;
  const char *hashPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      PrintHelp();
      return 0;
    }
    if (std::strcmp(argv[i], "--hash-frames") == 0) {
      if (++i >= argc) return Usage("--hash-frames takes a file");
      hashPath = argv[i];
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      return Usage("unknown option");
    } else if (scriptPath == nullptr) {
      scriptPath = argv[i];
    } else {
      return Usage("one script only");
    }
  }
  if (scriptPath == nullptr) return Usage("a key script is needed");

  std::string script;
  char error[ERROR_MAX];
  if (!KeyScriptReadFile(scriptPath, script, error, sizeof error)) return Usage(error);
  if (!WatchLoadScript(script.data(), script.size(), error, sizeof error)) return Usage(error);
  // A recording plays with the options its first line gives: the state its
  // run began with.
  GameOptions options;
  if (!GameOptionsOfScript(script.data(), script.size(), options, error, sizeof error)) return Usage(error);
  if (hashPath != nullptr) {
    FILE *hashFile = std::fopen(hashPath, "w");
    if (hashFile == nullptr) return Usage("the hash file cannot be written");
    WatchHashFrames(hashFile);
  } else if (isatty(STDOUT_FILENO) != 0) {
    ShowIntro(scriptPath); // without a terminal the console says so at once
  }

  ConsoleSetProgramName("watch");
  ConsoleSetKeyReminder(KEY_REMINDER);
  ConsoleOpen();
  // The game draws only what its levels hold, so it starts on a window
  // cleared to black, whatever the window's own colours: blanks in colour 0
  // on 0, as the cells of the game's picture that hold nothing.
  SetTextColor(0);
  SetBackColor(0);
  ClearScreen();
  GameMain(options);
}
