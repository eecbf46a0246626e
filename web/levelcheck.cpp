// The page's check of a level pair before it is stored (an upload or a
// shared link): the pair is read by the game's own level reader, as the game
// would read it at the m prompt, so the page refuses exactly what the game
// could not load, and says why in the game's words.
#include <emscripten.h>

#include <cstdio>

#include "levelfile.h"

namespace {

constexpr int MESSAGE_BYTES = 320;

struct CheckState {
  LevelData level;
  FileStatus status;
  char message[MESSAGE_BYTES];
};
CheckState check;

} // namespace

// The reason the pair cannot be played, or "" when it loads. The files are
// named as the game names them, relative to the current folder.
extern "C" EMSCRIPTEN_KEEPALIVE const char *CheckLevelPair(const char *mapName, const char *mstName) {
  check.message[0] = 0;
  if (!ReadLevelFiles(mapName, mstName, false, LEVEL_MAX_HEIGHT, check.level, check.status)) {
    char described[MESSAGE_BYTES - 32];
    DescribeFailure(check.status, described, sizeof described);
    std::snprintf(check.message, sizeof check.message, "%s (error %d)", described, check.status.code);
  } else if (check.level.levelWidth == 0 || check.level.levelHeight == 0) {
    // The reader takes a missing number as 0: an empty file reads as a level
    // without a single cell.
    std::snprintf(check.message, sizeof check.message, "%s: the level has no cells (width %d, height %d)",
                  mapName, check.level.levelWidth, check.level.levelHeight);
  }
  return check.message;
}
