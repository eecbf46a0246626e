// What the editor tells the author outside its picture: the keys, the names
// of the counters, and a notice after each save, load and typed value that
// says what happened, so that nothing is done or refused without a word.
#include <cstdio>
#include <cstring>

#include "datafile.h"
#include "editor.h"
#include "thing_table.h"

namespace {

constexpr int WARNINGS_MAX = 3;

// A tile the player cannot stand in: a wall, a grille, a portal-proof wall.
bool IsWallCode(uint8_t code) { return code == MAP_SOLID || code == MAP_GRILLE || code == MAP_PORTAL_PROOF; }

bool LevelHasExit(const EditorDocument &doc) {
  for (int y = 1; y <= doc.levelHeight; ++y)
    for (int x = 1; x <= doc.levelWidth; ++x)
      if (doc.EditGrid[y][x] == MAP_EXIT) return true;
  return false;
}

bool StartMarked(const EditorDocument &doc) {
  return doc.startX >= 1 && doc.startX <= doc.levelWidth && doc.startY >= 1 && doc.startY <= doc.levelHeight;
}

// The start is the player's head; the feet are the cell below it.
const char *StartWarning(const EditorDocument &doc) {
  if (!StartMarked(doc)) return "no start (p marks the player's head cell)";
  if (IsWallCode(doc.EditGrid[doc.startY][doc.startX])) return "the start is inside a wall";
  if (doc.startY + 1 > doc.levelHeight) return "the player's feet, below the start, are outside the level";
  if (IsWallCode(doc.EditGrid[doc.startY + 1][doc.startX]))
    return "the player's feet, below the start, are in a wall (p marks the head cell)";
  return nullptr;
}

// The warnings of a level the game could not be played in, joined.
int CollectWarnings(const EditorDocument &doc, const char *warnings[WARNINGS_MAX]) {
  int count = 0;
  const char *start = StartWarning(doc);
  if (start != nullptr) warnings[count++] = start;
  if (!LevelHasExit(doc)) warnings[count++] = "no exit (tile code 2)";
  return count;
}

// The notice is built piece by piece; what does not fit is left out.
struct NoticeText {
  char *text;
  int length;
  int capacity; // characters it holds, its terminating 0 aside
};

NoticeText StartNotice() {
  EditorState &editor = Editor();
  editor.notice[0] = 0;
  return NoticeText{editor.notice, 0, EDITOR_NOTICE_MAX};
}

void Add(NoticeText &notice, const char *piece) {
  while (*piece != 0 && notice.length < notice.capacity) notice.text[notice.length++] = *piece++;
  notice.text[notice.length] = 0;
}

void AddNumber(NoticeText &notice, int value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  Add(notice, digits);
}

void AddSize(NoticeText &notice, int width, int height) {
  AddNumber(notice, width);
  Add(notice, " x ");
  AddNumber(notice, height);
}

void ShowEditorNotice(NoticePlace place) { ConsoleShowNotice(Editor().notice, place); }

} // namespace

// Items apart by two blanks, as the console flows them into the room.
const char EDITOR_KEY_REMINDER[] =
    "8 4 6 2 move  7/1 brush +/-  5 paint  0 erase  n brush code  "
    "p start (the head)  b button, then 1 switch, other plate  "
    "d door: closed cell, open cell, its button  c dispenser, then its button  "
    "s size  q save  w load  r new level  x quit  "
    "Rows 41-44, top to bottom: brush, next button, next door, placement step  "
    "Tiles: 0 empty, 1 to 5 as below, 6 to 252 free space drawn as a wall";

const char PROMPT_SAVE[] = "Save as: the level's name (LEVELS\\NAME is the game's level NAME), then Enter";
const char PROMPT_LOAD[] = "Load: the level's name (LEVELS\\NAME is the game's level NAME), then Enter";
const char PROMPT_SIZE[] = "Size: width and height (at most 80 and 40), then Enter";
const char PROMPT_BRUSH[] = "Brush: a tile code, 0 to 252, then Enter";

