// A whole game session: a level pair from the input as the first level, and
// keys from the input, one frame at a time for a bounded number of frames.
// The input: the .map file, a byte 255, the .mst file, a byte 255, the keys.
// Besides the sanitizers' findings, the run must end only as the game ends
// (its quit key, the last exit, a file it cannot read) and keep its lists
// within their records.
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "fuzz_files.h"
#include "game.h"
#include "headless.h"
#include "screen.h"

namespace {

constexpr int64_t FRAMES_AFTER_KEYS = 40; // for what the last key set going
constexpr int64_t FRAMES_MAX = 400;

Game game;
const World &world = game.world;

void CheckWorld() {
  Check(world.levelWidth <= LEVEL_MAX_WIDTH && world.levelHeight <= LEVEL_MAX_HEIGHT);
  Check(world.buttonCount <= MAX_BUTTONS && world.doorCount <= MAX_DOORS &&
        world.dispenserCount <= MAX_DISPENSERS);
  Check(world.hand <= HAND_GUN_BLUE && world.levelNumber >= 1 && world.levelNumber <= LEVEL_COUNT);
  const ScreenModel &screen = Screen();
  Check(screen.cursorColumn >= 1 && screen.cursorColumn <= CONSOLE_COLS && screen.cursorRow >= 1 &&
        screen.cursorRow <= CONSOLE_ROWS);
}

// How a game may end: its quit key or the last exit (0), or a file it cannot
// read or a level it cannot hold.
bool ExpectedEnd(int code) {
  return code == 0 || code == ERR_FILE_NOT_FOUND || code == ERR_INVALID_NUMBER || code == ERR_LEVEL_TOO_LARGE;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) { return AnchorPathsAtStart(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnterScratchFolder();
  mkdir("LEVELS", 0755);
  std::string parts[3];
  SplitInput(data, size, parts, 3);
  WriteWholeFile("LEVELS/1-1.MAP", parts[0]);
  WriteWholeFile("LEVELS/1-1.MST", parts[1]);
  WriteWholeFile("OPTIONS.DAT", std::string("0\r\n"));
  std::string keys = KeysInWorkingFolder(parts[2]);
  // The hint key searches for seconds (its own tests cover it): a session
  // of hundreds of inputs a second goes without it.
  for (char &key : keys)
    if (key == HINT_KEY) key = 'H';

  HeadlessReset();
  HeadlessSetKeys(keys.data(), static_cast<int>(keys.size()));
  std::memset(static_cast<void *>(&game), 0, sizeof game);
  int64_t frames = static_cast<int64_t>(keys.size()) + FRAMES_AFTER_KEYS;
  if (frames > FRAMES_MAX) frames = FRAMES_MAX;
  try {
    GameStartUp(game);
    for (int64_t frame = 1; frame <= frames; ++frame) {
      HeadlessSetFrame(frame);
      RunFrame(game);
      CheckWorld();
    }
  } catch (const ProgramEnded &ended) {
    Check(ExpectedEnd(ended.exitCode));
  } catch (const InputEnded &) {
    // a prompt or a message waited for a key after the last one
  }
  unlink("LEVELS/1-1.MAP");
  unlink("LEVELS/1-1.MST");
  return 0;
}
