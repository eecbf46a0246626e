// The level editor's record and procedures. The whole state lives in one
// record for the whole run; the procedures below work on it directly.
#pragma once

#include <array>
#include <cstdint>

#include "console.h"
#include "levelfile.h"

constexpr int EDIT_COLS = LEVEL_MAX_WIDTH;   // 80 columns of the grid
constexpr int EDIT_ROWS = EDITOR_MAX_HEIGHT; // 40 rows of the grid
constexpr int EDITOR_START_SIZE = 10;        // a new level is 10 x 10
constexpr uint8_t BRUSH_MAX = 252;           // highest tile code the brush paints
constexpr uint8_t NEW_LEVEL_GUN = 1;         // a new level gives the player the portal gun

// The two keys that lose work; with anything unsaved each asks to be pressed
// again first.
constexpr int EDITOR_KEY_QUIT = 'x';
constexpr int EDITOR_KEY_RESET = 'r';

constexpr uint8_t PLACEMENT_NONE = 0;
constexpr uint8_t PLACEMENT_FIRST_CELL = 1;  // a door's closed cell or a dispenser's cell is set
constexpr uint8_t PLACEMENT_SECOND_CELL = 2; // a door's open cell is set

// The off-screen picture: layer 1 background, 2 text colour, 3 glyph index.
constexpr int FRAME_COLS = 80;
constexpr int FRAME_ROWS = 50;
constexpr int FRAME_BACK = 1;
constexpr int FRAME_TEXT = 2;
constexpr int FRAME_GLYPH = 3;
constexpr int COUNTER_FIRST_ROW = 41; // brush, nextButton, nextDoor, placementStep
constexpr int COUNTER_DIGITS = 3;

// Indices into GlyphStrings that the editor shows.
constexpr int GLYPH_COUNT = 253;
constexpr uint8_t GLYPH_BLANK = 0;
constexpr uint8_t GLYPH_EXIT = 1;
constexpr uint8_t GLYPH_DISPENSER = 3;
constexpr uint8_t GLYPH_CURSOR = 40;
constexpr uint8_t GLYPH_DIGIT_ZERO = 45; // + d is the digit d
constexpr uint8_t GLYPH_HAZARD = 173;
constexpr uint8_t GLYPH_WALL = 216;

// Display strings, one screen cell each; two are UTF-8 characters of two and
// three bytes.
extern const std::array<const char *, GLYPH_COUNT> GlyphStrings;

// What is saved. Positions 1 .. next - 1 of a list are the list, empty
// records included; the record at `next` may be under construction.
struct EditorDocument {
  uint8_t EditGrid[EDIT_ROWS + 1][EDIT_COLS + 1]; // [row][column], 1-based
  uint8_t levelWidth;
  uint8_t levelHeight;
  uint8_t gunEnabled; // as loaded; 1 in a new document
  uint8_t startX;     // 0 0 while no start is marked
  uint8_t startY;
  Button ButtonList[MAX_BUTTONS + 1];          // x = 0: empty
  Door DoorList[MAX_DOORS + 1];                // button = 0: empty
  Dispenser DispenserList[MAX_DISPENSERS + 1]; // x = 0: empty
  uint8_t nextButton;                          // 1 .. MAX_BUTTONS + 1
  uint8_t nextDoor;                            // 1 .. MAX_DOORS + 1
  uint8_t nextDispenser;                       // 1 .. MAX_DISPENSERS + 1
};

struct EditorFrameBuffer {
  uint8_t cells[FRAME_GLYPH + 1][FRAME_ROWS + 1][FRAME_COLS + 1]; // [layer][row][column], 1-based
};

constexpr int TYPED_NAME_MAX = 254;                     // a level name as the author types it
constexpr int LEVEL_FILE_NAME_MAX = TYPED_NAME_MAX + 4; // with ".map" or ".mst"
constexpr int MESSAGE_MAX = FRAME_COLS - 1;             // a message never reaches column 80

// What the author is told outside the picture (ConsoleShowNotice): a
// notice's text is built here.
constexpr int EDITOR_NOTICE_MAX = NOTICE_MAX;
constexpr int EDITOR_REMINDER_MAX = 2048; // the counters, the keys and the things of a level

struct EditorState {
  EditorDocument document;
  // The document as last saved or loaded (or at the start): x and r ask
  // before they lose what differs from it.
  EditorDocument keptDocument;
  int confirmKey;  // x or r waiting to be pressed again; 0 for none
  uint8_t cursorX; // 1 .. levelWidth
  uint8_t cursorY; // 1 .. levelHeight
  uint8_t brush;   // 0 .. BRUSH_MAX
  uint8_t placementStep;
  EditorFrameBuffer frame;
  // Scratch space of the file operations: a level is read here in full
  // before it replaces the document, and built here before it is written.
  LevelData level;
  FileStatus status;
  char levelName[TYPED_NAME_MAX + 1];
  char mapName[LEVEL_FILE_NAME_MAX + 1];
  char mstName[LEVEL_FILE_NAME_MAX + 1];
  char message[MESSAGE_MAX + 1];
  char notice[EDITOR_NOTICE_MAX + 1];
  char reminder[EDITOR_REMINDER_MAX + 1]; // the counters, named, then the keys
};

// The one record of the editor.
EditorState &Editor();

// Document.
void StartEditorState(); // everything zero, then the start values
void ResetDocument();    // brush and placementStep stay
void CompactButtons();
void CompactDoors();
void CompactDispensers();
int FindButtonAt(int x, int y); // highest matching position, the next free one included; 0 for none
int FindDoorAt(int x, int y);   // matches the closed or the open cell
int FindDispenserAt(int x, int y);

// Screen.
void ComposeEditorFrame();
void ShowEditorFrame();

// Commands.
void HandleEditorKey(int key);
void QuitCommand();  // x: ends the program, or asks first when work is unsaved
void ResetCommand(); // r: a new empty level, or asks first
void ButtonCommand();
void DispenserCommand();
void DoorCommand();
void SizeCommand();
void BrushCommand();
void SaveLevel();
void LoadLevel();

// Help and notices, outside the picture.
extern const char EDITOR_KEY_REMINDER[];
// The reminder shown outside the picture: the counters with their names and
// what they hold now, then the keys; given to the console when it changed.
void ShowEditorReminder();
void KeepDocument();                  // the document is saved or loaded: nothing unsaved
bool DocumentUnsaved();               // it differs from the one last saved or loaded
void NoticeSaved();                   // "Saved NAME", with the warnings a game would run into
void NoticeLoaded();                  // "Loaded NAME: W x H"
void NoticeFailure(const char *what); // what failed and why, whole
void NoticeSize(int typedWidth, int typedHeight);
void NoticeBrush(int typedValue);
void NoticeNoNumber(const char *prompt);
void NoticeStart(); // where p put the head and the feet
// The prompts' names, shown while a line is typed.
extern const char PROMPT_SAVE[];
extern const char PROMPT_LOAD[];
extern const char PROMPT_SIZE[];
extern const char PROMPT_BRUSH[];

[[noreturn]] void EditorMain();
