// Screen composition (the look of everything, the paint order, the status
// row) and the changed-cell output.
#include <random>

#include "game_session.h"

namespace {

// The values of one screen cell, in the order the expected tables spell them: background, text
// colour, character.
struct Look {
  uint8_t back;
  uint8_t text;
  uint8_t ch;
};

// Takes column before row, while the frame is indexed layer, row, column; swapping them would
// compile and read another cell.
Look LookAt(const Game &game, int column, int row) {
  const FrameBuffer &frame = game.picture.currentFrame;
  return Look{frame.cells[LAYER_BACK][row][column], frame.cells[LAYER_TEXT][row][column],
              frame.cells[LAYER_CHAR][row][column]};
}

// Checks the parts separately, so a failure names the part that differs, and goes on after a
// mismatch.
void ExpectLook(const Game &game, int column, int row, Look expected, const char *what) {
  Look look = LookAt(game, column, row);
  EXPECT_EQ(look.back, expected.back) << what << ": background";
  EXPECT_EQ(look.text, expected.text) << what << ": text colour";
  EXPECT_EQ(look.ch, expected.ch) << what << ": character";
}

// A 5 x 5 empty level, the player parked off the level's cells.
std::unique_ptr<Game> EmptyLevel() {
  auto game = NewGame();
  World &world = game->world;
  UseLevel(world, LevelFromRows({".....", ".....", ".....", ".....", "....."}));
  // (70, 40) is on the screen but outside the 5 x 5 level, so neither head nor body covers a
  // tested cell. The cell is set directly because loading a level does not set it.
  world.entities[PLAYER].cellX = 70;
  world.entities[PLAYER].cellY = 40;
  return game;
}

TEST(GameScreen, EveryTileAndObjectHasItsLook) {
  struct Case {
    const char *what;
    uint8_t tile;
    int16_t id;
    uint8_t buttonKind;
    uint8_t buttonState;
    int tick;
    Look look;
  };
  // Tile and object decide the look together: a portal mouth is a full block (219) on a solid tile
  // and a shaded one (176) on an open portal tile. Portal ids plus 1 are the blue variants, while
  // a weighted plate adds its button number to its base. On an empty tile, id 1 means button 1,
  // whose kind and state choose the look. A tile code without a look of its own, such as 7, gives
  // an all-zero cell.
  const Case cases[] = {
      {"wall", TILE_SOLID, OBJ_NONE, 0, 0, 0, {0, 15, 219}},
      {"door leaf", TILE_SOLID, OBJ_DOOR, 0, 0, 0, {0, 11, 219}},
      {"cube", TILE_SOLID, OBJ_CUBE, 0, 0, 0, {7, 4, 3}},
      {"plate with a cube", TILE_SOLID, OBJ_WEIGHTED_PLATE_BASE + 1, 1, 0, 0, {7, 2, 3}},
      {"grille", TILE_SOLID, OBJ_GRILLE, 0, 0, 0, {0, 15, 206}},
      {"portal-proof wall", TILE_SOLID, OBJ_PORTAL_PROOF, 0, 0, 0, {0, 4, 219}},
      {"lone yellow mouth", TILE_SOLID, OBJ_PORTAL_MOUTH, 0, 0, 0, {0, 14, 219}},
      {"open blue mouth", TILE_PORTAL, OBJ_PORTAL_MOUTH + 1, 0, 0, 0, {0, 1, 176}},
      {"hazard", TILE_HAZARD, OBJ_NONE, 0, 0, 0, {6, 4, 176}},
      {"switch off", TILE_EMPTY, 1, BUTTON_KIND_SWITCH, 0, 0, {0, 4, 42}},
      {"switch on", TILE_EMPTY, 1, BUTTON_KIND_SWITCH, 1, 0, {0, 2, 42}},
      {"floor plate", TILE_EMPTY, 1, BUTTON_KIND_PLATE, 1, 0, {0, 7, 220}},
      {"button of another kind", TILE_EMPTY, 1, 9, 0, 0, {0, 7, 220}},
      {"dispenser", TILE_EMPTY, OBJ_DISPENSER, 0, 0, 0, {0, 7, 15}},
      {"yellow rim A", TILE_EMPTY, OBJ_PORTAL_RIM_A, 0, 0, 0, {0, 14, 47}},
      {"blue rim B", TILE_EMPTY, OBJ_PORTAL_RIM_B + 1, 0, 0, 0, {0, 1, 92}},
      {"yellow glow, even tick", TILE_EMPTY, OBJ_PORTAL_GLOW, 0, 0, 6, {0, 14, 176}},
      {"blue glow, odd tick", TILE_EMPTY, OBJ_PORTAL_GLOW + 1, 0, 0, 7, {0, 1, 177}},
      {"code 7", 7, OBJ_NONE, 0, 0, 0, {0, 0, 0}},
      {"empty", TILE_EMPTY, OBJ_NONE, 0, 0, 0, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    // A new game for each case keeps cells composed for the previous one out of the result.
    auto game = EmptyLevel();
    World *world = &game->world;
    SetTile(*world, 3, 3, c.tile);
    SetObject(*world, 3, 3, c.id);
    world->buttons[1].kind = c.buttonKind;
    world->buttons[1].state = c.buttonState;
    // The glow depends only on whether the tick is even: 6 gives character 176, 7 gives 177.
    world->tick = c.tick;
    ComposeFrame(game->picture, *world);
    ExpectLook(*game, 3, 3, c.look, c.what);
  }
}

TEST(GameScreen, PlayerExitAndHazardFollowThePaintOrder) {
  auto game = EmptyLevel();
  World *world = &game->world;
  Entity &player = world->entities[PLAYER];
  player.cellX = 2;
  player.cellY = 2;
  // An exit colours the background of the cell below it, not its own: the exit at (2, 2) makes (2,
  // 3) green (2), which is where the body is drawn.
  SetTile(*world, 2, 2, TILE_EXIT); // the head on the exit: the body stands on green
  SetTile(*world, 4, 1, TILE_EXIT);
  // The exit at (4, 1) would turn this cell green; the hazard's background 6 has to win.
  SetTile(*world, 4, 2, TILE_HAZARD); // painted after the exit's mark
  SetTile(*world, 5, 4, TILE_PORTAL);
  SetObject(*world, 5, 4, OBJ_PORTAL_MOUTH);
  ComposeFrame(game->picture, *world);
  ExpectLook(*game, 2, 2, {0, 7, 1}, "head");
  ExpectLook(*game, 2, 3, {2, 7, 215}, "body on the exit's mark");
  ExpectLook(*game, 4, 2, {6, 4, 176}, "hazard below an exit");

  // In an open portal mouth the player is painted over by the mouth.
  player.cellX = 5;
  // Only the head's cell holds the mouth, so the body one row down is still drawn.
  player.cellY = 4;
  ComposeFrame(game->picture, *world);
  ExpectLook(*game, 5, 4, {0, 14, 176}, "player in a portal mouth");
  ExpectLook(*game, 5, 5, {0, 7, 215}, "body below it");
}

TEST(GameScreen, StatusRowShowsWalkingAndTheHand) {
  struct Case {
    uint8_t hand;
    bool walkLeft;
    bool walkRight;
    uint8_t leftColor, handColor, rightColor;
  };
  // The colours stand for columns 1..24, 25..55 and 56..80. The outer parts turn white (15) while
  // walking to that side and are black otherwise; the middle part shows what the hand holds.
  const Case cases[] = {{HAND_EMPTY, false, false, 0, 10, 0},
                        {HAND_CUBE, true, false, 15, 15, 0},
                        {HAND_GUN_YELLOW, false, true, 0, 14, 15},
                        {HAND_GUN_BLUE, false, false, 0, 1, 0}};
  for (const Case &c : cases) {
    auto game = EmptyLevel();
    World *world = &game->world;
    world->hand = c.hand;
    world->walkLeft = c.walkLeft;
    world->walkRight = c.walkRight;
    // A level reaching row 50 keeps its backgrounds there.
    world->levelWidth = 40;
    world->levelHeight = 50;
    // The hazard lies on the status row itself: the row overwrites its text colour and character
    // but leaves its background 6.
    SetTile(*world, 30, 50, TILE_HAZARD);
    ComposeFrame(game->picture, *world);
    for (int column = 1; column <= 80; ++column) {
      uint8_t expected = column <= 24 ? c.leftColor : column <= 55 ? c.handColor : c.rightColor;
      EXPECT_EQ(LookAt(*game, column, 50).text, expected) << "hand " << int(c.hand) << " column " << column;
      EXPECT_EQ(LookAt(*game, column, 50).ch, 219);
    }
    EXPECT_EQ(LookAt(*game, 30, 50).back, 6);
  }
}

TEST(GameScreen, PaintsOutsideTheFrameAreDropped) {
  auto game = NewGame();
  World *world = &game->world;
  LevelData level{};
  level.levelWidth = 80;
  level.levelHeight = 50;
  level.tiles[50][5] = TILE_EXIT; // would mark row 51
  UseLevel(*world, level);
  // The body is drawn one row below the head, so (80, 50) and (40, 50) put it on row 51. (81, 10)
  // is past the right edge, (0, 0) falls in the unused row and column 0, and (255, 255) is the
  // largest cell a uint8_t can hold.
  const int players[][2] = {{80, 50}, {81, 10}, {0, 0}, {255, 255}, {40, 50}};
  for (const auto &cell : players) {
    world->entities[PLAYER].cellX = static_cast<uint8_t>(cell[0]);
    world->entities[PLAYER].cellY = static_cast<uint8_t>(cell[1]);
    // Composing must not touch the previous frame; zeroing it first lets the comparison below
    // catch a stray write.
    std::memset(&game->picture.previousFrame, 0, sizeof(FrameBuffer));
    ComposeFrame(game->picture, *world);
    const FrameBuffer &frame = game->picture.currentFrame;
    for (int layer = 0; layer <= 3; ++layer)
      for (int row = 0; row <= 50; ++row)
        for (int column = 0; column <= 80; ++column)
          if (layer == 0 || row == 0 || column == 0) {
            // Layers, rows and columns count from 1, so index 0 of each has to stay zero. ASSERT
            // stops at the first bad cell instead of reporting thousands.
            ASSERT_EQ(frame.cells[layer][row][column], 0);
          }
    FrameBuffer zero{};
    EXPECT_EQ(std::memcmp(&game->picture.previousFrame, &zero, sizeof zero), 0);
  }
}

// The level's cells are composed again only where they may have changed: after
// any change, through the grid writes or of what a look depends on, the
// picture is the one a composition from nothing gives.
TEST(GameScreen, ComposingAfterEveryKindOfChangeGivesTheFreshPicture) {
  auto game = NewGame();
  World *world = &game->world;
  UseLevel(*world, LevelFromRows({"##########", "#..E....H#", "#.G..P...#", "#........#", "##########"}));
  world->buttonCount = 2;
  world->buttons[2].kind = BUTTON_KIND_PLATE;
  const int16_t ids[] = {OBJ_NONE,
                         1,
                         2,
                         OBJ_WEIGHTED_PLATE_BASE + 1,
                         OBJ_DOOR,
                         OBJ_CUBE,
                         OBJ_DISPENSER,
                         OBJ_PORTAL_MOUTH,
                         OBJ_PORTAL_RIM_A,
                         OBJ_PORTAL_GLOW + 1,
                         OBJ_PORTAL_RIM_B,
                         OBJ_GRILLE,
                         OBJ_PORTAL_PROOF};
  // The fixed seed repeats the same sequence of changes on each run with the same standard
  // library, so a reported step can be reached again.
  std::mt19937 random(14);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto fresh = NewGame();
  for (int step = 0; step < 2000; ++step) {
    switch (pick(0, 6)) {
    // The range 12 x 7 goes beyond the 10 x 5 level, so some writes land outside it and come into
    // view only when case 5 enlarges the level.
    case 0: SetTile(*world, pick(1, 12), pick(1, 7), static_cast<uint8_t>(pick(0, 5))); break;
    case 1: SetObject(*world, pick(1, 12), pick(1, 7), ids[pick(0, std::size(ids) - 1)]); break;
    // This changes a look without any grid write, so the composition has to notice the button's
    // state itself. The same holds for the tick, the player's cell and the level size.
    case 2: world->buttons[1].state ^= 1; break;
    case 3: ++world->tick; break;
    case 4:
      world->entities[PLAYER].cellX = static_cast<uint8_t>(pick(0, 12));
      // Cells 0 and those past the level's edge are included, so the player also leaves and
      // re-enters the picture.
      world->entities[PLAYER].cellY = static_cast<uint8_t>(pick(0, 8));
      break;
    case 5:
      world->levelWidth = static_cast<uint8_t>(pick(8, 12));
      world->levelHeight = static_cast<uint8_t>(pick(4, 7));
      break;
    default: break; // composed twice without a change
    }
    ComposeFrame(game->picture, *world);
    fresh->world = *world;
    fresh->picture = game->picture;
    // The copy brings along the record of what was already composed; marking it invalid forces the
    // second composition to rebuild all the level's cells, which gives the reference picture.
    fresh->picture.composed.valid = false;
    ComposeFrame(fresh->picture, fresh->world);
    ASSERT_EQ(std::memcmp(&game->picture.currentFrame, &fresh->picture.currentFrame, sizeof(FrameBuffer)), 0)
        << "step " << step;
  }
}

// The headless console is shared by the whole program, so it is reset before and after each test
// to keep glyphs, colours and counters from leaking.
class GameOutput : public ::testing::Test {
protected:
  void SetUp() override { HeadlessReset(); }
  void TearDown() override { HeadlessReset(); }
};

TEST_F(GameOutput, SendsOnlyChangedCellsAndNeverTheBottomRightCharacter) {
  auto game = EmptyLevel();
  World *world = &game->world;
  SetTile(*world, 2, 2, TILE_SOLID);
  world->hand = HAND_GUN_BLUE;
  world->walkRight = true;
  // The planted Q's reveal whether output wrote a character to a cell. Screen().cells takes row
  // before column, ConsoleCell column before row.
  Screen().cells[3][3].glyph = U'Q';
  Screen().cells[50][80].glyph = U'Q';
  ComposeFrame(game->picture, *world);
  OutputFrame(game->picture);
  // A cell that stays all zero is never written: it keeps what the console showed.
  EXPECT_EQ(ConsoleCell(3, 3).glyph, U'Q');
  EXPECT_EQ(ConsoleCell(2, 2).glyph, Cp437Glyph(219));
  EXPECT_EQ(ConsoleCell(2, 2).fg, 15);
  // The bottom-right cell gets the cursor and colours but no character.
  EXPECT_EQ(ConsoleCell(80, 50).glyph, U'Q');
  // Printing in the last column of the last row can make a console scroll, which would shift the
  // whole picture.
  EXPECT_EQ(Screen().scrollCount, 0u);
  // Walking right makes columns 56..80 white, and (80, 50) is the last cell sent, so its colours
  // remain set.
  EXPECT_EQ(Screen().fg, 15);
  EXPECT_EQ(Screen().bg, 0);
  EXPECT_EQ(Screen().cursorColumn, 80);
  EXPECT_EQ(Screen().cursorRow, 50);
  // Output ends with the previous frame equal to the current one; the next call finds its changes
  // by that comparison.
  EXPECT_EQ(std::memcmp(&game->picture.previousFrame, &game->picture.currentFrame, sizeof(FrameBuffer)), 0);

  // An unchanged picture sends nothing.
  Screen().cells[2][2].glyph = U'Z';
  // Colour 3 is not used by this picture, so finding it unchanged shows that not even a colour
  // change was sent.
  Screen().fg = 3;
  ComposeFrame(game->picture, *world);
  OutputFrame(game->picture);
  EXPECT_EQ(ConsoleCell(2, 2).glyph, U'Z');
  EXPECT_EQ(Screen().fg, 3);

  // A wall that goes away is sent as a blank on black; walking left turns
  // columns 1..24 white and columns 56..79 black.
  SetTile(*world, 2, 2, TILE_EMPTY);
  world->walkRight = false;
  world->walkLeft = true;
  ComposeFrame(game->picture, *world);
  OutputFrame(game->picture);
  // A cell that falls back to all zero differs from the previous frame, so it must be sent, with
  // character 0 shown as a space.
  EXPECT_EQ(ConsoleCell(2, 2).glyph, U' ');
  EXPECT_EQ(ConsoleCell(2, 2).fg, 0);
  EXPECT_EQ(ConsoleCell(2, 2).bg, 0);
  EXPECT_EQ(ConsoleCell(24, 50).fg, 15);
  EXPECT_EQ(ConsoleCell(79, 50).fg, 0);
  EXPECT_EQ(Screen().fg, 0); // the colours of the last changed cell, (80, 50)
}

TEST_F(GameOutput, GlowAlternatesAndAFullRedrawResendsEveryCell) {
  auto game = EmptyLevel();
  World *world = &game->world;
  SetObject(*world, 4, 4, OBJ_PORTAL_GLOW);
  world->tick = 1;
  ComposeFrame(game->picture, *world);
  OutputFrame(game->picture);
  EXPECT_EQ(ConsoleCell(4, 4).glyph, Cp437Glyph(177));
  world->tick = 2;
  ComposeFrame(game->picture, *world);
  OutputFrame(game->picture);
  EXPECT_EQ(ConsoleCell(4, 4).glyph, Cp437Glyph(176));

  Screen().cells[4][4].glyph = U'Z';
  Screen().cells[1][1].glyph = U'Z';
  Screen().cells[50][80].glyph = U'Q';
  // Without this call the planted Z's would stay, since the composed picture has not changed since
  // the last output.
  ForceFullRedraw(game->picture);
  ComposeFrame(game->picture, *world);
  OutputFrame(game->picture);
  EXPECT_EQ(ConsoleCell(4, 4).glyph, Cp437Glyph(176));
  // (1, 1) is all zero and would otherwise never be written; a full redraw blanks such cells too.
  EXPECT_EQ(ConsoleCell(1, 1).glyph, U' ');
  // Even a full redraw leaves out the bottom-right character, so the Q stays and nothing scrolls.
  EXPECT_EQ(ConsoleCell(80, 50).glyph, U'Q');
  EXPECT_EQ(Screen().scrollCount, 0u);
}

} // namespace
