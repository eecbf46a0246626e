// Reads arbitrary level file pairs in both programs' modes. The input is the
// .map file, a byte 255, then the .mst file. A pair the editor reads is
// saved again and must read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "fuzz_files.h"
#include "levelfile.h"

namespace {

char mapPath[PATH_MAX_BYTES];
char mstPath[PATH_MAX_BYTES];
char mapName[PATH_MAX_BYTES]; // the same files named in another case
char mstName[PATH_MAX_BYTES];
char savedBase[PATH_MAX_BYTES];
char savedMap[PATH_MAX_BYTES];
char savedMst[PATH_MAX_BYTES];

LevelData levelRead;
LevelData levelReadBack;

void Join(char *out, const char *name) {
  std::strcpy(out, scratchFolder);
  std::strcat(out, name);
}

void PrepareFolder() {
  EnterScratchFolder();
  Join(mapPath, "/in.map");
  Join(mstPath, "/IN.MST");
  Join(mapName, "\\IN.MAP");
  Join(mstName, "/In.Mst");
  Join(savedBase, "/saved");
  Join(savedMap, "/saved.map");
  Join(savedMst, "/saved.mst");
}

void ReadInMode(bool wholeStart, int maxHeight) {
  FileStatus status{};
  if (!ReadLevelFiles(mapName, mstName, wholeStart, maxHeight, levelRead, status)) {
    Check(status.code == ERR_INVALID_NUMBER || status.code == ERR_LEVEL_TOO_LARGE);
    Check(std::strcmp(status.fileName, mapName) == 0 || std::strcmp(status.fileName, mstName) == 0);
    return;
  }
  CheckWithinLimits(levelRead, maxHeight);
  if (!wholeStart) return;
  Check(WriteLevelFiles(savedBase, levelRead, status));
  Check(ReadLevelFiles(savedMap, savedMst, true, maxHeight, levelReadBack, status));
  CheckSameLevel(levelRead, levelReadBack);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) { return AnchorPathsAtStart(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  PrepareFolder();
  const auto *separator = static_cast<const uint8_t *>(std::memchr(data, PART_SEPARATOR, size));
  size_t mapSize = separator != nullptr ? static_cast<size_t>(separator - data) : size;
  size_t mstStart = separator != nullptr ? mapSize + 1 : size;
  WriteWholeFile(mapPath, data, mapSize);
  WriteWholeFile(mstPath, data + mstStart, size - mstStart);
  ReadInMode(false, LEVEL_MAX_HEIGHT);
  ReadInMode(true, EDITOR_MAX_HEIGHT);
  return 0;
}
