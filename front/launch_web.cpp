// Starting a program from the menu on the web page (linked instead of
// launch.cpp in the browser build). The page runs the program as a module of
// its own on the same widget, in a folder laid out from the player's stored
// files, while the menu waits; it stores what the program wrote, brings those
// files into the menu's folder and then resumes the menu with the exit code
// and what the program wrote to its standard error.
//
// Watching (the launcher's watch in the terminal) is the game with its keys
// from a key script of the menu's folder, which the page hands to the game:
// a built-in level's solution (the page lays the solutions out in
// SOLUTIONS_FOLDER) played with the built-in levels alone, or the recording
// of a best run, played with the player's levels; the game's SAVE.DAT names
// the level either way. What the page cannot run (setup, the solver, the
// launcher's other commands) is said as a program that could not be started.
#include <dirent.h>
#include <emscripten.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "console.h"
#include "front.h"

namespace {

constexpr const char *SOLUTIONS_FOLDER = "/site/solutions"; // where the page lays the solutions out
constexpr const char *WHOLE_GAME = "all";                   // the solution of every level, from the first
constexpr const char *PROOF_END = ".proof.keys";
constexpr const char *RECORDING_END = ".keys";
constexpr int SCRIPT_PATH_MAX = PATH_MAX_BYTES + FILE_NAME_MAX + 2;

// What the page is asked to watch: the key script's path in this folder,
// the folder the game plays in and the level SAVE.DAT names (0: none).
struct WatchRequest {
  char script[SCRIPT_PATH_MAX];
  bool builtinOnly;
  int saveLevel;
  char load[LEVEL_NAME_MAX + 1]; // a bonus level's solution starts on it, as the game's --load
};

// Runs `program` ("game", "editor", ...) with the arguments after
// arguments[0] and waits for its end; with a script path the game is
// watched. Returns the exit code, or -1 when the page did not run it (it
// says why).
EM_JS(int, WebRunProgram,
      (const char *program, const char *const *argv, const char *script, int builtinOnly, int saveLevel), {
        return Asyncify.handleSleep(function(wakeUp) {
          var args = [];
          for (var at = argv + 4; HEAPU32[at >> 2] != 0; at += 4) args.push(UTF8ToString(HEAPU32[at >> 2]));
          var watch =
              script ? {script : UTF8ToString(script), builtinOnly : !!builtinOnly, saveLevel : saveLevel}
                     : null;
          Module.webRunProgram(UTF8ToString(program), args, watch).then(function(end) {
            Module.webCaptured = end.captured || "";
            wakeUp(end.code);
          });
        });
      });

EM_JS(void, WebTakeCaptured, (char *out, int capacity), {
  stringToUTF8(Module.webCaptured || "", out, capacity);
  Module.webCaptured = "";
});

// The file name after the last '/' of a program's path.
const char *ProgramName(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

ProgramEnd NotOnThePage(const char *what) {
  ProgramEnd end{};
  std::snprintf(end.captured, sizeof end.captured, "%s runs in the terminal, not on this page.", what);
  return end;
}

bool EndsWith(const char *name, const char *end) {
  size_t length = std::strlen(name);
  size_t endLength = std::strlen(end);
  return length >= endLength && strcasecmp(name + length - endLength, end) == 0;
}

// The recording in RECORDS whose first line names the level, by its own
// words rather than by its file name; the first such file in name order.
bool FindRecording(FrontState &state, const char *level, char *out, int capacity) {
  char folder[PATH_MAX_BYTES];
  FileStatus status{};
  if (!ResolvePath(RECORDS_FOLDER, false, folder, sizeof folder, status)) return false;
  DIR *entries = opendir(folder);
  if (entries == nullptr) return false;
  char best[FILE_NAME_MAX + 1] = "";
  for (dirent *entry = readdir(entries); entry != nullptr; entry = readdir(entries)) {
    if (!EndsWith(entry->d_name, RECORDING_END) || EndsWith(entry->d_name, PROOF_END)) continue;
    if (best[0] != 0 && std::strcmp(entry->d_name, best) > 0) continue;
    char name[FILE_NAME_MAX + 1];
    Recording named;
    std::snprintf(name, sizeof name, "%s\\%s", RECORDS_FOLDER, entry->d_name);
    ReadRecordingHeader(state, name, named);
    if (std::strcmp(named.level, level) == 0) std::snprintf(best, sizeof best, "%s", entry->d_name);
  }
  closedir(entries);
  std::snprintf(out, static_cast<size_t>(capacity), "%s/%s", folder, best);
  return best[0] != 0;
}

bool IsFile(const char *path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The launcher's watch: "watch LEVEL" a solution, "watch LEVEL --mine" the
// player's best run.
bool LauncherWatchRequest(FrontState &state, const char *const *arguments, WatchRequest &watch,
                          ProgramEnd &refused) {
  const char *level = arguments[2] != nullptr ? arguments[2] : "";
  const char *how = arguments[2] != nullptr ? arguments[3] : nullptr;
  if (how == nullptr && BonusNumber(level) != 0) {
    watch.builtinOnly = true;
    BonusTypedName(BonusNumber(level), watch.load, sizeof watch.load);
    std::snprintf(watch.script, sizeof watch.script, "%s/%s.keys", SOLUTIONS_FOLDER,
                  BONUS_NAMES[BonusNumber(level)]);
    return true;
  }
  if (how == nullptr) {
    watch.builtinOnly = true;
    watch.saveLevel = std::strcmp(level, WHOLE_GAME) == 0 ? 1 : BuiltinNumber(level);
    std::snprintf(watch.script, sizeof watch.script, "%s/%s.keys", SOLUTIONS_FOLDER, level);
    if (watch.saveLevel != 0 && IsFile(watch.script)) return true;
    std::snprintf(refused.captured, sizeof refused.captured, "There is no solution of %s on this page.",
                  level);
    return false;
  }
  if (std::strcmp(how, "--mine") == 0) {
    watch.builtinOnly = false;
    watch.saveLevel = BuiltinNumber(level);
    if (FindRecording(state, level, watch.script, sizeof watch.script)) return true;
    std::snprintf(refused.captured, sizeof refused.captured, "No recording of your run of %s is stored.",
                  level);
    return false;
  }
  refused = NotOnThePage("Watching a proof");
  return false;
}

// watch SCRIPT: any key script of the folder, played with the player's
// levels and the level its first line names.
bool ScriptWatchRequest(FrontState &state, const char *const *arguments, WatchRequest &watch,
                        ProgramEnd &refused) {
  watch.builtinOnly = false;
  if (arguments[1] == nullptr || !IsFile(arguments[1])) {
    std::snprintf(refused.captured, sizeof refused.captured, "The key script is not a file of the folder.");
    return false;
  }
  std::snprintf(watch.script, sizeof watch.script, "%s", arguments[1]);
  Recording recording;
  ReadRecordingHeader(state, arguments[1], recording);
  watch.saveLevel = BuiltinNumber(recording.level);
  return true;
}

ProgramEnd EndOf(int code) {
  ProgramEnd end{};
  WebTakeCaptured(end.captured, sizeof end.captured);
  end.started = code >= 0;
  end.code = code >= 0 ? code : 0;
  return end;
}

} // namespace

// The page keeps what a program writes to its standard error itself.
void OpenCapture(FrontState &state) { state.captureFd = -1; }

// The words of the menu's own command ("--command watch LEVEL ..."), laid out
// as the launcher's were: watch at [1], the level at [2].
const char *const *CommandWords(const char *const *arguments) {
  while (*arguments != nullptr && std::strcmp(*arguments, "--command") != 0) ++arguments;
  return *arguments != nullptr ? arguments : arguments - 1;
}

ProgramEnd RunProgram(FrontState &state, Program program, const char *const *arguments) {
  const char *name = ProgramName(state.programs[program]);
  bool launcher = program == PROGRAM_COMMANDS;
  if (launcher) arguments = CommandWords(arguments);
  bool watching = (launcher && arguments[1] != nullptr && std::strcmp(arguments[1], "watch") == 0) ||
                  std::strcmp(name, "watch") == 0;
  if (launcher && !watching) return NotOnThePage("The launcher");
  WatchRequest watch{};
  ProgramEnd refused{};
  if (watching && !(launcher ? LauncherWatchRequest(state, arguments, watch, refused)
                             : ScriptWatchRequest(state, arguments, watch, refused)))
    return refused;
  // Watched as watch runs it: without options, but a bonus level's load.
  const char *const watchedGame[] = {"game", watch.load[0] != 0 ? "--load" : nullptr, watch.load, nullptr};
  ConsoleHandOver();
  int code = watching ? WebRunProgram(watchedGame[0], watchedGame, watch.script, watch.builtinOnly ? 1 : 0,
                                      watch.saveLevel)
                      : WebRunProgram(name, arguments, nullptr, 0, 0);
  ConsoleTakeBack();
  return EndOf(code);
}

// Nothing runs hidden on the page: the solver is the terminal's.
ProgramEnd RunProgramQuietly(FrontState &, Program program, const char *const *) {
  return NotOnThePage(program == PROGRAM_COMMANDS ? "The check" : "It");
}

// The page hands no terminal to a program of its own: the first calibration
// and the menu's commands are the terminal's (the page's step time is fixed).
int RunProgramIn(FrontState &, Program, const char *const *, const char *) { return 0; }

void FindSelf(FrontState &state) {
  if (state.programs[PROGRAM_COMMANDS][0] == 0)
    CopyText(state.programs[PROGRAM_COMMANDS], PROGRAM_PATH_MAX, "front");
}

void ClearToBlack() {}

// The page's legend, from the table the keys page draws.
extern "C" EMSCRIPTEN_KEEPALIVE const char *ThingsLegend() {
  static char legend[LEGEND_TEXT_MAX];
  return WriteLegend(legend, sizeof legend) ? legend : "";
}
