// The editor's record, its start and its key loop.
#include "editor.h"

#include "console.h"

namespace {

EditorState editorState;

// Command keys, compared as the exact characters typed.
constexpr int KEY_LEFT = '4';
constexpr int KEY_RIGHT = '6';
constexpr int KEY_UP = '8';
constexpr int KEY_DOWN = '2';
constexpr int KEY_BRUSH_UP = '7';
constexpr int KEY_BRUSH_DOWN = '1';
constexpr int KEY_PAINT = '5';
constexpr int KEY_ERASE = '0';
constexpr int KEY_START = 'p';
constexpr int KEY_BUTTON = 'b';
constexpr int KEY_DISPENSER = 'c';
constexpr int KEY_DOOR = 'd';
constexpr int KEY_SIZE = 's';
constexpr int KEY_BRUSH = 'n';
constexpr int KEY_SAVE = 'q';
constexpr int KEY_LOAD = 'w';

// The cursor stays inside the level; "<" rather than "equals" also keeps it
// on the grid when a loaded level has no columns or rows.
void MoveCursorBy(int dx, int dy) {
  EditorState &editor = Editor();
  const EditorDocument &doc = editor.document;
  if (dx < 0 && editor.cursorX > 1) --editor.cursorX;
  if (dx > 0 && editor.cursorX < doc.levelWidth) ++editor.cursorX;
  if (dy < 0 && editor.cursorY > 1) --editor.cursorY;
  if (dy > 0 && editor.cursorY < doc.levelHeight) ++editor.cursorY;
}

constexpr char CONFIRM_QUIT[] = "Not saved: x again leaves";
constexpr char CONFIRM_RESET[] = "Not saved: r again clears";

// A key that would lose unsaved work waits for itself once more.
void AskAgain(int key, const char *question) {
  Editor().confirmKey = key;
  ConsoleShowNotice(question, NOTICE_OR_BOTTOM_ROW);
}

void ClearLevel() {
  ResetDocument();
  KeepDocument(); // an empty level loses nothing
}

void PaintCursorCell(uint8_t code) {
  EditorState &editor = Editor();
  editor.document.EditGrid[editor.cursorY][editor.cursorX] = code;
}

} // namespace

EditorState &Editor() { return editorState; }

void QuitCommand() {
  if (DocumentUnsaved()) {
    AskAgain(EDITOR_KEY_QUIT, CONFIRM_QUIT);
    return;
  }
  EndProgram(0);
}

void ResetCommand() {
  if (DocumentUnsaved()) {
    AskAgain(EDITOR_KEY_RESET, CONFIRM_RESET);
    return;
  }
  ClearLevel();
}

// A notice lasts until the next key. The key that answers a question does
// what was asked; any other cancels it and is a command as usual.
void HandleEditorKey(int key) {
  EditorState &editor = Editor();
  ConsoleClearNotice();
  const int confirming = editor.confirmKey;
  editor.confirmKey = 0;
  if (confirming != 0 && key == confirming) {
    if (key == EDITOR_KEY_QUIT) EndProgram(0);
    ClearLevel();
    return;
  }
  switch (key) {
  case KEY_LEFT: MoveCursorBy(-1, 0); break;
  case KEY_RIGHT: MoveCursorBy(1, 0); break;
  case KEY_UP: MoveCursorBy(0, -1); break;
  case KEY_DOWN: MoveCursorBy(0, 1); break;
  case KEY_BRUSH_UP:
    if (editor.brush < BRUSH_MAX) ++editor.brush;
    break;
  case KEY_BRUSH_DOWN:
    if (editor.brush > 0) --editor.brush;
    break;
  case KEY_PAINT: PaintCursorCell(editor.brush); break;
  case KEY_ERASE: PaintCursorCell(MAP_EMPTY); break;
  case EDITOR_KEY_RESET: ResetCommand(); break;
  case KEY_START:
    editor.document.startX = editor.cursorX;
    editor.document.startY = editor.cursorY;
    NoticeStart();
    break;
  case KEY_BUTTON: ButtonCommand(); break;
  case KEY_DISPENSER: DispenserCommand(); break;
  case KEY_DOOR: DoorCommand(); break;
  case KEY_SIZE: SizeCommand(); break;
  case KEY_BRUSH: BrushCommand(); break;
  case KEY_SAVE: SaveLevel(); break;
  case KEY_LOAD: LoadLevel(); break;
  case EDITOR_KEY_QUIT: QuitCommand(); break;
  default: break; // no command: the next pass redraws
  }
}

void EditorMain() {
  StartEditorState();
  KeepDocument();
  ClearScreen();
  for (;;) {
    ComposeEditorFrame();
    ShowEditorFrame();
    ShowEditorReminder();
    HandleEditorKey(ReadKeyCode());
  }
}
