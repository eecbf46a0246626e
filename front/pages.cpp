// The menu's pages on the 80 x 50 console, drawn whole every time: the
// first page with the items and the nine levels, the keys page, and the
// lists a choice is made from.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "console.h"
#include "front.h"
#include "palette.h"

namespace {

// Rows and columns count from 1, as Centre and the final MoveCursor(1, 1) show. The nine items
// fill rows 7 to 15, the table header stands on 18 with its levels on 19 to 27, and the how-to
// block runs from 31 to 37. A longer block has to leave the next one's start row free, because
// nothing checks for overlap.
constexpr int TITLE_ROW = 2;
constexpr int ITEMS_ROW = 7;
constexpr int TABLE_ROW = 18;
constexpr int HOW_TO_ROW = 31;
constexpr int LIST_ROW = 6;     // first entry of a list page
constexpr int MESSAGE_ROW = 45; // first of the message lines
constexpr int HELP_ROW = 50;
constexpr int LETTER_COLUMN = 4;
constexpr int LABEL_COLUMN = 8;
constexpr int DETAIL_COLUMN = 30;
constexpr int TEXT_MAX = 160;

struct MainItem {
  char letter;
  const char *label;
};
// Entry 0 is a blank filler, so an item's number is its index here and matches the cases in
// MainDetail. MAIN_ITEM_COUNT leaves the filler out; a new item needs the count raised and a case
// of its own.
const MainItem MAIN_ITEMS[] = {{' ', ""},
                               {'c', "Continue"},
                               {'n', "New game"},
                               {'l', "Play a level"},
                               {'w', "Watch a solution"},
                               {'o', "Watch your best run"},
                               {'e', "Editor"},
                               {'s', "Speed"},
                               {'k', "Keys"},
                               {'q', "Quit"}};
constexpr int MAIN_ITEM_COUNT = 9;

// Text is written as it comes, without clipping, so callers with text of unknown length cut it
// first. The cursor and both colours stay as this call left them.
void Put(int column, int row, int fg, int bg, const char *text) {
  MoveCursor(column, row);
  SetTextColor(fg);
  SetBackColor(bg);
  WriteText(text);
}

// The + 1 turns the left margin into a column counted from 1: a 19-character title gives (80 - 19)
// / 2 + 1 = 31. The length is in bytes, so this fits text with one byte per column and no more
// than 80 of them.
void Centre(int row, int fg, const char *text) {
  int length = static_cast<int>(std::strlen(text));
  Put((CONSOLE_COLS - length) / 2 + 1, row, fg, COLOR_BLACK, text);
}

// The highlighted entry stands on a blue bar across the screen.
void Bar(int row, bool highlighted) {
  // Blanks columns 3 to 78 of the row. Any text already there is wiped, so the bar must be drawn
  // before the entry's text, and that text needs the same background colour to blend in.
  MoveCursor(3, row);
  SetBackColor(highlighted ? COLOR_BLUE : COLOR_BLACK);
  for (int column = 3; column <= CONSOLE_COLS - 2; ++column) WriteChar(' ');
}

void Help(const char *text) { Put(2, HELP_ROW, COLOR_DARK_GREY, COLOR_BLACK, text); }

void Heading(const char *title, const char *subtitle) {
  Centre(TITLE_ROW, COLOR_YELLOW, title);
  Centre(TITLE_ROW + 1, COLOR_LIGHT_GREY, subtitle);
}

// Fills `out` with the remark to the right of an item's label, taken from the present state. The
// case numbers are indexes into MAIN_ITEMS, so reordering that table means reordering these; any
// other number gives an empty string.
void MainDetail(const FrontState &state, int item, char *out, int capacity) {
  char speed[48];
  switch (item) {
  case 1:
    // A savedLevel of 0 means that nothing is saved; any other value is the index into LevelNames.
    if (state.savedLevel != 0)
      std::snprintf(out, capacity, "level %s, saved with [ in the game", LevelNames[state.savedLevel]);
    else
      std::snprintf(out, capacity, "nothing saved yet: [ in the game saves");
    break;
  case 2: std::snprintf(out, capacity, "from level 1-1"); break;
  case 3: std::snprintf(out, capacity, "any level reached, or one of your own"); break;
  case 4: std::snprintf(out, capacity, "the game solves a level for you to see"); break;
  case 5:
    if (state.recordingCount > 0)
      std::snprintf(out, capacity, "%d recording%s of your best finished runs", state.recordingCount,
                    state.recordingCount == 1 ? "" : "s");
    else
      std::snprintf(out, capacity, "none yet: finish a level first");
    break;
  case 6: std::snprintf(out, capacity, "make levels: LEVELS\\1-1 there is level 1-1"); break;
  case 7:
    // stepTime has a meaning only while stepKnown is set. With four step times to a frame, 30 ms
    // comes out as "8.3 frames a second", and a step of 0 as "as fast as the machine goes".
    if (state.stepKnown) {
      FormatFramesPerSecond(state.stepTime, speed, sizeof speed);
      std::snprintf(out, capacity, "step time %d ms: %s", state.stepTime, speed);
    } else {
      std::snprintf(out, capacity, "unknown (OPTIONS.DAT cannot be read): choose one");
    }
    break;
  case 8: std::snprintf(out, capacity, "what every key of the game does"); break;
  default: out[0] = 0;
  }
}

// The offsets 8, 19 and 31 are where "Reached", "Best time" and "Tries" begin in the header
// string, and the number formats below have the widths of their headings. Change the header and
// the offsets together.
void DrawLevelTable(const FrontState &state) {
  Put(LETTER_COLUMN, TABLE_ROW, COLOR_LIGHT_CYAN, COLOR_BLACK,
      "Level   Reached    Best time   Tries   Deaths   Finished");
  for (int number = 1; number <= LEVEL_COUNT; ++number) {
    int row = TABLE_ROW + number;
    const LevelRecord &record = state.builtin[number];
    bool reached = LevelReached(state, number);
    Put(LETTER_COLUMN, row, reached ? COLOR_WHITE : COLOR_DARK_GREY, COLOR_BLACK, LevelNames[number]);
    Put(LETTER_COLUMN + 8, row, reached ? COLOR_LIGHT_GREEN : COLOR_DARK_GREY, COLOR_BLACK,
        reached ? "yes" : "not yet");
    char text[TEXT_MAX];
    char seconds[32];
    FormatSeconds(record.bestFrames, seconds, sizeof seconds);
    // Zero frames stands for a level without a finished run. Both branches write nine characters,
    // the width of "Best time", so the dash lines up with the "s" of the times.
    if (record.bestFrames > 0) {
      std::snprintf(text, sizeof text, "%7s s", seconds);
      Put(LETTER_COLUMN + 19, row, COLOR_YELLOW, COLOR_BLACK, text);
    } else {
      Put(LETTER_COLUMN + 19, row, COLOR_DARK_GREY, COLOR_BLACK, "        -");
    }
    // The widths 5, 6 and 8 with three blanks between them repeat the spacing of "Tries", "Deaths"
    // and "Finished".
    std::snprintf(text, sizeof text, "%5d   %6d   %8d", record.tries, record.deaths, record.finishes);
    Put(LETTER_COLUMN + 31, row, record.tries > 0 ? COLOR_LIGHT_GREY : COLOR_DARK_GREY, COLOR_BLACK, text);
  }
}

const char *const HOW_TO_PLAY[] = {
    "Walk (a, d), jump (w) and use switches and cubes (e) to reach each level's",
    "exit; a hazard starts the level again. From 2-1 on the portal gun shoots",
    "portals (8 4 6 2, colour 5). [ saves the level reached, x comes back here.",
};

void DrawHowToPlay(const FrontState &state) {
  Put(LETTER_COLUMN, HOW_TO_ROW, COLOR_LIGHT_CYAN, COLOR_BLACK, "How to play");
  int row = HOW_TO_ROW + 1;
  for (const char *line : HOW_TO_PLAY) Put(LETTER_COLUMN, row++, COLOR_LIGHT_GREY, COLOR_BLACK, line);
  char text[TEXT_MAX];
  // PageEntries counts the fixed rows as well, so FIRST_OWN_ENTRY - 1 is taken off to leave the
  // player's own listed levels. Those the list does not show are then added: 3 listed and 2
  // unlisted print as 5.
  int own = PageEntries(state, PAGE_LEVELS) - (FIRST_OWN_ENTRY - 1) + state.ownUnlisted;
  std::snprintf(text, sizeof text, "Your own levels in LEVELS: %d (l plays them, e makes more).", own);
  Put(LETTER_COLUMN, row + 1, COLOR_DARK_GREY, COLOR_BLACK, text);
  char folder[PATH_MAX_BYTES];
  // getcwd fails when, for example, the path does not fit the buffer; the folder line is then left
  // out and the rest of the page is unaffected.
  if (getcwd(folder, sizeof folder) != nullptr) {
    std::snprintf(text, sizeof text, "Your folder: %s", folder);
    // Cuts the line to 76 characters, columns 4 to 79, so that a long path cannot wrap onto the
    // next row. For a shorter line the zero lands behind the terminator and changes nothing.
    text[CONSOLE_COLS - LETTER_COLUMN] = 0;
    Put(LETTER_COLUMN, row + 2, COLOR_DARK_GREY, COLOR_BLACK, text);
  }
}

void DrawMessage(const FrontState &state) {
  for (int i = 1; i <= MESSAGE_LINES; ++i)
    Put(2, MESSAGE_ROW + i - 1, state.messageColor, COLOR_BLACK, state.message[i]);
}

void DrawMain(const FrontState &state) {
  Heading("C E L L   Q U E S T",
          "a puzzle platformer: walk, jump, carry cubes and shoot portals to the exit");
  Put(LETTER_COLUMN, ITEMS_ROW - 2, COLOR_LIGHT_GREY, COLOR_BLACK,
      "Press an item's letter, or move with the arrow keys and press Enter:");
  for (int item = 1; item <= MAIN_ITEM_COUNT; ++item) {
    int row = ITEMS_ROW + item - 1;
    bool highlighted = state.selected[PAGE_MAIN] == item;
    int bg = highlighted ? COLOR_BLUE : COLOR_BLACK;
    // The bar goes first because it blanks the row; the three texts after it use the matching
    // `bg`.
    Bar(row, highlighted);
    // Put takes a terminated string, so the single letter gets a zero behind it.
    char letter[2] = {MAIN_ITEMS[item].letter, 0};
    Put(LETTER_COLUMN, row, COLOR_YELLOW, bg, letter);
    Put(LABEL_COLUMN, row, COLOR_WHITE, bg, MAIN_ITEMS[item].label);
    char detail[TEXT_MAX];
    MainDetail(state, item, detail, sizeof detail);
    Put(DETAIL_COLUMN, row, item == 1 && state.savedLevel == 0 ? COLOR_DARK_GREY : COLOR_LIGHT_GREY, bg,
        detail);
  }
  DrawLevelTable(state);
  DrawHowToPlay(state);
  DrawMessage(state);
  Help("Enter chooses   up/down move   a letter chooses its item   q or Escape quits");
}

void DrawKeys(const FrontState &state) {
  Heading("The keys of the game and the things in a level",
          "one key a command; the game takes one key each frame");
  int row = 7;
  for (int i = 0; i < KEY_LINE_COUNT; ++i) {
    Put(6, row, COLOR_YELLOW, COLOR_BLACK, KEY_LINES[i].keys);
    Put(16, row, COLOR_LIGHT_GREY, COLOR_BLACK, KEY_LINES[i].what);
    ++row;
  }
  // DrawThings starts one row below the key lines, and the row it returns places the start prompt,
  // so that prompt moves with the length of both lists.
  row = DrawThings(row + 1);
  char text[TEXT_MAX];
  // The page serves two purposes: with a built-in level number or a level name waiting, it comes
  // before a game; with neither, it is plain help and returns to the menu.
  bool starts = state.gameLevel != 0 || state.gameName[0] != 0;
  if (starts) {
    // A built-in level number wins over a name. Level 1 reads "start level 1-1", while a name such
    // as CAVE reads "start level LEVELS\CAVE".
    std::snprintf(text, sizeof text, "Press any key to start level %s%s (Escape: back to the menu)",
                  state.gameLevel != 0 ? "" : "LEVELS\\",
                  state.gameLevel != 0 ? LevelNames[state.gameLevel] : state.gameName);
    Put(6, row + 2, COLOR_WHITE, COLOR_BLACK, text);
  }
  Help(starts ? "any key starts the game   Escape goes back" : "any key goes back to the menu");
}

// "   proof 22.1 s" after a level the solver has found a way through.
void AppendProof(const FrontState &state, const char *level, char *out, int capacity) {
  // Adds to what `out` already holds, so the entry's own text must be written and terminated
  // before this call. Without a proof the text stays as it was.
  const Recording *proof = ProofOf(state, level);
  if (proof == nullptr) return;
  char seconds[32];
  FormatSeconds(proof->frames, seconds, sizeof seconds);
  size_t length = std::strlen(out);
  // Writes over the old terminator and gives snprintf just the space that remains, so a long entry
  // loses the end of its proof rather than overrunning the buffer.
  std::snprintf(out + length, static_cast<size_t>(capacity) - length, "   proof %s s%s", seconds,
                proof->slack == 0 ? " frame-exact" : "");
}

const char *TriesWord(int tries) { return tries == 1 ? "try" : "tries"; }

// A level played by name: why it does not load, else its best time and
// tries, else `fresh`; and its proof.
void NamedEntry(const FrontState &state, const OwnLevel &own, const char *typed, const char *fresh, char *out,
                int capacity, int &color) {
  char seconds[32];
  // The record and the proof are both looked up by `typed`, the same name that is shown. A null
  // record means no line about past runs, and a record without a finished run also falls through
  // to `fresh`, even if it counts tries.
  const LevelRecord *record = NamedRecordOf(state, typed);
  color = COLOR_WHITE;
  // A level that fails to load is reported ahead of any best time, since the reason matters more
  // than past runs.
  if (!own.loads) {
    color = COLOR_LIGHT_RED;
    std::snprintf(out, capacity, "%-18s does not load: %s", typed, own.reason);
  } else if (record != nullptr && record->bestFrames > 0) {
    FormatSeconds(record->bestFrames, seconds, sizeof seconds);
    std::snprintf(out, capacity, "%-18s best %s s, %d %s", typed, seconds, record->tries,
                  TriesWord(record->tries));
  } else {
    std::snprintf(out, capacity, "%-18s %s", typed, fresh);
  }
  AppendProof(state, typed, out, capacity);
}

void BonusEntry(const FrontState &state, int number, char *out, int capacity, int &color) {
  char typed[LEVEL_NAME_MAX + 8];
  BonusTypedName(number, typed, sizeof typed);
  const OwnLevel *pair = BonusPairOf(state, number);
  // A bonus level keeps its row even when its pair is absent from LEVELS; it is shown grey
  // instead. The entry numbers of the player's own levels therefore start at FIRST_OWN_ENTRY
  // either way.
  if (pair != nullptr) {
    NamedEntry(state, *pair, typed, "bonus level", out, capacity, color);
    return;
  }
  color = COLOR_DARK_GREY;
  std::snprintf(out, capacity, "%-18s not in LEVELS (cellquest --reset-levels puts it back)", typed);
}

// Entry numbers fall into three ranges: 1 to LEVEL_COUNT are the built-in levels, those up to
// FIRST_OWN_ENTRY - 1 the bonus levels, and the rest the player's own. PageEntries counts by the
// same scheme, so the two must change together.
void LevelEntry(const FrontState &state, int entry, char *out, int capacity, int &color) {
  char seconds[32];
  if (entry <= LEVEL_COUNT) {
    const LevelRecord &record = state.builtin[entry];
    bool reached = LevelReached(state, entry);
    color = reached ? COLOR_WHITE : COLOR_DARK_GREY;
    FormatSeconds(record.bestFrames, seconds, sizeof seconds);
    if (!reached)
      std::snprintf(out, capacity, "%-6s not reached yet", LevelNames[entry]);
    else if (record.bestFrames > 0)
      std::snprintf(out, capacity, "%-6s best %s s, %d %s", LevelNames[entry], seconds, record.tries,
                    TriesWord(record.tries));
    else
      std::snprintf(out, capacity, "%-6s reached", LevelNames[entry]);
    // A pair in LEVELS can stand for a built-in level, marked by its `builtin` number. If it does
    // not load, the reason replaces the whole text, even "not reached yet". This has to happen
    // before AppendProof, or the proof would be overwritten.
    for (int i = 1; i <= state.ownCount; ++i)
      if (state.own[i].builtin == entry && !state.own[i].loads) {
        color = COLOR_LIGHT_RED;
        std::snprintf(out, capacity, "%-6s does not load: %s", LevelNames[entry], state.own[i].reason);
      }
    AppendProof(state, LevelNames[entry], out, capacity);
    return;
  }
  if (entry < FIRST_OWN_ENTRY) {
    // Turns the list entry into a bonus number counted from 1: with nine levels, entry 10 is bonus
    // 1.
    BonusEntry(state, entry - LEVEL_COUNT, out, capacity, color);
    return;
  }
  const OwnLevel *own = OwnLevelOfEntry(state, entry);
  if (own == nullptr) return;
  char typed[LEVEL_NAME_MAX + 8];
  std::snprintf(typed, sizeof typed, "LEVELS\\%s", own->name);
  NamedEntry(state, *own, typed, "your level", out, capacity, color);
}

// The built-in levels come first, then the single entry for all of them, then the bonus levels.
// The entry right after ALL_SOLUTIONS_ENTRY takes BONUS_NAMES[1], so that table is read from index
// 1.
void SolutionEntry(int entry, char *out, int capacity) {
  if (entry <= LEVEL_COUNT)
    std::snprintf(out, capacity, "%s", LevelNames[entry]);
  else if (entry == ALL_SOLUTIONS_ENTRY)
    std::snprintf(out, capacity, "all nine levels, one after the other");
  else
    std::snprintf(out, capacity, "%-10s a bonus level", BONUS_NAMES[entry - ALL_SOLUTIONS_ENTRY]);
}

void RecordingEntry(const FrontState &state, int entry, char *out, int capacity) {
  const Recording &recording = state.recordings[entry];
  char seconds[32];
  FormatSeconds(recording.frames, seconds, sizeof seconds);
  std::snprintf(out, capacity, "%-20s %7s s", recording.level, seconds);
}

void SpeedEntry(const FrontState &state, int entry, char *out, int capacity) {
  // Entry 1 is the lowest step time and each further entry adds 1 ms. The entry after the highest
  // step is no speed but the offer to measure, which is why PageEntries counts one more than there
  // are steps.
  int step = STEP_TIME_LOWEST + entry - 1;
  if (step > STEP_TIME_HIGHEST) {
    std::snprintf(out, capacity, "measure this machine (setup writes the calibrated step time)");
    return;
  }
  char speed[48];
  FormatFramesPerSecond(step, speed, sizeof speed);
  // "<- now" needs stepKnown as well as an equal time, so an unreadable setting marks no entry as
  // the current one.
  std::snprintf(out, capacity, "%d ms  %-22s%s%s", step, speed,
                step == CALIBRATED_STEP_TIME ? "as calibrated" : "",
                state.stepKnown && state.stepTime == step ? "   <- now" : "");
}

// Draws the part of a list around the selection, at most LIST_ROWS entries from FirstShown on. The
// entry functions only fill in text; the bar, the clipping and the position are settled here for
// every list.
void DrawList(const FrontState &state, Page page) {
  int count = PageEntries(state, page);
  int selected = state.selected[page];
  int first = FirstShown(selected);
  for (int entry = first; entry <= count && entry < first + LIST_ROWS; ++entry) {
    int row = LIST_ROW + entry - first;
    bool highlighted = entry == selected;
    Bar(row, highlighted);
    char text[TEXT_MAX];
    // Stays white unless LevelEntry changes it; the other three lists have no coloured entries.
    int color = COLOR_WHITE;
    switch (page) {
    case PAGE_LEVELS: LevelEntry(state, entry, text, sizeof text, color); break;
    case PAGE_SOLUTIONS: SolutionEntry(entry, text, sizeof text); break;
    case PAGE_RECORDINGS: RecordingEntry(state, entry, text, sizeof text); break;
    default: SpeedEntry(state, entry, text, sizeof text); break;
    }
    // Cuts the entry to 74 characters, which from column 5 ends at column 78, the last column of
    // the bar.
    text[CONSOLE_COLS - 6] = 0;
    Put(5, row, color, highlighted ? COLOR_BLUE : COLOR_BLACK, text);
  }
  // Of the four lists, only the recordings can be empty, as the others hold fixed entries; the
  // wording is meant for that page.
  if (count == 0)
    Put(5, LIST_ROW, COLOR_DARK_GREY, COLOR_BLACK, "Nothing here yet: finish a level to have one.");
  DrawMessage(state);
  Help(page == PAGE_LEVELS ? "Enter plays   c checks it can be finished   v watches that proof   q back"
                           : "Enter chooses   up/down move   q or Escape goes back");
}

} // namespace

