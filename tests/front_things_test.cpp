// The keys page draws each thing of a level as the game draws it: every look
// the page shows for the things the last built-in level holds at its start is
// found on the game's own picture of that level.
#include <cstring>
#include <string>

#include "game_session.h"
#include "things.h"

namespace {

bool PictureHolds(const Game &game, const ThingCell &cell) {
  const FrameBuffer &frame = game.picture.currentFrame;
  for (int row = 1; row < STATUS_ROW; ++row)
    for (int column = 1; column <= SCREEN_COLS; ++column)
      if (frame.cells[LAYER_CHAR][row][column] == cell.glyph &&
          frame.cells[LAYER_TEXT][row][column] == cell.fg && frame.cells[LAYER_BACK][row][column] == cell.bg)
        return true;
  return false;
}

using FrontThings = GameFolderTest;

TEST_F(FrontThings, TheKeysPageDrawsEachThingAsTheGameDoes) {
  // 2-4 shows at its start every thing but the portals, a switch turned on
  // and a cube on a plate.
  WriteTextFile("LEVELS/2-4.MAP", ReadTextFile(std::string(LEVELS_DIR) + "/2-4.map"));
  WriteTextFile("LEVELS/2-4.MST", ReadTextFile(std::string(LEVELS_DIR) + "/2-4.mst"));
  auto game = NewGame();
  game->world.levelNumber = 9;
  ASSERT_TRUE(LoadLevel(game->world));
  ASSERT_FALSE(RunFrames(*game, 2).ended);
  const char *unseen[] = {"portals", "", "cube on plate"};
  int checked = 0;
  for (int i = 0; i < THING_COUNT; ++i) {
    const Thing &thing = THINGS[i];
    bool shownLater = false;
    for (const char *name : unseen) shownLater |= std::strcmp(thing.name, name) == 0;
    if (shownLater) continue;
    // A switch's second cell is the switch turned on.
    int cells = std::strcmp(thing.name, "switch") == 0 ? 1 : thing.cellCount;
    for (int c = 0; c < cells; ++c) {
      // The exit's look is the green cell under it, an empty cell.
      ThingCell cell = thing.cells[c];
      if (std::strcmp(thing.name, "exit") == 0) cell.glyph = 0;
      EXPECT_TRUE(PictureHolds(*game, cell))
          << thing.name << " cell " << c + 1 << " is not drawn so by the game";
      ++checked;
    }
  }
  EXPECT_GE(checked, 11);
}

// The page's legend is written from the same tables: every key line and
// thing, each glyph as the terminal shows it, the text a JSON one.
TEST(FrontLegend, ThePagesLegendHoldsTheSameTables) {
  static char legend[LEGEND_TEXT_MAX];
  ASSERT_TRUE(WriteLegend(legend, sizeof legend));
  std::string text = legend;
  for (const char *part : {"{\"keys\":[[\"a / d\",\"walk left / walk right (you keep walking)\"]",
                           "[\"\",\"put the carried cube down: then a or d says on which side\"]",
                           "\"things\":[{\"cells\":[[\"\u263a\",7,0],[\"\u256b\",7,0]],\"name\":\"you\"",
                           "[[\"/\",14,0],[\"\u2591\",14,0],[\"\\\\\",14,0]],\"name\":\"portals\"",
                           "\"status\":[{\"cells\":[[\"\u2588\",15,0]],\"name\":\"left part\"",
                           "\"jump\":[\"A jump lifts you two rows"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  // Each text as far as its first character that JSON escapes.
  auto plain = [](const char *what) { return std::string(what).substr(0, std::strcspn(what, "\\\"")); };
  for (int i = 0; i < KEY_LINE_COUNT; ++i) EXPECT_NE(text.find(plain(KEY_LINES[i].what)), std::string::npos);
  for (int i = 0; i < THING_COUNT; ++i) EXPECT_NE(text.find(plain(THINGS[i].what)), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "]}");
  // Too little room is said, and nothing is written beyond it.
  char small[40];
  std::memset(small, 'x', sizeof small);
  EXPECT_FALSE(WriteLegend(small, 32));
  EXPECT_EQ(std::strlen(small), 31u);
  EXPECT_EQ(small[32], 'x');
}

} // namespace
