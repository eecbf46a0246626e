// A whole editor session: a level pair from the input is loaded first, then
// keys from the input are handled one by one, saves and loads included.
// The input: the .map file, a byte 255, the .mst file, a byte 255, the keys.
// After every save that succeeded, the pair on the disk must read back as
// the level that was written, and that level must be the document.
#include <cstdint>
#include <cstring>
#include <string>

#include "console.h"
#include "editor.h"
#include "fuzz_files.h"
#include "headless.h"

namespace {

constexpr uint8_t KEY_SAVE = 'q';
// The editor draws all its cells for every key, so a session's keys are
// bounded, as the game's frames are: deep documents come from the input's
// level pair, and every input stays quick to run.
constexpr size_t KEYS_MAX = 48;

LevelData savedBack;

// The document as the saved level says, list by list.
void CheckDocumentIsLevel(const EditorDocument &doc, const LevelData &level) {
  Check(doc.levelWidth == level.levelWidth && doc.levelHeight == level.levelHeight);
  Check(doc.gunEnabled == level.gunEnabled);
  for (int y = 1; y <= level.levelHeight; ++y)
    Check(std::memcmp(&doc.EditGrid[y][1], &level.tiles[y][1], level.levelWidth) == 0);
  Check(doc.startX == level.startX && doc.startY == level.startY);
  Check(doc.nextButton == level.buttonCount + 1 && doc.nextDoor == level.doorCount + 1 &&
        doc.nextDispenser == level.dispenserCount + 1);
  for (int i = 1; i <= level.buttonCount; ++i)
    Check(std::memcmp(&doc.ButtonList[i], &level.buttons[i], sizeof(Button)) == 0);
  for (int i = 1; i <= level.doorCount; ++i)
    Check(std::memcmp(&doc.DoorList[i], &level.doors[i], sizeof(Door)) == 0);
  for (int i = 1; i <= level.dispenserCount; ++i)
    Check(std::memcmp(&doc.DispenserList[i], &level.dispensers[i], sizeof(Dispenser)) == 0);
}

void CheckSavedPair() {
  EditorState &editor = Editor();
  if (editor.status.code != 0) return; // the save failed and said so
  std::string base = editor.levelName;
  FileStatus status{};
  Check(ReadLevelFiles((base + ".map").c_str(), (base + ".mst").c_str(), true, EDITOR_MAX_HEIGHT, savedBack,
                       status));
  CheckSameLevel(editor.level, savedBack);
  CheckDocumentIsLevel(editor.document, savedBack);
}

void CheckEditor() {
  const EditorState &editor = Editor();
  const EditorDocument &doc = editor.document;
  Check(doc.levelWidth <= EDIT_COLS && doc.levelHeight <= EDIT_ROWS);
  // Painting writes at the cursor: it stays on the grid.
  Check(editor.cursorX >= 1 && editor.cursorX <= EDIT_COLS && editor.cursorY >= 1 &&
        editor.cursorY <= EDIT_ROWS);
  Check(doc.nextButton >= 1 && doc.nextButton <= MAX_BUTTONS + 1 && doc.nextDoor >= 1 &&
        doc.nextDoor <= MAX_DOORS + 1 && doc.nextDispenser >= 1 && doc.nextDispenser <= MAX_DISPENSERS + 1);
  Check(editor.brush <= BRUSH_MAX);
}

// The editor's own loop, with a look at the disk after each save.
void RunSession() {
  StartEditorState();
  ClearScreen();
  for (;;) {
    ComposeEditorFrame();
    ShowEditorFrame();
    int key = ReadKeyCode();
    HandleEditorKey(key);
    if (key == KEY_SAVE) CheckSavedPair();
    CheckEditor();
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) { return AnchorPathsAtStart(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnterScratchFolder();
  std::string parts[3];
  SplitInput(data, size, parts, 3);
  WriteWholeFile("in.map", parts[0]);
  WriteWholeFile("in.mst", parts[1]);
  // A failed first load waits for a key: the first key of the input answers it.
  const std::string keys = "win\r" + KeysInWorkingFolder(parts[2].substr(0, KEYS_MAX));
  HeadlessReset();
  HeadlessSetKeys(keys.data(), static_cast<int>(keys.size()));
  try {
    RunSession();
  } catch (const ProgramEnded &ended) {
    Check(ended.exitCode == 0); // only its quit key ends the editor
  } catch (const InputEnded &) {}
  return 0;
}
