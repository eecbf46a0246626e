// What the editor shows: the whole frame, written every pass.
#include "editor_session.h"

namespace {

using EditorScreen = EditorSession;

void ExpectCell(int column, int row, char32_t glyph, int fg, int bg) {
  const ScreenCell &cell = CellAt(column, row);
  EXPECT_EQ(cell.glyph, glyph) << "cell " << column << "," << row;
  EXPECT_EQ(cell.fg, fg) << "cell " << column << "," << row;
  EXPECT_EQ(cell.bg, bg) << "cell " << column << "," << row;
}

TEST_F(EditorScreen, NewLevel) {
  RunEditor("");
  ExpectCell(1, 1, U'+', 4, 0);
  for (int row = 1; row <= 40; ++row)
    for (int column = 1; column <= 80; ++column) {
      if (column == 1 && row == 1) continue;
      if (column <= 10 && row <= 10)
        ExpectCell(column, row, U' ', 7, 0);
      else
        ExpectCell(column, row, U'█', 8, 0);
    }
  EXPECT_EQ(RowText(41, 1, 4), "000 ");
  EXPECT_EQ(RowText(42, 1, 4), "001 ");
  EXPECT_EQ(RowText(43, 1, 4), "001 ");
  EXPECT_EQ(RowText(44, 1, 4), "000 ");
  EXPECT_EQ(CellAt(2, 42).fg, 7);
  // Column 80 below the grid is blank as the rest of those rows; row 50
  // keeps what the clear left: it is never written, so the screen never
  // scrolls.
  for (int row = 41; row <= 49; ++row) ExpectCell(80, row, U' ', 0, 0);
  for (int column = 1; column <= 80; ++column) ExpectCell(column, 50, U' ', 7, 0);
  EXPECT_EQ(Screen().cursorColumn, 1);
  EXPECT_EQ(Screen().cursorRow, 50);
  EXPECT_EQ(Screen().fg, 0);
  EXPECT_EQ(Screen().bg, 0);
}

TEST_F(EditorScreen, TilesAndObjects) {
  // Codes 1..5 in row 1; a button on the wall at (1,1) over the start cell;
  // a plate on the hazard; a dispenser at (6,1) with the cursor on it.
  std::string keys = "p";
  for (int code = 1; code <= 5; ++code) keys += "7" + std::string(code > 1 ? "6" : "") + "5";
  keys += "44b9";   // plate on (3,1)
  keys += "44b1";   // switch on (1,1)
  keys += "66666c"; // dispenser at (6,1), waiting for its button
  RunEditor(keys);
  ExpectCell(1, 1, U'█', 7, 6); // brown over the green start
  ExpectCell(2, 1, U'☺', 7, 0);
  ExpectCell(3, 1, U'°', 4, 6);
  ExpectCell(4, 1, U'█', 7, 0);
  ExpectCell(5, 1, U'█', 7, 0);
  ExpectCell(6, 1, U'+', 4, 7);
  ExpectCell(7, 1, U' ', 7, 0); // every glyph filled exactly one cell
  ExpectCell(11, 1, U'█', 8, 0);
  EXPECT_EQ(RowText(41, 1, 3), "005");
  EXPECT_EQ(RowText(42, 1, 3), "003");
  EXPECT_EQ(RowText(44, 1, 3), "001");
}

TEST_F(EditorScreen, DoorUnderTheCursor) {
  // Buttons at (1,1) and (2,1); door 1 from (3,1) to (5,1) on button 1,
  // door 2 from (4,1) to (5,1) on button 2; a third door under
  // construction at (7,1). The cursor ends on the shared cell (5,1).
  std::string keys = "b96b9";
  keys += "6d66d4444d"; // door 1
  keys += "666d6d444d"; // door 2
  keys += "66666d44";   // door 3, first cell only
  RunEditor(keys);
  ASSERT_EQ(Editor().cursorX, 5);
  ExpectCell(1, 1, U' ', 7, 6); // the other door's button stays brown
  ExpectCell(2, 1, U' ', 7, 2); // the highlighted door's button
  ExpectCell(3, 1, U'█', 1, 0); // the other door in blue
  ExpectCell(4, 1, U'█', 2, 0); // closed cell of the higher door
  ExpectCell(5, 1, U'+', 4, 0);
  ExpectCell(7, 1, U' ', 7, 0); // a door without a button is not drawn
  EXPECT_EQ(RowText(43, 1, 3), "003");
  EXPECT_EQ(RowText(44, 1, 3), "001");

  RunEditor(keys + "66"); // onto the door under construction
  ExpectCell(7, 1, U'+', 4, 0);
  ExpectCell(5, 1, U'█', 1, 0);
}

TEST_F(EditorScreen, ALevel80WideShowsItsLastColumn) {
  // A wall painted in column 80 of an 80-wide level: its right wall shows.
  RunEditor("s80 10\r" + std::string(79, '6') + "75" + "4");
  ExpectCell(80, 1, U'█', 7, 0);
  ExpectCell(80, 2, U' ', 7, 0);
  ExpectCell(80, 11, U'█', 8, 0);
  ExpectCell(79, 1, U'+', 4, 0);
}

} // namespace
