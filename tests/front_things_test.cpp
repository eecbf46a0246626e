// The keys page draws each thing of a level as the game draws it: every look
// the page shows for the things the last built-in level holds at its start is
// found on the game's own picture of that level.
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

} // namespace
