// The game's two small files: OPTIONS.DAT read at start-up and SAVE.DAT read
// by the load-saved key. The input is OPTIONS.DAT, a byte 255, then SAVE.DAT.
// Each outcome is checked against the first token as the data-file rules
// read it, worked out here on its own.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "fuzz_files.h"
#include "game.h"
#include "headless.h"

namespace {

Game game;
World &world = game.world;

// A 1 x 1 level for every built-in name, so that any saved level loads.
void InstallLevels() {
  Check(mkdir("LEVELS", 0755) == 0);
  for (int level = 1; level <= LEVEL_COUNT; ++level) {
    std::string base = std::string("LEVELS/") + LevelNames[level];
    WriteWholeFile((base + ".MAP").c_str(), std::string("1 0 1 1\r\n0 \r\n"));
    WriteWholeFile((base + ".MST").c_str(), std::string("1 1\r\n0\r\n0\r\n0\r\n"));
  }
}

// The first token of a file: separators (codes up to 32) skipped, a byte 26
// ends the file. Returns false when it is no whole number of 32 bits; an
// empty file reads as 0.
bool FirstInteger(const std::string &file, int32_t &value) {
  size_t end = file.find('\x1a');
  const std::string text = file.substr(0, end);
  size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= 32) ++at;
  size_t stop = at;
  while (stop < text.size() && static_cast<unsigned char>(text[stop]) > 32) ++stop;
  const std::string token = text.substr(at, stop - at);
  value = 0;
  return token.empty() || ReferenceInteger(token, value);
}

void CheckStartUp(const std::string &options) {
  int32_t expected = 0;
  bool readable = FirstInteger(options, expected);
  std::memset(static_cast<void *>(&game), 0, sizeof game);
  try {
    GameStartUp(game);
  } catch (const ProgramEnded &ended) {
    Check(!readable && ended.exitCode == ERR_INVALID_NUMBER);
    return;
  }
  Check(readable && game.StepTime == static_cast<uint16_t>(expected));
}

// The load-saved key goes to a saved level from 1 to 9 or leaves the game as
// it was, with a message that one key ends.
void CheckLoadSaved(const std::string &save) {
  int32_t expected = 0;
  bool readable = FirstInteger(save, expected);
  auto level = static_cast<uint8_t>(expected);
  bool goes = readable && level >= 1 && level <= LEVEL_COUNT;
  world.levelNumber = 1;
  world.customLevel = true;
  HeadlessSetKeys("z", 1);
  PressGameKey(game, ']');
  Check(world.levelNumber == (goes ? level : 1) && world.customLevel == !goes);
  Check(HeadlessKeysLeft() == goes); // the message took the key
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) { return AnchorPathsAtStart(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool levelsInstalled = false;
  EnterScratchFolder();
  if (!levelsInstalled) {
    InstallLevels();
    levelsInstalled = true;
  }
  std::string parts[2];
  SplitInput(data, size, parts, 2);
  WriteWholeFile("OPTIONS.DAT", parts[0]);
  WriteWholeFile("SAVE.DAT", parts[1]);
  HeadlessReset();
  CheckStartUp(parts[0]);
  std::memset(static_cast<void *>(&game), 0, sizeof game);
  HeadlessReset();
  world.levels = &game.levels;
  world.levelNumber = 1;
  FileStatus status;
  Check(TryLoadCurrentLevel(world, status));
  CheckLoadSaved(parts[1]);
  return 0;
}