void KeepDocument() {
  EditorState &editor = Editor();
  std::memcpy(&editor.keptDocument, &editor.document, sizeof editor.document);
}

bool DocumentUnsaved() {
  const EditorState &editor = Editor();
  return std::memcmp(&editor.keptDocument, &editor.document, sizeof editor.document) != 0;
}

void NoticeSaved() {
  const char *warnings[WARNINGS_MAX];
  int count = CollectWarnings(Editor().document, warnings);
  NoticeText notice = StartNotice();
  Add(notice, "Saved ");
  Add(notice, Editor().levelName);
  Add(notice, ".");
  for (int i = 0; i < count; ++i) {
    Add(notice, i == 0 ? " Warning: " : " Also ");
    Add(notice, warnings[i]);
    Add(notice, ".");
  }
  ShowEditorNotice(NOTICE_OR_BOTTOM_ROW);
}

void NoticeLoaded() {
  const EditorDocument &doc = Editor().document;
  NoticeText notice = StartNotice();
  Add(notice, "Loaded ");
  Add(notice, Editor().levelName);
  Add(notice, ": ");
  AddSize(notice, doc.levelWidth, doc.levelHeight);
  Add(notice, ".");
  ShowEditorNotice(NOTICE_OR_BOTTOM_ROW);
}

// The bottom row holds the reason cut to the row; outside it stands whole.
void NoticeFailure(const char *what) {
  EditorState &editor = Editor();
  char reason[FILE_NAME_MAX + sizeof editor.status.reason + 8];
  DescribeFailure(editor.status, reason, sizeof reason);
  NoticeText notice = StartNotice();
  Add(notice, what);
  Add(notice, " ");
  Add(notice, editor.levelName);
  Add(notice, " failed: ");
  Add(notice, reason);
  Add(notice, ". A key goes on; nothing is lost.");
  ShowEditorNotice(NOTICE_OUTSIDE_ONLY);
}

// A size typed beyond the grid is said, with the size it became.
void NoticeSize(int typedWidth, int typedHeight) {
  const EditorDocument &doc = Editor().document;
  if (typedWidth >= 1 && typedWidth <= EDIT_COLS && typedHeight >= 1 && typedHeight <= EDIT_ROWS) return;
  NoticeText notice = StartNotice();
  Add(notice, "Size ");
  AddSize(notice, typedWidth, typedHeight);
  Add(notice, " is beyond ");
  AddSize(notice, EDIT_COLS, EDIT_ROWS);
  Add(notice, " (or below 1): the level is ");
  AddSize(notice, doc.levelWidth, doc.levelHeight);
  Add(notice, ".");
  ShowEditorNotice(NOTICE_OR_BOTTOM_ROW);
}

void NoticeBrush(int typedValue) {
  if (typedValue >= 0 && typedValue <= BRUSH_MAX) return;
  NoticeText notice = StartNotice();
  Add(notice, "Brush ");
  AddNumber(notice, typedValue);
  Add(notice, " is beyond 0 to ");
  AddNumber(notice, BRUSH_MAX);
  Add(notice, ": the brush is ");
  AddNumber(notice, Editor().brush);
  Add(notice, ".");
  ShowEditorNotice(NOTICE_OR_BOTTOM_ROW);
}

void NoticeNoNumber(const char *prompt) {
  NoticeText notice = StartNotice();
  Add(notice, prompt);
  Add(notice, " what was typed is no number; nothing changed.");
  ShowEditorNotice(NOTICE_OR_BOTTOM_ROW);
}

// p marks the head: where the feet go is said at once, with what the game
// would make of a start in or above a wall.
void NoticeStart() {
  const EditorDocument &doc = Editor().document;
  const char *warning = StartWarning(doc);
  NoticeText notice = StartNotice();
  Add(notice, "Start: the player's head at column ");
  AddNumber(notice, doc.startX);
  Add(notice, ", row ");
  AddNumber(notice, doc.startY);
  Add(notice, "; the feet go in the cell below.");
  if (warning != nullptr) {
    Add(notice, " Warning: ");
    Add(notice, warning);
    Add(notice, ".");
  }
  ShowEditorNotice(NOTICE_OR_BOTTOM_ROW);
}

