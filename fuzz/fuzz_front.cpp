// The title menu's readers: everything it finds in the player's folder. The
// input is, in parts split by the byte 255, RECORDS/SUMMARY.TXT,
// RECORDS/LAST.TXT, a recording, a proof, OPTIONS.DAT, SAVE.DAT, MENU.DAT and
// a level pair of the player's. The menu then starts and draws every page:
// it must never fail, and it never writes the records, which are the game's.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "front.h"
#include "fuzz_files.h"
#include "headless.h"

namespace {

constexpr int PARTS = 9;
constexpr const char *PART_FILES[PARTS] = {
    "RECORDS/SUMMARY.TXT", "RECORDS/LAST.TXT", "RECORDS/1-1.keys", "RECORDS/my-levels_mine.proof.keys",
    "OPTIONS.DAT",         "SAVE.DAT",         "MENU.DAT",         "LEVELS/mine.map",
    "LEVELS/mine.mst"};
constexpr int FIRST_RECORDS_PART = 0;
constexpr int RECORDS_PARTS = 4;
constexpr int KEY_ESCAPE_CODE = 27;

FrontState state;

void RemoveFolders() {
  for (const char *path : {"RECORDS", "LEVELS"}) RemoveFolder(path);
}

// Every page the menu has, each drawn; the keys choose no program (none is
// named), so nothing is started.
void VisitEveryPage() {
  DrawPage(state);
  for (int letter : {'l', 'w', 'o', 's', 'k'}) {
    HandleMenuKey(state, letter, 0);
    DrawPage(state);
    HandleMenuKey(state, 'v', 0); // a proof on the level list: none can be watched without a launcher
    DrawPage(state);
    HandleMenuKey(state, KEY_ESCAPE_CODE, 0);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) { return AnchorPathsAtStart(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool prepared = false;
  EnterScratchFolder();
  if (!prepared) {
    std::atexit(RemoveFolders); // before the scratch folder goes
    prepared = true;
  }
  for (const char *path : {"RECORDS", "LEVELS"}) {
    if (mkdir(path, 0755) != 0) EmptyFolder(path);
  }
  std::string parts[PARTS];
  SplitInput(data, size, parts, PARTS);
  for (int i = 0; i < PARTS; ++i) WriteWholeFile(PART_FILES[i], parts[i]);

  HeadlessReset();
  std::memset(static_cast<void *>(&state), 0, sizeof state);
  StartFront(state);
  VisitEveryPage();
  if (state.captureFd >= 0) close(state.captureFd);
  for (int i = FIRST_RECORDS_PART; i < FIRST_RECORDS_PART + RECORDS_PARTS; ++i) {
    std::string back;
    ReadWholeFile(PART_FILES[i], back); // a part that was never written reads as empty
    Check(back == parts[i]);
  }
  return 0;
}