// The window follows from the selection alone, with no scroll position stored. Up to LIST_ROWS the
// list starts at entry 1; beyond that the selected entry sits on the bottom row, so selecting
// LIST_ROWS + 1 makes entry 2 the first.
int FirstShown(int selected) { return selected > LIST_ROWS ? selected - LIST_ROWS + 1 : 1; }

// The number of selectable entries on a page, which is also its highest entry number since they
// count from 1. The keys page has nothing to select and gets 0 from the default.
int PageEntries(const FrontState &state, Page page) {
  switch (page) {
  case PAGE_MAIN: return MAIN_ITEM_COUNT;
  case PAGE_LEVELS: {
    int count = FIRST_OWN_ENTRY - 1;
    // Pairs that stand for a built-in or bonus level are skipped because the fixed rows already
    // cover them; counting them would add entries with no level behind them.
    for (int i = 1; i <= state.ownCount; ++i)
      if (state.own[i].builtin == 0 && state.own[i].bonus == 0) ++count;
    return count;
  }
  case PAGE_SOLUTIONS: return ALL_SOLUTIONS_ENTRY + BONUS_LEVELS;
  case PAGE_RECORDINGS: return state.recordingCount;
  // The steps from lowest to highest, both included, are the difference plus 1; the other 1 is the
  // measuring entry at the end.
  case PAGE_SPEED: return STEP_TIME_HIGHEST - STEP_TIME_LOWEST + 2;
  default: return 0;
  }
}