namespace {

// The thing of the game a tile code paints; THING_NONE for the others.
ThingKind TileThing(int code) {
  switch (code) {
  case MAP_SOLID: return THING_WALL;
  case MAP_EXIT: return THING_EXIT;
  case MAP_HAZARD: return THING_HAZARD;
  case MAP_GRILLE: return THING_GRILLE;
  case MAP_PORTAL_PROOF: return THING_RED_WALL;
  default: return THING_NONE;
  }
}

// Tiles are named as the keys page names the things they make.
const char *TileName(int code) {
  if (code == MAP_EMPTY) return "empty";
  if (TileThing(code) == THING_NONE) return "free space, drawn as a wall";
  return ThingName(TileThing(code));
}

// How the editor makes each thing of the game; a thing it does not place
// itself is said with what makes it.
struct ThingWay {
  ThingKind kind;
  const char *way;
};
const ThingWay THING_WAYS[] = {
    {THING_YOU, "p marks the head"},
    {THING_WALL, "tile 1"},
    {THING_RED_WALL, "tile 5, drawn as a wall here"},
    {THING_GRILLE, "tile 4, drawn as a wall here"},
    {THING_HAZARD, "tile 3"},
    {THING_EXIT, "tile 2"},
    {THING_PLATE, "b, then any key but 1"},
    {THING_SWITCH, "b, then 1"},
    {THING_DOOR, "d"},
    {THING_DISPENSER, "c"},
    {THING_CUBE, "its dispenser drops it"},
    {THING_CUBE_ON_PLATE, "a cube set on a plate"},
    {THING_PORTALS, "a new level has the gun"},
};

const char *ThingWayOf(ThingKind kind) {
  for (const ThingWay &way : THING_WAYS)
    if (way.kind == kind) return way.way;
  return "not placed here";
}

// Every thing of the table, an item each: its name, how it is made here and
// what it does in the game; a line without a name goes on with its thing.
void AddThings(NoticeText &reminder) {
  Add(reminder, "  The things of a level, as the menu's keys page names them:");
  for (int i = 0; i < THING_COUNT; ++i) {
    const Thing &thing = THINGS[i];
    if (thing.name[0] == 0) {
      Add(reminder, " ");
    } else {
      Add(reminder, "  ");
      Add(reminder, thing.name);
      Add(reminder, " (");
      Add(reminder, ThingWayOf(thing.kind));
      Add(reminder, "): ");
    }
    Add(reminder, thing.what);
  }
}

// One placement step serves doors and dispensers; what the next key does.
const char *StepMeaning(int step) {
  switch (step) {
  case PLACEMENT_NONE: return "nothing under way";
  case PLACEMENT_FIRST_CELL: return "d marks the door's open cell, c on a button links the dispenser";
  default: return "d on a button links the door";
  }
}

} // namespace

void ShowEditorReminder() {
  EditorState &editor = Editor();
  char text[EDITOR_REMINDER_MAX + 1];
  NoticeText reminder{text, 0, EDITOR_REMINDER_MAX};
  text[0] = 0;
  Add(reminder, "Brush ");
  AddNumber(reminder, editor.brush);
  Add(reminder, " (");
  Add(reminder, TileName(editor.brush));
  Add(reminder, ")  Next button ");
  AddNumber(reminder, editor.document.nextButton);
  Add(reminder, "  Next door ");
  AddNumber(reminder, editor.document.nextDoor);
  Add(reminder, "  Step ");
  AddNumber(reminder, editor.placementStep);
  Add(reminder, ": ");
  Add(reminder, StepMeaning(editor.placementStep));
  Add(reminder, "  ");
  Add(reminder, EDITOR_KEY_REMINDER);
  AddThings(reminder);
  if (std::strcmp(text, editor.reminder) == 0) return;
  std::memcpy(editor.reminder, text, sizeof editor.reminder);
  ConsoleSetKeyReminder(editor.reminder);
}
