// --after SCRIPT: the search starts where the game stands once it has played
// SCRIPT from the level's start, one key a frame as replay plays it, and the
// way it writes is the rest, to be played after SCRIPT. The script's text is
// kept, so that every way is checked by playing the two together.
#include <cstdio>
#include <cstring>

#include "key_script.h"
#include "solve.h"

namespace {

// Keys that leave the level or the game: a way "after" them is no way
// through this level.
bool LeavesLevel(int key) { return key == 'x' || key == 'm' || key == ']'; }

bool ReadScriptFile(Solver &solver, const char *path, char *error, int capacity) {
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::snprintf(error, capacity, "cannot read the script %s", path);
    return false;
  }
  const int room = static_cast<int>(sizeof solver.prefixText) - 2;
  size_t length = std::fread(solver.prefixText, 1, room, file);
  bool more = std::fgetc(file) != EOF;
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || more) {
    std::snprintf(error, capacity, failed ? "cannot read the script %s" : "the script %s is too long", path);
    return false;
  }
  if (length > 0 && solver.prefixText[length - 1] != '\n') solver.prefixText[length++] = '\n';
  solver.prefixLength = static_cast<int>(length);
  return true;
}

// The script's keys, one an entry of `prefix` at its line's frame, so that a
// way is checked by playing the two together.
bool KeepPrefix(Solver &solver, KeyScript &script, char *error, int capacity) {
  Script &prefix = solver.prefix;
  prefix.count = 0;
  for (size_t line = 0, key = 0; line < script.lines.size(); ++line)
    for (; key < script.lines[line].keysEnd; ++key) {
      if (prefix.count >= MAX_SCRIPT_KEYS) {
        std::snprintf(error, capacity, "the script holds more than %d keys", MAX_SCRIPT_KEYS);
        return false;
      }
      prefix.keys[++prefix.count] =
          ScriptKey{static_cast<uint32_t>(script.lines[line].frame), script.keys[key], 0};
    }
  return true;
}

// Plays the script as replay does: after each frame's step one queued key,
// and every key the command it starts waits for (a put-down's side).
AfterOutcome PlayScript(Solver &solver, KeyScript &script, char *error, int capacity) {
  World &world = solver.origin;
  const int64_t last = KeyScriptLastFrame(script);
  for (int64_t frame = 1;; ++frame) {
    if (StepFrame(world) == FRAME_EXIT) {
      solver.rootFrames = static_cast<uint32_t>(frame);
      return AFTER_FINISHES;
    }
    int key = 0;
    if (KeyScriptKeyQueued(script, frame) && KeyScriptTakeKey(script, key)) {
      if (LeavesLevel(key)) {
        std::snprintf(error, capacity, "the script leaves the level with the key %c in frame %lld", key,
                      static_cast<long long>(frame));
        return AFTER_REFUSED;
      }
      world.pending.wait = WAIT_FRAME_KEY;
      FrameResult result = Step(world, KeyInput(static_cast<uint8_t>(key)));
      while (result.wait == WAIT_SIDE_KEY) {
        if (!KeyScriptTakeKey(script, key)) {
          std::snprintf(error, capacity, "the script ends while the game waits for a key");
          return AFTER_REFUSED;
        }
        result = Step(world, KeyInput(static_cast<uint8_t>(key)));
      }
    }
    if (frame >= last && !KeyScriptKeysLeft(script)) {
      solver.rootFrames = static_cast<uint32_t>(frame);
      return AFTER_READY;
    }
  }
}

} // namespace

AfterOutcome StartAfterScript(Solver &solver, const char *path, char *error, int capacity) {
  if (!ReadScriptFile(solver, path, error, capacity)) return AFTER_REFUSED;
  static KeyScript script; // read once, before the search
  KeyScriptClear(script);
  char lineError[REASON_MAX];
  if (!KeyScriptLoad(script, solver.prefixText, static_cast<size_t>(solver.prefixLength), lineError,
                     sizeof lineError)) {
    std::snprintf(error, capacity, "the script %s: %s", path, lineError);
    return AFTER_REFUSED;
  }
  if (!KeepPrefix(solver, script, error, capacity)) return AFTER_REFUSED;
  return PlayScript(solver, script, error, capacity);
}