// Colours are reset before clearing because the previous drawing may have left its own set, and
// again at the end so that later output does not inherit those of the help line.
void DrawPage(const FrontState &state) {
  ResetColors();
  ClearScreen();
  switch (state.page) {
  case PAGE_MAIN: DrawMain(state); break;
  case PAGE_KEYS: DrawKeys(state); break;
  case PAGE_LEVELS: {
    char line[TEXT_MAX];
    int own = PageEntries(state, PAGE_LEVELS) - (FIRST_OWN_ENTRY - 1);
    // With 40 pairs listed and 3 left out, the subtitle says "40 of the 43 level pairs", so the
    // player can tell that the list is incomplete.
    if (state.ownUnlisted > 0)
      std::snprintf(line, sizeof line,
                    "the built-in and bonus levels, and %d of the %d level pairs in LEVELS", own,
                    own + state.ownUnlisted);
    else
      std::snprintf(line, sizeof line,
                    "the levels reached, the bonus levels, and the %d level pair%s in LEVELS", own,
                    own == 1 ? "" : "s");
    Heading("Play a level", line);
    DrawList(state, PAGE_LEVELS);
    break;
  }
  case PAGE_SOLUTIONS:
    Heading("Watch a solution", "the game plays the level by itself: space pauses, + and - change the speed");
    DrawList(state, PAGE_SOLUTIONS);
    break;
  case PAGE_RECORDINGS:
    Heading("Watch your best run", "the recording of your best finished run of each level, and its time");
    DrawList(state, PAGE_RECORDINGS);
    break;
  case PAGE_SPEED:
    Heading("Speed", "the step time in OPTIONS.DAT: a frame lasts four step times");
    DrawList(state, PAGE_SPEED);
    break;
  }
  ResetColors();
  // Every Put moves the cursor, so it is parked in the corner once all drawing is done.
  MoveCursor(1, 1);
}

// The selectable rows of the first page are its items in this order.
char MainItemLetter(int item) { return item >= 1 && item <= MAIN_ITEM_COUNT ? MAIN_ITEMS[item].letter : 0; }
