// What the editor tells the author outside its picture, and the two keys
// that would lose unsaved work asking first.
#include <filesystem>

#include "editor_session.h"
#include "thing_table.h"

namespace {

using EditorNotices = EditorSession;

struct NoticeCase {
  const char *keys;
  const char *notice; // what stands outside the picture once the keys are used
};

TEST_F(EditorNotices, PromptsAreNamedAndTheirOutcomeSaid) {
  const NoticeCase cases[] = {
      // While a line is typed the prompt's name stands outside the picture.
      {"q", PROMPT_SAVE},
      {"w", PROMPT_LOAD},
      {"s", PROMPT_SIZE},
      {"n", PROMPT_BRUSH},
      // A value beyond the limits is made to fit and said, never silently.
      {"s100 60\r", "Size 100 x 60 is beyond 80 x 40 (or below 1): the level is 80 x 40."},
      {"s0 5\r", "Size 0 x 5 is beyond 80 x 40 (or below 1): the level is 1 x 5."},
      {"s20 12\r", ""},
      {"n253\r", "Brush 253 is beyond 0 to 252: the brush is 252."},
      {"sab\r", "Size: what was typed is no number; nothing changed."},
      // A save says so, with a warning for a level the game cannot be played in.
      {"qmine\r",
       "Saved mine. Warning: no start (p marks the player's head cell). Also no exit (tile code 2)."},
      {"p275675qa\r",
       "Saved a. Warning: the player's feet, below the start, are in a wall (p marks the head cell)."},
      {"p75qa\r", "Saved a. Warning: the start is inside a wall. Also no exit (tile code 2)."},
      {"222222222pqa\r",
       "Saved a. Warning: the player's feet, below the start, are outside the level. Also no "
       "exit (tile code 2)."},
      {"p2275675qa\r", "Saved a."},
      // A load says what came in, and a failed one why, whole.
      {"p2275675qa\rwa\r", "Loaded a: 10 x 10."},
      {"wnone\r ",
       "Loading none failed: none.map: No such file or directory. A key goes on; nothing is lost."},
      // p says where the head and the feet go, and warns of a wall there.
      {"6p", "Start: the player's head at column 2, row 1; the feet go in the cell below."},
      {"2758p",
       "Start: the player's head at column 1, row 1; the feet go in the cell below. Warning: the player's "
       "feet, below the start, are in a wall (p marks the head cell)."},
      // Any key after a notice takes it away.
      {"qa\r6", ""},
  };
  for (const NoticeCase &c : cases) {
    RunEditor(c.keys);
    EXPECT_STREQ(ConsoleNotice(), c.notice) << c.keys;
  }
}

TEST_F(EditorNotices, TheCountersAreNamedWithWhatTheyHold) {
  const NoticeCase cases[] = {
      {"", "Brush 0 (empty)  Next button 1  Next door 1  Step 0: nothing under way  "},
      {"777", "Brush 3 (hazard)  Next button 1  Next door 1  Step 0: nothing under way  "},
      {"n9\r",
       "Brush 9 (free space, drawn as a wall)  Next button 1  Next door 1  Step 0: nothing under way  "},
      {"b9d",
       "Brush 0 (empty)  Next button 2  Next door 1  Step 1: d marks the door's open cell, c on a button "
       "links the dispenser  "},
      {"b9dd", "Brush 0 (empty)  Next button 2  Next door 1  Step 2: d on a button links the door  "},
      {"b9ddd", "Brush 0 (empty)  Next button 2  Next door 2  Step 0: nothing under way  "},
  };
  for (const NoticeCase &c : cases) {
    RunEditor(c.keys);
    const std::string counters = c.notice + std::string(EDITOR_KEY_REMINDER);
    EXPECT_EQ(std::string(ConsoleKeyReminder()).substr(0, counters.size()), counters) << c.keys;
  }
}

// The reminder names the things of a level as the keys page does, from its
// table: every name with what the thing does, and each line that goes on
// with its thing right after it; the tiles the brush names are those things.
TEST_F(EditorNotices, TheThingsAreNamedAsTheKeysPageNamesThem) {
  RunEditor("");
  const std::string reminder = ConsoleKeyReminder();
  for (int i = 0; i < THING_COUNT; ++i) {
    const Thing &thing = THINGS[i];
    const std::string item = thing.name[0] != 0 ? std::string("  ") + thing.name + " ("
                                                : std::string(THINGS[i - 1].what) + " " + thing.what;
    const size_t at = reminder.find(item);
    ASSERT_NE(at, std::string::npos) << item;
    const std::string what = thing.name[0] != 0 ? std::string("): ") + thing.what : item;
    EXPECT_NE(reminder.find(what, at), std::string::npos) << item;
  }
  EXPECT_EQ(reminder.find("not placed here"), std::string::npos); // every thing says how it is made
  const std::pair<const char *, const char *> brushes[] = {
      {"n1\r", "wall"}, {"n2\r", "exit"}, {"n3\r", "hazard"}, {"n4\r", "grille"}, {"n5\r", "red wall"}};
  for (const auto &[keys, name] : brushes) {
    RunEditor(keys);
    EXPECT_EQ(std::string(ConsoleKeyReminder()).find(std::string(" (") + name + ")  Next"), 7u) << keys;
  }
}

struct ConfirmCase {
  const char *keys;
  bool ended;         // the program ended
  const char *notice; // outside the picture afterwards
};

TEST_F(EditorNotices, QuitAndResetAskOnlyWhenWorkIsUnsaved) {
  const ConfirmCase cases[] = {
      {"x", true, ""},    // nothing done: x leaves at once
      {"750x", true, ""}, // painted and erased again: nothing to lose
      {"75x", false, "Not saved: x again leaves"},
      {"75xx", true, ""},
      {"75qa\rx", true, ""},                       // saved: x leaves at once
      {"qa\r5x", true, ""},                        // the brush paints 0 on an empty cell: no change
      {"6bx", false, "Not saved: x again leaves"}, // the kind key x after a new plate asks too
      {"6bxx", true, ""},
      {"75r", false, "Not saved: r again clears"},
      {"75x6", false, ""}, // another key cancels, and is a command
      {"75rx", false, "Not saved: x again leaves"},
  };
  for (const ConfirmCase &c : cases) {
    EditorRun run = RunEditor(c.keys);
    EXPECT_EQ(run.ended, c.ended) << c.keys;
    EXPECT_STREQ(ConsoleNotice(), c.notice) << c.keys;
  }
  RunEditor("75x6");
  EXPECT_EQ(Editor().cursorX, 2); // the 6 moved the cursor
  EXPECT_EQ(Editor().document.EditGrid[1][1], 1);
  RunEditor("75r6");
  EXPECT_EQ(Editor().document.EditGrid[1][1], 1); // r asked, 6 cancelled
  RunEditor("75rr");
  EXPECT_EQ(Editor().document.EditGrid[1][1], 0); // r again cleared
  EXPECT_EQ(Editor().brush, 1);
  EditorRun afterReset = RunEditor("75rrx");
  EXPECT_TRUE(afterReset.ended); // an empty level has nothing to lose
}

} // namespace
