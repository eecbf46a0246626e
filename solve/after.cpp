// --after SCRIPT: the search starts where the game stands once it has played
// SCRIPT from the level's start, one key a frame as replay plays it, and the
// way it writes is the rest, to be played after SCRIPT. The script's text is
// kept, so that every way is checked by playing the two together.
#include <cstdio>
#include <cstring>

#include "console.h"
#include "headless.h"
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

AfterOutcome PlayScript(Solver &solver, char *error, int capacity) {
  World &world = solver.origin;
  int64_t last = HeadlessLastScriptFrame();
  for (int64_t frame = 1;; ++frame) {
    HeadlessSetFrame(frame);
    if (StepFrame(world) == FRAME_EXIT) {
      solver.rootFrames = static_cast<uint32_t>(frame);
      return AFTER_FINISHES;
    }
    if (KeyWaiting()) {
      int key = ReadKeyCode();
      if (LeavesLevel(key)) {
        std::snprintf(error, capacity, "the script leaves the level with the key %c in frame %lld", key,
                      static_cast<long long>(frame));
        return AFTER_REFUSED;
      }
      world.lastKey = static_cast<uint8_t>(key);
      HandleKey(world, key);
    }
    if (frame >= last && !HeadlessKeysLeft()) {
      solver.rootFrames = static_cast<uint32_t>(frame);
      return AFTER_READY;
    }
  }
}

} // namespace

AfterOutcome StartAfterScript(Solver &solver, const char *path, char *error, int capacity) {
  if (!ReadScriptFile(solver, path, error, capacity)) return AFTER_REFUSED;
  HeadlessReset();
  char lineError[REASON_MAX];
  if (!HeadlessLoadScript(solver.prefixText, static_cast<size_t>(solver.prefixLength), lineError,
                          sizeof lineError)) {
    std::snprintf(error, capacity, "the script %s: %s", path, lineError);
    return AFTER_REFUSED;
  }
  AfterOutcome outcome = AFTER_READY;
  try {
    outcome = PlayScript(solver, error, capacity);
  } catch (const InputEnded &) {
    std::snprintf(error, capacity, "the script %s ends while the game waits for a key", path);
    outcome = AFTER_REFUSED;
  }
  HeadlessReset();
  return outcome;
}
