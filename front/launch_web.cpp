// Starting a program from the menu on the web page (linked instead of
// launch.cpp in the browser build). The page runs the program as a module of
// its own on the same widget, in a folder laid out from the player's stored
// files, while the menu waits; it stores what the program wrote, brings those
// files into the menu's folder and then resumes the menu with the exit code
// and what the program wrote to its standard error.
//
// Watching (the launcher's watch in the terminal) is the game with its keys
// from a key script, read here from the menu's folder: a built-in level's
// solution (the page lays the solutions out in SOLUTIONS_FOLDER) played with
// the built-in levels alone, or the recording of a best run, played with the
// player's levels; the game's SAVE.DAT names the level either way. What the
// page cannot run (setup, the solver, the launcher's other commands) is said
// as a program that could not be started.
#include <dirent.h>
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console.h"
#include "front.h"
#include "key_script.h"

namespace {

constexpr const char *SOLUTIONS_FOLDER = "/site/solutions";
constexpr const char *WHOLE_GAME = "all"; // the solution of every level, from the first
constexpr const char *LEVEL_LINE = "# level ";
constexpr const char *PROOF_END = ".proof.keys";
constexpr const char *RECORDING_END = ".keys";
constexpr int ERROR_MAX = 128;

// What the page is asked to watch: the script's bytes, the folder it plays in
// and the level SAVE.DAT names (0: none).
struct WatchRequest {
  std::string script;
  bool builtinOnly;
  int saveLevel;
};

// Runs `program` ("game", "editor", ...) with the arguments after
// arguments[0] and waits for its end; with a script the game is watched.
// Returns the exit code, or -1 when the page did not run it (it says why).
EM_JS(int, WebRunProgram,
      (const char *program, const char *const *argv, const uint8_t *script, int scriptLength, int builtinOnly,
       int saveLevel),
      {
        return Asyncify.handleSleep(function(wakeUp) {
          var args = [];
          for (var at = argv + 4; HEAPU32[at >> 2] != 0; at += 4) args.push(UTF8ToString(HEAPU32[at >> 2]));
          var watch = script ? {
            script : HEAPU8.slice(script, script + scriptLength),
            builtinOnly : !!builtinOnly,
            saveLevel : saveLevel
          }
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

// The level a recording's first line names, "" when it names none.
void RecordedLevel(const std::string &script, char *out, int capacity) {
  size_t prefix = std::strlen(LEVEL_LINE);
  size_t end = script.find_first_of("\r\n");
  if (script.compare(0, prefix, LEVEL_LINE) != 0 || end == std::string::npos) end = prefix;
  std::snprintf(out, static_cast<size_t>(capacity), "%.*s", static_cast<int>(end - prefix),
                script.c_str() + prefix);
}

bool ReadScript(const char *path, std::string &script) {
  char error[ERROR_MAX];
  return KeyScriptReadFile(path, script, error, sizeof error);
}

bool EndsWith(const char *name, const char *end) {
  size_t length = std::strlen(name);
  size_t endLength = std::strlen(end);
  return length >= endLength && strcasecmp(name + length - endLength, end) == 0;
}

// The recording in RECORDS whose first line names the level, by its own
// words rather than by its file name; the first such file in name order.
bool FindRecording(const char *level, std::string &script) {
  char folder[PATH_MAX_BYTES];
  FileStatus status{};
  if (!ResolvePath(RECORDS_FOLDER, false, folder, sizeof folder, status)) return false;
  DIR *entries = opendir(folder);
  if (entries == nullptr) return false;
  char best[FILE_NAME_MAX + 1] = "";
  for (dirent *entry = readdir(entries); entry != nullptr; entry = readdir(entries)) {
    if (!EndsWith(entry->d_name, RECORDING_END) || EndsWith(entry->d_name, PROOF_END)) continue;
    if (best[0] != 0 && std::strcmp(entry->d_name, best) > 0) continue;
    char path[PATH_MAX_BYTES + FILE_NAME_MAX + 2];
    std::snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
    std::string text;
    char named[LEVEL_NAME_MAX + 1];
    if (!ReadScript(path, text)) continue;
    RecordedLevel(text, named, sizeof named);
    if (std::strcmp(named, level) != 0) continue;
    std::snprintf(best, sizeof best, "%s", entry->d_name);
    script.swap(text);
  }
  closedir(entries);
  return best[0] != 0;
}

int Watch(const char *program, const char *const *arguments, const WatchRequest &watch) {
  return WebRunProgram(program, arguments, reinterpret_cast<const uint8_t *>(watch.script.data()),
                       static_cast<int>(watch.script.size()), watch.builtinOnly ? 1 : 0, watch.saveLevel);
}

// The launcher's watch: "watch LEVEL" a solution, "watch LEVEL --mine" the
// player's best run.
bool LauncherWatchRequest(const char *const *arguments, WatchRequest &watch, ProgramEnd &refused) {
  const char *level = arguments[2] != nullptr ? arguments[2] : "";
  const char *how = arguments[2] != nullptr ? arguments[3] : nullptr;
  if (how == nullptr) {
    watch.builtinOnly = true;
    watch.saveLevel = std::strcmp(level, WHOLE_GAME) == 0 ? 1 : BuiltinNumber(level);
    char path[PATH_MAX_BYTES];
    std::snprintf(path, sizeof path, "%s/%s.keys", SOLUTIONS_FOLDER, level);
    if (watch.saveLevel != 0 && ReadScript(path, watch.script)) return true;
    std::snprintf(refused.captured, sizeof refused.captured, "There is no solution of %s on this page.",
                  level);
    return false;
  }
  if (std::strcmp(how, "--mine") == 0) {
    watch.builtinOnly = false;
    watch.saveLevel = BuiltinNumber(level);
    if (FindRecording(level, watch.script)) return true;
    std::snprintf(refused.captured, sizeof refused.captured, "No recording of your run of %s is stored.",
                  level);
    return false;
  }
  refused = NotOnThePage("Watching a proof");
  return false;
}

// watch SCRIPT: any key script of the folder, played with the player's
// levels and the level its first line names.
bool ScriptWatchRequest(const char *const *arguments, WatchRequest &watch, ProgramEnd &refused) {
  watch.builtinOnly = false;
  if (arguments[1] == nullptr || !ReadScript(arguments[1], watch.script)) {
    std::snprintf(refused.captured, sizeof refused.captured, "The key script cannot be read.");
    return false;
  }
  char level[LEVEL_NAME_MAX + 1];
  RecordedLevel(watch.script, level, sizeof level);
  watch.saveLevel = BuiltinNumber(level);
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

ProgramEnd RunProgram(FrontState &state, Program program, const char *const *arguments) {
  const char *name = ProgramName(state.programs[program]);
  bool launcher = program == PROGRAM_LAUNCHER;
  bool watching = (launcher && arguments[1] != nullptr && std::strcmp(arguments[1], "watch") == 0) ||
                  std::strcmp(name, "watch") == 0;
  if (launcher && !watching) return NotOnThePage("The launcher");
  WatchRequest watch{};
  ProgramEnd refused{};
  if (watching && !(launcher ? LauncherWatchRequest(arguments, watch, refused)
                             : ScriptWatchRequest(arguments, watch, refused)))
    return refused;
  const char *const watchedGame[] = {"game", nullptr}; // watched as watch runs it: without options
  ConsoleHandOver();
  int code =
      watching ? Watch(watchedGame[0], watchedGame, watch) : WebRunProgram(name, arguments, nullptr, 0, 0, 0);
  ConsoleTakeBack();
  return EndOf(code);
}

// Nothing runs hidden on the page: the solver is the terminal's.
ProgramEnd RunProgramQuietly(FrontState &, Program program, const char *const *) {
  return NotOnThePage(program == PROGRAM_LAUNCHER ? "The check" : "It");
}
