// The console operations on the in-memory screen through the headless backend.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "console.h"
#include "headless.h"
#include "screen.h"

namespace {

// Runs the console calls against scripted keys and checks what they leave on the in-memory screen:
// glyphs, colours, cursor and scroll count. The screen, the key script and any half-read line live
// outside the fixture, so each test begins with a reset. Keys have to be queued through TypeKeys
// before a read, and the results are then looked up through Cell, RowText and ExpectCursor. The
// last test covers the headless clock instead.
class ConsoleTest : public ::testing::Test {
protected:
  void SetUp() override { HeadlessReset(); }
};

// Takes the column first, like MoveCursor, though the cells are stored by row; both count from 1.
const ScreenCell &Cell(int column, int row) { return Screen().cells[row][column]; }

// The row as text; glyphs outside ASCII show as '?'.
std::string RowText(int row) {
  // Trailing blanks are dropped, so an untouched row and a row of spaces both read as "", while
  // leading blanks stay.
  std::string text;
  for (int column = 1; column <= CONSOLE_COLS; ++column) {
    char32_t glyph = Cell(column, row).glyph;
    text += glyph < 128 ? static_cast<char>(glyph) : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void ExpectCursor(int column, int row) {
  EXPECT_EQ(Screen().cursorColumn, column);
  EXPECT_EQ(Screen().cursorRow, row);
}

// Passes the length along, so a zero byte among the keys does not end the script.
void TypeKeys(const std::string &keys) { HeadlessSetKeys(keys.data(), static_cast<int>(keys.size())); }

// The capacity counts the closing zero, so 4 leaves room for 3 characters; it must not exceed the
// local buffer.
std::string ReadTypedLine(int capacity = TYPED_LINE_MAX + 1) {
  char line[TYPED_LINE_MAX + 1];
  int length = ReadLine(line, capacity);
  EXPECT_EQ(length, static_cast<int>(std::strlen(line)));
  return line;
}

std::string ReadToken() {
  char token[TYPED_TOKEN_MAX + 1];
  ReadTypedToken(token, sizeof token);
  return token;
}

TEST_F(ConsoleTest, MoveCursorOutsideTheScreenDoesNothing) {
  // One step past each edge, and places wrong in both directions.
  const int outside[][2] = {{0, 1}, {81, 1}, {1, 0}, {1, 51}, {-3, -3}, {81, 51}};
  MoveCursor(10, 20);
  for (const auto &place : outside) {
    MoveCursor(place[0], place[1]);
    ExpectCursor(10, 20);
  }
  // Shows that writing, too, still happens at the old place, not just that the reported cursor is
  // unchanged.
  WriteChar('x');
  EXPECT_EQ(Cell(10, 20).glyph, U'x');
  MoveCursor(80, 50);
  ExpectCursor(80, 50);
}

TEST_F(ConsoleTest, WriteCharWrapsAfterColumn80) {
  MoveCursor(79, 3);
  WriteText("abc");
  EXPECT_EQ(Cell(79, 3).glyph, U'a');
  EXPECT_EQ(Cell(80, 3).glyph, U'b');
  EXPECT_EQ(Cell(1, 4).glyph, U'c');
  ExpectCursor(2, 4);
}

TEST_F(ConsoleTest, WritingAtTheLastCellScrollsWithABlankRowInTheCurrentColours) {
  MoveCursor(1, 1);
  WriteText("first row");
  MoveCursor(1, 2);
  WriteText("second row");
  MoveCursor(1, 50);
  WriteText("last row");
  // Set after the rows are written, so the blank row can only get 14 on 1 from the scroll.
  SetTextColor(14);
  SetBackColor(1);
  MoveCursor(80, 50);
  WriteChar('z');

  EXPECT_EQ(Screen().scrollCount, 1u);
  EXPECT_EQ(RowText(1), "second row");
  // Only the first 8 characters, since the z written at column 80 is on this row as well.
  EXPECT_EQ(RowText(49).substr(0, 8), "last row");
  EXPECT_EQ(Cell(80, 49).glyph, U'z');
  for (int column = 1; column <= CONSOLE_COLS; ++column) {
    EXPECT_EQ(Cell(column, 50).glyph, U' ');
    EXPECT_EQ(Cell(column, 50).fg, 14);
    EXPECT_EQ(Cell(column, 50).bg, 1);
  }
  ExpectCursor(1, 50);

  // A line feed on the last row scrolls too and keeps the column.
  MoveCursor(5, 50);
  WriteChar(10);
  EXPECT_EQ(Screen().scrollCount, 2u);
  EXPECT_EQ(Cell(80, 48).glyph, U'z');
  ExpectCursor(5, 50);
}

TEST_F(ConsoleTest, ControlCodesMoveTheCursorWithoutDrawing) {
  MoveCursor(5, 5);
  WriteText("ab");
  // The cursor goes from column 7 to 6 and the b stays: moving back does not erase, as the row
  // text below confirms.
  WriteChar(8);
  ExpectCursor(6, 5);
  WriteChar(7);
  ExpectCursor(6, 5);
  WriteChar(13);
  ExpectCursor(1, 5);
  WriteChar(8); // not past column 1
  ExpectCursor(1, 5);
  WriteChar(10);
  ExpectCursor(1, 6);
  EXPECT_EQ(RowText(5), "    ab");
  EXPECT_EQ(RowText(6), "");
  // Other control codes are drawn with their glyphs.
  WriteChar(9);
  EXPECT_EQ(Cell(1, 6).glyph, Cp437Glyph(9));
  ExpectCursor(2, 6);
}

TEST_F(ConsoleTest, ColoursChangeOneLayerEach) {
  SetTextColor(12);
  SetBackColor(9);
  EXPECT_EQ(Screen().fg, 12);
  // The background keeps 9 as 1, its low three bits, while the text colour keeps 12 whole.
  EXPECT_EQ(Screen().bg, 1);
  SetTextColor(3);
  EXPECT_EQ(Screen().bg, 1);
  WriteChar('q');
  EXPECT_EQ(Cell(1, 1).fg, 3);
  EXPECT_EQ(Cell(1, 1).bg, 1);
  ResetColors();
  EXPECT_EQ(Screen().fg, 7);
  EXPECT_EQ(Screen().bg, 0);
}

TEST_F(ConsoleTest, ClearScreenBlanksInTheCurrentColours) {
  MoveCursor(40, 25);
  WriteText("something");
  SetTextColor(2);
  SetBackColor(4);
  ClearScreen();
  ExpectCursor(1, 1);
  for (int row = 1; row <= CONSOLE_ROWS; ++row)
    for (int column = 1; column <= CONSOLE_COLS; ++column) {
      // ASSERT stops at the first wrong cell instead of reporting thousands.
      ASSERT_EQ(Cell(column, row).glyph, U' ');
      ASSERT_EQ(Cell(column, row).fg, 2);
      ASSERT_EQ(Cell(column, row).bg, 4);
    }
}

TEST_F(ConsoleTest, WriteNumberWritesPlainDecimal) {
  WriteNumber(0);
  WriteChar(' ');
  WriteNumber(-42);
  WriteChar(' ');
  WriteNumber(1234567890);
  WriteChar(' ');
  // The one value whose negation does not fit in 64 bits.
  WriteNumber(INT64_MIN);
  EXPECT_EQ(RowText(1), "0 -42 1234567890 -9223372036854775808");
}

TEST_F(ConsoleTest, ReadLineEchoesAndEdits) {
  MoveCursor(1, 3);
  // Backspace cuts abc to ab, Escape empties the line, then xyz loses its z.
  TypeKeys("abc\b\x1bxyz\b\r");
  EXPECT_EQ(ReadTypedLine(), "xy");
  EXPECT_EQ(RowText(3), "xy"); // erased characters are blanked again
  ExpectCursor(1, 4);          // Enter wrote a line end
}

TEST_F(ConsoleTest, ReadLineKeeps254Characters) {
  TypeKeys(std::string(300, 'k') + "\r");
  EXPECT_EQ(ReadTypedLine(), std::string(TYPED_LINE_MAX, 'k'));
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(RowText(row), std::string(80, 'k'));
  // 254 characters fill three rows of 80 and leave 14 here; the other 46 keys are neither kept nor
  // echoed.
  EXPECT_EQ(RowText(4), std::string(TYPED_LINE_MAX - 240, 'k'));
  ExpectCursor(1, 5);
}

TEST_F(ConsoleTest, ReadLineIgnoresKeysWithoutACharacter) {
  // The length is given because the text holds zero bytes. A zero and the code after it are one
  // key without a character, so H and K must not show up in the line.
  TypeKeys(std::string("a\0Hb\0K\r", 7));
  EXPECT_EQ(ReadTypedLine(), "ab");
  EXPECT_EQ(RowText(1), "ab");
}

TEST_F(ConsoleTest, ReadLineLeavesTheLineEndUnread) {
  TypeKeys("first\rsecond\r");
  EXPECT_EQ(ReadTypedLine(), "first");
  EXPECT_EQ(ReadTypedLine(), ""); // the rest of the same line
  SkipTypedLine();
  EXPECT_EQ(ReadTypedLine(4), "sec"); // cut to the capacity
  // The cut line was still taken whole from the script, up to its Enter.
  EXPECT_FALSE(HeadlessKeysLeft());
}

// A program that must not wait hands the line editor one key at a time: the
// echo, the edits, the line read and where the cursor ends are ReadLine's.
TEST_F(ConsoleTest, ALineTypedKeyByKeyIsReadLinesLine) {
  // In the second case the first \r follows a zero, so it belongs to that key and does not end the
  // line; c still joins it. The last case edits an empty line.
  const std::string cases[] = {"abc\b\x1bxyz\b\r", std::string("a\0Hb\0\rc\r", 8),
                               std::string(300, 'k') + "\r", "\b\b\x1b\r"};
  for (const std::string &keys : cases) {
    SCOPED_TRACE(testing::PrintToString(keys));
    HeadlessReset();
    MoveCursor(5, 2);
    TypeKeys(keys);
    TypedLineBegin();
    // Starts at 1 for the Enter, which ends the loop without being counted by it.
    int taken = 1;
    for (; !TypedLineKey(ReadKeyCode()); ++taken) EXPECT_TRUE(Screen().cursorShown);
    EXPECT_EQ(taken, static_cast<int>(keys.size())); // the line ends at its Enter, not before
    EXPECT_FALSE(Screen().cursorShown);
    // No keys are left, so this can only return the line already built key by key. The rows and
    // cursor are saved before the reset below wipes them.
    std::string keyByKey = ReadTypedLine();
    std::string rows[6];
    // Five rows are enough: from column 5 of row 2 the longest line takes 76, 80, 80 and 18 cells,
    // ending on row 5.
    for (int row = 1; row <= 5; ++row) rows[row] = RowText(row);
    const int column = Screen().cursorColumn;
    const int row = Screen().cursorRow;

    HeadlessReset();
    MoveCursor(5, 2);
    TypeKeys(keys);
    EXPECT_EQ(ReadTypedLine(), keyByKey);
    for (int line = 1; line <= 5; ++line) EXPECT_EQ(RowText(line), rows[line]) << "row " << line;
    ExpectCursor(column, row);
  }
}

TEST_F(ConsoleTest, TypedTokensRunAcrossLines) {
  TypeKeys("  12\r\r  34 56\r78\r");
  EXPECT_EQ(ReadToken(), "12");
  EXPECT_EQ(ReadToken(), "34"); // past a line end and an empty line
  SkipTypedLine();              // drops " 56"
  EXPECT_EQ(ReadToken(), "78");
  EXPECT_EQ(RowText(1), "  12");
  EXPECT_EQ(RowText(2), "");
  // The whole line was echoed as it was typed, even the 56 that no token returned.
  EXPECT_EQ(RowText(3), "  34 56");
  EXPECT_EQ(RowText(4), "78");
}

TEST_F(ConsoleTest, SkipTypedLineWithNothingPendingTakesALine) {
  TypeKeys("abc\rdef\r");
  // With no line begun, the skip reads abc up to its Enter and drops it.
  SkipTypedLine();
  EXPECT_EQ(ReadTypedLine(), "def");
}

// An empty script throws instead of waiting, so a test that queues too few keys fails rather than
// hangs.
TEST_F(ConsoleTest, ReadingPastTheScriptEndsTheInput) { EXPECT_THROW(ReadTypedLine(), InputEnded); }

TEST_F(ConsoleTest, ResetForgetsAPartlyReadLine) {
  TypeKeys("12 34\r");
  EXPECT_EQ(ReadToken(), "12");
  // Without forgetting the rest of the line, the next token would be 34.
  HeadlessReset();
  TypeKeys("56\r");
  EXPECT_EQ(ReadToken(), "56");
}

// The headless clock reads as a time of day however far it has run, forwards
// or backwards: the largest pauses replay allows, a clock run before noon.
TEST_F(ConsoleTest, TheHeadlessClockIsATimeOfDayAfterAnyRun) {
  const struct {
    double factor;
    double extraMs;
    int pauses;
  } cases[] = {{1e13, 1e18, 100000}, {-1e13, -1e18, 100000}, {-1.0, 0.0, 1}, {0.0, 1e18, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << " x " << c.extraMs);
    HeadlessReset();
    HeadlessSetSleep(c.factor, c.extraMs);
    // The factor alone brings the first case to 65535 x 1e13 x 100000, about 6.6e22 ms, far beyond
    // the 9.2e18 a signed 64-bit count can hold.
    for (int i = 0; i < c.pauses; ++i) SleepMs(65535);
    ClockTime time = ReadClock();
    // The lower bounds matter for clocks run backwards, as a remainder of a negative number is
    // negative in C++.
    EXPECT_TRUE(time.hours >= 0 && time.hours < 24 && time.minutes >= 0 && time.minutes < 60 &&
                time.seconds >= 0 && time.seconds < 60 && time.hundredths >= 0 && time.hundredths < 100)
        << time.hours << ":" << time.minutes << ":" << time.seconds << "." << time.hundredths;
  }
  HeadlessReset();
  HeadlessSetSleep(-1.0, 0.0);
  SleepMs(1000); // a second before noon
  ClockTime time = ReadClock();
  // The clock stands at noon after a reset, so one second back is 11:59:59, or 43199 seconds.
  EXPECT_EQ(time.hours * 3600 + time.minutes * 60 + time.seconds, 12 * 3600 - 1);
}

} // namespace
