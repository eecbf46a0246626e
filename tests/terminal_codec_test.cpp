// The terminal backend's pure pieces: key decoding from the bytes a terminal
// sends, and the bytes sent for changes of the screen model.
#include "terminal_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ decoding

std::vector<int> DrainCodes(KeyDecoder &decoder) {
  std::vector<int> codes;
  int code = 0;
  while (KeyDecoderNext(decoder, code)) codes.push_back(code);
  return codes;
}

void Feed(KeyDecoder &decoder, const std::string &bytes) {
  KeyDecoderFeed(decoder, reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int>(bytes.size()));
}

struct KeyCase {
  std::string bytes;
  std::vector<int> codes;
};

const std::vector<KeyCase> KEY_CASES = {
    {"a", {'a'}},
    {"Z9 ", {'Z', '9', ' '}},
    {"\t", {9}},
    // Enter: CR, LF, and a CR LF pair once.
    {"\r", {13}},
    {"\n", {13}},
    {"\r\n", {13}},
    {"\r\r\n", {13, 13}},
    {"\n\n", {13, 13}},
    {"\r\nx\n", {13, 'x', 13}},
    {"\x7f", {8}},
    {"\x08", {8}},
    {std::string("\0", 1), {}},
    // Cursor and editing keys, CSI and SS3 forms.
    {"\x1b[A", {0, 72}},
    {"\x1b[B", {0, 80}},
    {"\x1b[C", {0, 77}},
    {"\x1b[D", {0, 75}},
    {"\x1b[H", {0, 71}},
    {"\x1b[F", {0, 79}},
    {"\x1bOA", {0, 72}},
    {"\x1bOB", {0, 80}},
    {"\x1bOC", {0, 77}},
    {"\x1bOD", {0, 75}},
    {"\x1bOH", {0, 71}},
    {"\x1bOF", {0, 79}},
    {"\x1b[1~", {0, 71}},
    {"\x1b[2~", {0, 82}},
    {"\x1b[3~", {0, 83}},
    {"\x1b[4~", {0, 79}},
    {"\x1b[5~", {0, 73}},
    {"\x1b[6~", {0, 81}},
    {"\x1b[7~", {0, 71}},
    {"\x1b[8~", {0, 79}},
    // Function keys.
    {"\x1bOP", {0, 59}},
    {"\x1bOQ", {0, 60}},
    {"\x1bOR", {0, 61}},
    {"\x1bOS", {0, 62}},
    {"\x1b[11~", {0, 59}},
    {"\x1b[12~", {0, 60}},
    {"\x1b[13~", {0, 61}},
    {"\x1b[14~", {0, 62}},
    {"\x1b[15~", {0, 63}},
    {"\x1b[17~", {0, 64}},
    {"\x1b[18~", {0, 65}},
    {"\x1b[19~", {0, 66}},
    {"\x1b[20~", {0, 67}},
    {"\x1b[21~", {0, 68}},
    {"\x1b[23~", {0, 133}},
    {"\x1b[24~", {0, 134}},
    {"\x1b[[A", {0, 59}},
    {"\x1b[[E", {0, 63}},
    // Modifiers give the plain key.
    {"\x1b[1;5A", {0, 72}},
    {"\x1b[1;2D", {0, 75}},
    {"\x1b[5;3~", {0, 73}},
    {"\x1b[24;5~", {0, 134}},
    {"\x1b[1;2P", {0, 59}},
    {"\x1bO5S", {0, 62}},
    // Unknown sequences are dropped whole, nothing of them loose.
    {"\x1b[99~", {}},
    {"\x1b[200~x", {'x'}},
    {"\x1b[Z", {}},
    {"\x1b[1;5X", {}},
    {"\x1b[?1;2c", {}},
    {"\x1b[12;40R", {0, 61}}, // reads as F3 with modifiers, never as digits
    {"\x1b[ q", {}},
    {"\x1b[?5~", {}}, // private marker or intermediate: never a key, even with a key's final
    {"\x1b[2 A", {}},
    {"\x1bOz", {}},
    {"\x1b[[Z", {}},
    {"\x1b[1\r", {13}}, // broken off by a control byte, which counts itself
    // Escape followed at once by more.
    {"\x1b\x1b[A", {27, 0, 72}},
    {"\x1bx", {27, 'x'}},
    {"\x1b\r", {27, 13}},
    {"\x1b[A\x1b[B", {0, 72, 0, 80}},
    // UTF-8 characters become their code-page-437 bytes, others nothing.
    {"\xc3\xa9", {130}},
    {"\xc3\xbc", {129}},
    {"\xc2\xa3", {156}},
    {"\xc3\x9f", {225}},
    {"\xe2\x96\x91", {176}},
    {"\xc2\xa0", {255}},
    {"\xe2\x82\xac", {}},     // euro sign: none
    {"\xf0\x9f\x98\x80", {}}, // emoji: none
    {"\xc3\xa9\xc3\xa9", {130, 130}},
    {"\x80\xbf\xff\xc0\xc1", {}},
    {"\xc3"
     "a",
     {'a'}}, // broken character dropped, the byte after it kept
};

TEST(KeyDecoder, DecodesEveryFormWholeAndSplitAtEveryByte) {
  for (const KeyCase &kc : KEY_CASES) {
    const std::string &bytes = kc.bytes;
    KeyDecoder whole;
    KeyDecoderReset(whole);
    Feed(whole, bytes);
    EXPECT_FALSE(KeyDecoderAwaitsMore(whole)) << "bytes " << ::testing::PrintToString(bytes);
    EXPECT_EQ(DrainCodes(whole), kc.codes) << "bytes " << ::testing::PrintToString(bytes);

    KeyDecoder split;
    KeyDecoderReset(split);
    std::vector<int> codes;
    for (char byte : bytes) {
      Feed(split, std::string(1, byte));
      for (int code : DrainCodes(split)) codes.push_back(code);
    }
    EXPECT_EQ(codes, kc.codes) << "byte by byte " << ::testing::PrintToString(bytes);
  }
}

TEST(KeyDecoder, TimeoutMakesALoneEscapeAndDropsUnfinishedSequences) {
  KeyDecoder decoder;
  KeyDecoderReset(decoder);
  Feed(decoder, "\x1b");
  EXPECT_FALSE(KeyDecoderHasKey(decoder));
  EXPECT_TRUE(KeyDecoderAwaitsMore(decoder));
  KeyDecoderTimeout(decoder);
  EXPECT_FALSE(KeyDecoderAwaitsMore(decoder));
  EXPECT_EQ(DrainCodes(decoder), std::vector<int>{27});

  const char *unfinished[] = {"\x1b[", "\x1b[1;5", "\x1bO", "\x1b[[", "\xe2\x96"};
  for (const char *bytes : unfinished) {
    Feed(decoder, bytes);
    EXPECT_TRUE(KeyDecoderAwaitsMore(decoder)) << ::testing::PrintToString(std::string(bytes));
    KeyDecoderTimeout(decoder);
    Feed(decoder, "k");
    EXPECT_EQ(DrainCodes(decoder), std::vector<int>{'k'}) << ::testing::PrintToString(std::string(bytes));
  }

  // A timeout with nothing pending changes nothing.
  Feed(decoder, "\x1b[A");
  KeyDecoderTimeout(decoder);
  EXPECT_EQ(DrainCodes(decoder), (std::vector<int>{0, 72}));
}

TEST(KeyDecoder, QueueKeepsOrderAcrossItsEndAndNeverSplitsAnExtendedKey) {
  KeyDecoder decoder;
  KeyDecoderReset(decoder);
  // Many rounds through the ring.
  std::vector<int> expected;
  std::vector<int> got;
  for (int round = 0; round < 3 * KEY_QUEUE_CAPACITY; ++round) {
    std::string bytes = std::string(1, static_cast<char>('a' + round % 26)) + "\x1b[B";
    Feed(decoder, bytes);
    expected.insert(expected.end(), {'a' + round % 26, 0, 80});
    if (round % 3 == 2)
      for (int code : DrainCodes(decoder)) got.push_back(code);
  }
  for (int code : DrainCodes(decoder)) got.push_back(code);
  EXPECT_EQ(got, expected);

  // Room promises what fits: feeding that much never loses a code.
  Feed(decoder, std::string(static_cast<size_t>(KEY_QUEUE_CAPACITY - 1), 'q'));
  EXPECT_EQ(KeyDecoderRoom(decoder), 0);
  Feed(decoder, "\x1b[A"); // one slot left: the two-code key is dropped whole
  std::vector<int> codes = DrainCodes(decoder);
  EXPECT_EQ(codes, std::vector<int>(static_cast<size_t>(KEY_QUEUE_CAPACITY - 1), 'q'));
  EXPECT_EQ(KeyDecoderRoom(decoder), KEY_QUEUE_CAPACITY / KEY_CODES_PER_BYTE);
}

// ------------------------------------------------------------ encoding

// SGR numbers of the console colours, as a terminal reads them.
const int SGR_TEXT[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
const int SGR_BACK[8] = {40, 44, 42, 46, 41, 45, 43, 47};
constexpr int SGR_TEXT_DEFAULT = 39;
constexpr int SGR_BACK_DEFAULT = 49;
constexpr char32_t WINDOW_CONTENT = U'~'; // what the window showed before the program

int ExpectedTextSgr(uint8_t color) { return color == FG_WINDOW ? SGR_TEXT_DEFAULT : SGR_TEXT[color]; }
int ExpectedBackSgr(uint8_t color) { return color == BG_WINDOW ? SGR_BACK_DEFAULT : SGR_BACK[color]; }

// A strict 80 x 50 terminal: it knows only the sequences the encoder may
// send and fails on anything else, on a glyph drawn while the cursor is
// shown, and on a relative move while the cursor waits to wrap (terminals
// differ there). Line feeds and wraps at the bottom margin scroll (with the
// background colour, as xterm does); a glyph in the last column leaves the
// cursor waiting to wrap.
struct VirtualTerminal {
  struct Cell {
    char32_t glyph;
    int fg;
    int bg;
  };
  Cell cells[CONSOLE_ROWS + 1][CONSOLE_COLS + 1];
  int column = 1;
  int row = 1;
  bool wrapPending = false;
  int fg = SGR_TEXT_DEFAULT;
  int bg = SGR_BACK_DEFAULT;
  int top = 1;
  int bottom = CONSOLE_ROWS;
  int scrolls = 0;
  bool cursorVisible = true;

  VirtualTerminal() {
    for (auto &line : cells)
      for (Cell &cell : line) cell = Cell{WINDOW_CONTENT, SGR_TEXT_DEFAULT, SGR_BACK_DEFAULT};
  }

  void LineFeed() {
    wrapPending = false;
    if (row != bottom) {
      if (row < CONSOLE_ROWS) ++row;
      return;
    }
    ++scrolls;
    for (int r = top; r < bottom; ++r)
      for (int c = 1; c <= CONSOLE_COLS; ++c) cells[r][c] = cells[r + 1][c];
    for (int c = 1; c <= CONSOLE_COLS; ++c) cells[bottom][c] = Cell{U' ', SGR_TEXT_DEFAULT, bg};
  }

  void Put(char32_t glyph) {
    EXPECT_FALSE(cursorVisible) << "drawing with the cursor shown makes it flicker across the screen";
    if (wrapPending) {
      column = 1;
      LineFeed();
    }
    cells[row][column] = Cell{glyph, fg, bg};
    if (column == CONSOLE_COLS)
      wrapPending = true;
    else
      ++column;
  }

  void Sgr(const std::vector<int> &params) {
    if (params.empty()) {
      fg = SGR_TEXT_DEFAULT;
      bg = SGR_BACK_DEFAULT;
    }
    for (int p : params) {
      if (p == 0) {
        fg = SGR_TEXT_DEFAULT;
        bg = SGR_BACK_DEFAULT;
      } else if ((p >= 30 && p <= 37) || p == 39 || (p >= 90 && p <= 97)) {
        fg = p;
      } else if ((p >= 40 && p <= 47) || p == 49) {
        bg = p;
      } else {
        ADD_FAILURE() << "unexpected SGR " << p;
      }
    }
  }

  void MoveRelative(int columns, int rows) {
    EXPECT_FALSE(wrapPending) << "a relative move while the cursor waits to wrap";
    column = std::clamp(column + columns, 1, CONSOLE_COLS);
    row = std::clamp(row + rows, 1, CONSOLE_ROWS);
  }

  void Csi(bool priv, const std::vector<int> &params, char final) {
    auto param = [&](size_t i, int fallback) {
      return i < params.size() && params[i] != 0 ? params[i] : fallback;
    };
    if (priv) {
      EXPECT_TRUE(params.size() == 1 && params[0] == 25 && (final == 'l' || final == 'h'));
      cursorVisible = final == 'h';
      return;
    }
    switch (final) {
    case 'H':
      row = param(0, 1);
      column = param(1, 1);
      wrapPending = false;
      EXPECT_TRUE(row >= 1 && row <= CONSOLE_ROWS && column >= 1 && column <= CONSOLE_COLS);
      break;
    case 'A': MoveRelative(0, -param(0, 1)); break;
    case 'B': MoveRelative(0, param(0, 1)); break;
    case 'C': MoveRelative(param(0, 1), 0); break;
    case 'D': MoveRelative(-param(0, 1), 0); break;
    case 'G':
      column = param(0, 1);
      wrapPending = false;
      EXPECT_LE(column, CONSOLE_COLS);
      break;
    case 'm': Sgr(params); break;
    case 'r':
      top = param(0, 1);
      bottom = param(1, CONSOLE_ROWS);
      row = 1;
      column = 1;
      wrapPending = false;
      break;
    default: ADD_FAILURE() << "unexpected sequence ending in " << final;
    }
  }

  void Apply(const std::string &bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
        i += 2;
        bool priv = i < bytes.size() && bytes[i] == '?';
        if (priv) ++i;
        std::vector<int> params;
        int value = 0;
        bool any = false;
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
          if (bytes[i] == ';') {
            params.push_back(value);
            value = 0;
          } else {
            value = value * 10 + (bytes[i] - '0');
          }
          any = true;
          ++i;
        }
        if (any) params.push_back(value);
        ASSERT_LT(i, bytes.size());
        Csi(priv, params, bytes[i++]);
      } else if (b == '\n') {
        LineFeed();
        ++i;
      } else if (b == '\r') {
        column = 1;
        wrapPending = false;
        ++i;
      } else if (b == '\b') {
        MoveRelative(-1, 0);
        ++i;
      } else {
        ASSERT_GE(b, 0x20) << "control byte " << int(b);
        char buffer[5] = {};
        int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ASSERT_LE(i + length, bytes.size());
        for (int k = 0; k < length; ++k) buffer[k] = bytes[i + k];
        Put(DecodeUtf8(buffer));
        i += length;
      }
    }
  }
};

struct EncoderFixture : ::testing::Test {
  std::unique_ptr<ScreenModel> model = std::make_unique<ScreenModel>();
  std::unique_ptr<ShownScreen> shown = std::make_unique<ShownScreen>();
  std::unique_ptr<OutputBuffer> out = std::make_unique<OutputBuffer>();
  std::unique_ptr<VirtualTerminal> terminal = std::make_unique<VirtualTerminal>();

  void SetUp() override {
    ScreenReset(*model);
    ShownReset(*shown, *model);
  }

  std::string Encode() {
    EncodeFrame(*model, *shown, *out);
    std::string bytes(out->bytes, static_cast<size_t>(out->length));
    terminal->Apply(bytes);
    return bytes;
  }

  void Colors(uint8_t fg, uint8_t bg) {
    model->fg = fg;
    model->bg = bg;
  }

  void WriteAt(int column, int row, const char *text) {
    ScreenMoveCursor(*model, column, row);
    for (const char *p = text; *p != 0; ++p) ScreenWriteByte(*model, static_cast<uint8_t>(*p));
  }

  // The terminal shows every written cell of the model in its colours (a
  // blank's text colour does not show), the window's content where the
  // model never wrote, and the cursor, where the model has it, only while
  // the model wants it shown.
  void ExpectTerminalShowsModel(char32_t unwritten = WINDOW_CONTENT) {
    for (int r = 1; r <= CONSOLE_ROWS; ++r)
      for (int c = 1; c <= CONSOLE_COLS; ++c) {
        const ScreenCell &cell = model->cells[r][c];
        const VirtualTerminal::Cell &seen = terminal->cells[r][c];
        if (!cell.written) {
          ASSERT_EQ(seen.glyph, unwritten) << "cell " << c << "," << r;
          continue;
        }
        ASSERT_EQ(seen.glyph, cell.glyph) << "cell " << c << "," << r;
        if (cell.glyph != U' ') {
          ASSERT_EQ(seen.fg, ExpectedTextSgr(cell.fg)) << "cell " << c << "," << r;
        }
        ASSERT_EQ(seen.bg, ExpectedBackSgr(cell.bg)) << "cell " << c << "," << r;
      }
    EXPECT_EQ(terminal->cursorVisible, model->cursorShown);
    if (!model->cursorShown) return;
    EXPECT_EQ(terminal->column, model->cursorColumn);
    EXPECT_EQ(terminal->row, model->cursorRow);
    EXPECT_FALSE(terminal->wrapPending);
  }
};

int Count(const std::string &haystack, const std::string &needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++count;
  return count;
}

TEST_F(EncoderFixture, NothingWrittenOnlyHidesTheCursorOnce) {
  ScreenMoveCursor(*model, 10, 10);
  EXPECT_EQ(Encode(), "\x1b[?25l");
  EXPECT_EQ(Encode(), "");
}

TEST_F(EncoderFixture, OneChangedCellThenAnUnchangedFrame) {
  Colors(14, 1);
  WriteAt(5, 3, "A");
  EXPECT_EQ(Encode(), "\x1b[?25l\x1b[3;5H\x1b[0;93;44mA");
  EXPECT_EQ(Encode(), "");

  // The same cell again in the same colours: no colour change, one step
  // back; the hidden cursor is not moved to where the model has it.
  WriteAt(5, 3, "B");
  ScreenMoveCursor(*model, 1, 1);
  EXPECT_EQ(Encode(), "\bB");

  // Rewriting a cell with what it shows sends nothing.
  WriteAt(5, 3, "B");
  ScreenMoveCursor(*model, 1, 1);
  EXPECT_EQ(Encode(), "");
  ExpectTerminalShowsModel();
}

TEST_F(EncoderFixture, AdjacentCellsNeedOneMoveAndColoursChangeOnlyWhereTheyDiffer) {
  Colors(7, 0);
  WriteAt(10, 7, "ab");
  Colors(7, 2);
  WriteAt(12, 7, "c");
  Colors(12, 2);
  WriteAt(13, 7, "d");
  WriteAt(20, 7, "e");
  EXPECT_EQ(Encode(), "\x1b[?25l\x1b[7;10H\x1b[0;37;40mab\x1b[42mc\x1b[91md\x1b[6Ce");
  ExpectTerminalShowsModel();
}

// A blank needs only its background: its text colour is never set.
TEST_F(EncoderFixture, ABlankSetsOnlyItsBackground) {
  Colors(15, 0);
  WriteAt(1, 1, "x");
  Colors(4, 0);
  WriteAt(2, 1, "  ");
  Colors(4, 2);
  WriteAt(4, 1, " ");
  EXPECT_EQ(Encode(), "\x1b[?25l\x1b[H\x1b[0;97;40mx  \x1b[42m ");
  // Only the text colour of a blank changed: nothing to send.
  Colors(9, 2);
  WriteAt(4, 1, " ");
  EXPECT_EQ(Encode(), "");
  ExpectTerminalShowsModel();
}

// Each move is the shortest of the absolute move, moves up, down, left and
// right, a carriage return or line end, and cells sent again as they are.
TEST_F(EncoderFixture, TheCursorTakesTheShortestWay) {
  struct MoveCase {
    int fromColumn, fromRow, toColumn, toRow;
    const char *bytes; // the move alone
  };
  const MoveCase cases[] = {
      {10, 5, 12, 5, "ab"}, // cells 10..12 hold "abc": sent again as they are
      {10, 5, 13, 5, "abc"},          {10, 5, 15, 5, "\x1b[5C"},   {10, 5, 8, 5, "\b\b"},
      {10, 5, 40, 5, "\x1b[30C"},     {40, 5, 1, 5, "\r"},         {40, 5, 3, 5, "\x1b[3G"},
      {10, 5, 10, 4, "\x1b[A"},       {10, 5, 8, 6, "\x1b[B\b\b"}, {30, 5, 1, 6, "\r\n"},
      {10, 5, 70, 30, "\x1b[30;70H"}, {10, 5, 10, 25, "\x1b[20B"},
  };
  for (const MoveCase &mc : cases) {
    SetUp();
    terminal = std::make_unique<VirtualTerminal>();
    Colors(7, 0);
    WriteAt(10, 5, "abc");
    Encode();
    WriteAt(mc.fromColumn - 1, mc.fromRow, "!");
    Encode(); // the cursor stands after the "!"
    WriteAt(mc.toColumn, mc.toRow, "?");
    EXPECT_EQ(Encode(), std::string(mc.bytes) + "?")
        << mc.fromColumn << "," << mc.fromRow << " to " << mc.toColumn << "," << mc.toRow;
    ExpectTerminalShowsModel();
  }
}

// The player walks one cell: four cells change, and no colour.
TEST_F(EncoderFixture, AWalkingStepIsSeventeenBytes) {
  Colors(7, 0);
  WriteAt(3, 36, "\x01");
  WriteAt(3, 37, "\xd7");
  Encode();
  WriteAt(3, 36, " \x01");
  WriteAt(3, 37, " \xd7");
  EXPECT_EQ(Encode(), "\x1b[A\b \xe2\x98\xba\x1b[B\b\b \xe2\x95\xab");
  ExpectTerminalShowsModel();
}

// Cells whose colours alternate from frame to frame (a portal's glow: one
// blue pair high up, one yellow pair lower down) change colours once a
// frame: the glyphs in the colours the last frame left go first.
TEST_F(EncoderFixture, AFrameBeginsWithTheColoursTheLastOneLeft) {
  const char *shades[] = {"\xb0", "\xb1"};
  for (int frame = 0; frame < 4; ++frame) {
    Colors(1, 0);
    WriteAt(41, 8, shades[frame % 2]);
    Colors(14, 0);
    WriteAt(2, 16, shades[frame % 2]);
    std::string bytes = Encode();
    if (frame == 0) continue;
    EXPECT_EQ(Count(bytes, "m"), 1) << "frame " << frame << ": " << bytes;
    ExpectTerminalShowsModel();
  }
}

// While a line is typed the cursor shows where the model has it; it is
// hidden again while cells are drawn and once the line is done.
TEST_F(EncoderFixture, TheCursorShowsOnlyWhileTheModelWantsIt) {
  Colors(7, 0);
  WriteAt(1, 10, "Name: ");
  model->cursorShown = true;
  EXPECT_EQ(Encode(), "\x1b[?25l\x1b[10H\x1b[0;37;40mName: \x1b[?25h");
  EXPECT_EQ(Encode(), "");
  WriteAt(7, 10, "a");
  EXPECT_EQ(Encode(), "\x1b[?25la\x1b[?25h");
  ScreenMoveCursor(*model, 1, 1);
  EXPECT_EQ(Encode(), "\x1b[H");
  ExpectTerminalShowsModel();
  model->cursorShown = false;
  EXPECT_EQ(Encode(), "\x1b[?25l");
  ExpectTerminalShowsModel();
  // A lost picture leaves the cursor unknown: it is hidden again.
  ShownForget(*shown);
  terminal->cursorVisible = true;
  Encode();
  ExpectTerminalShowsModel(U' ');
}

TEST_F(EncoderFixture, ColourTable) {
  struct ColourCase {
    uint8_t fg, bg;
    const char *sgr;
  };
  const ColourCase cases[] = {
      {0, BG_WINDOW, "0;30;49"},         {1, BG_WINDOW, "0;34;49"},  {2, BG_WINDOW, "0;32;49"},
      {3, BG_WINDOW, "0;36;49"},         {4, BG_WINDOW, "0;31;49"},  {5, BG_WINDOW, "0;35;49"},
      {6, BG_WINDOW, "0;33;49"},         {7, BG_WINDOW, "0;37;49"},  {8, BG_WINDOW, "0;90;49"},
      {9, BG_WINDOW, "0;94;49"},         {10, BG_WINDOW, "0;92;49"}, {11, BG_WINDOW, "0;96;49"},
      {12, BG_WINDOW, "0;91;49"},        {13, BG_WINDOW, "0;95;49"}, {14, BG_WINDOW, "0;93;49"},
      {15, BG_WINDOW, "0;97;49"},        {FG_WINDOW, 0, "0;39;40"},  {FG_WINDOW, 1, "0;39;44"},
      {FG_WINDOW, 2, "0;39;42"},         {FG_WINDOW, 3, "0;39;46"},  {FG_WINDOW, 4, "0;39;41"},
      {FG_WINDOW, 5, "0;39;45"},         {FG_WINDOW, 6, "0;39;43"},  {FG_WINDOW, 7, "0;39;47"},
      {FG_WINDOW, BG_WINDOW, "0;39;49"},
  };
  for (const ColourCase &cc : cases) {
    SetUp();
    Colors(cc.fg, cc.bg);
    WriteAt(1, 1, "x");
    EXPECT_EQ(Encode(), std::string("\x1b[?25l\x1b[H\x1b[") + cc.sgr + "mx")
        << "fg " << int(cc.fg) << " bg " << int(cc.bg);
  }
}

TEST_F(EncoderFixture, GlyphsGoOutAsUtf8) {
  Colors(7, 0);
  WriteAt(1, 2, "\x01\xdb\xf8"); // smiling face, full block, degree sign
  ScreenMoveCursor(*model, 4, 2);
  ScreenPutGlyph(*model, U'\u042B');
  EXPECT_EQ(Encode(), "\x1b[?25l\x1b[2H\x1b[0;37;40m\xe2\x98\xba\xe2\x96\x88\xc2\xb0\xd0\xab");
  ExpectTerminalShowsModel();
}

TEST_F(EncoderFixture, ControlCharactersNeverReachTheTerminal) {
  ScreenMoveCursor(*model, 1, 1);
  ScreenPutGlyph(*model, U'\x1b');
  ScreenPutGlyph(*model, U'\x9b');
  ScreenPutGlyph(*model, U'\x7f');
  std::string bytes = Encode();
  EXPECT_EQ(bytes.substr(bytes.find("m") + 1, 9), "\xe2\x86\x90\xef\xbf\xbd\xe2\x8c\x82");
}

TEST_F(EncoderFixture, FullScreenNeverScrollsTheTerminal) {
  Colors(15, 1);
  ScreenClear(*model);
  std::string bytes = Encode();
  EXPECT_EQ(Count(bytes, "\n"), 0);
  EXPECT_EQ(Count(bytes, "H"), CONSOLE_ROWS); // one move per row
  EXPECT_EQ(Count(bytes, "m"), 1);
  EXPECT_EQ(terminal->scrolls, 0);
  ExpectTerminalShowsModel();
  // The cell at the bottom right is written without the terminal scrolling.
  WriteAt(CONSOLE_COLS - 1, CONSOLE_ROWS, "!");
  ScreenMoveCursor(*model, CONSOLE_COLS, CONSOLE_ROWS);
  model->cells[CONSOLE_ROWS][CONSOLE_COLS].glyph = U'?';
  ScreenRowChanged(*model, CONSOLE_ROWS);
  Encode();
  EXPECT_EQ(terminal->scrolls, 0);
  ExpectTerminalShowsModel();
}

TEST_F(EncoderFixture, ScrollMovesTheWholeTerminalPicture) {
  Colors(7, 0);
  WriteAt(1, CONSOLE_ROWS, "X");
  WriteAt(5, 20, "Y");
  Encode();
  // A line end on the last row scrolls the model one row.
  WriteAt(2, CONSOLE_ROWS, "\r\n");
  EXPECT_EQ(model->scrollCount, 1u);
  // The new bottom row is sent again: terminals differ in how they colour it.
  EXPECT_EQ(Encode(), "\x1b[1;50r\x1b[50H\n\x1b[r\x1b[50H" + std::string(CONSOLE_COLS, ' '));
  EXPECT_EQ(terminal->scrolls, 1);
  // X and Y and what the program never wrote moved up with the terminal.
  ExpectTerminalShowsModel();
  EXPECT_EQ(terminal->cells[CONSOLE_ROWS - 1][1].glyph, U'X');
  EXPECT_EQ(terminal->cells[19][5].glyph, U'Y');

  // More rows than the screen holds: one screenful of line feeds.
  Colors(FG_WINDOW, 3);
  for (int i = 0; i < 60; ++i) ScreenLineFeed(*model);
  std::string bytes = Encode();
  EXPECT_EQ(Count(bytes, "\n"), CONSOLE_ROWS);
  ExpectTerminalShowsModel();
}

TEST_F(EncoderFixture, ForgottenPictureIsRepaintedWhole) {
  // Before anything is drawn there is nothing of the program's to repaint:
  // only the cursor is hidden again.
  ShownForget(*shown);
  EXPECT_EQ(Encode(), "\x1b[?25l");

  Colors(10, 4);
  WriteAt(3, 3, "hi");
  Encode();
  // The window lost its picture (resize): every cell is sent again, cells
  // never written as black blanks; a scroll that happened
  // meanwhile needs no line feeds.
  for (auto &line : terminal->cells)
    for (auto &cell : line) cell = VirtualTerminal::Cell{U'#', 31, 41};
  ShownForget(*shown);
  ScreenMoveCursor(*model, 1, CONSOLE_ROWS);
  ScreenLineFeed(*model);
  WriteAt(1, 1, "top");
  int scrollsBefore = terminal->scrolls;
  Encode();
  EXPECT_EQ(terminal->scrolls, scrollsBefore);
  ExpectTerminalShowsModel(U' ');
  for (int c = 1; c <= CONSOLE_COLS; ++c) EXPECT_EQ(terminal->cells[40][c].bg, ExpectedBackSgr(0));
  EXPECT_EQ(Encode(), "");
}

// Random drawing, frame after frame: the terminal always shows the model,
// and scrolls exactly as often as the model did.
TEST_F(EncoderFixture, RandomFramesKeepTheTerminalEqualToTheModel) {
  std::mt19937 random(20240611);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int frame = 0; frame < 300; ++frame) {
    int operations = pick(0, 40);
    for (int op = 0; op < operations; ++op) {
      switch (pick(0, 10)) {
      case 0: ScreenMoveCursor(*model, pick(0, 82), pick(0, 51)); break;
      case 10: model->cursorShown = pick(0, 1) == 1; break;
      case 1: model->fg = pick(0, 8) == 0 ? FG_WINDOW : static_cast<uint8_t>(pick(0, 15)); break;
      case 2: model->bg = pick(0, 8) == 0 ? BG_WINDOW : static_cast<uint8_t>(pick(0, 7)); break;
      case 3: ScreenWriteByte(*model, static_cast<uint8_t>(pick(0, 3) == 0 ? 10 : 13)); break;
      case 4:
        if (pick(0, 30) == 0) ScreenClear(*model);
        break;
      default:
        for (int n = pick(1, 90); n > 0; --n) ScreenWriteByte(*model, static_cast<uint8_t>(pick(0, 255)));
      }
    }
    uint32_t scrolledBefore = shown->scrollCount;
    int terminalScrollsBefore = terminal->scrolls;
    Encode();
    uint32_t scrolled = model->scrollCount - scrolledBefore;
    ASSERT_EQ(static_cast<uint32_t>(terminal->scrolls - terminalScrollsBefore),
              scrolled > CONSOLE_ROWS ? CONSOLE_ROWS : scrolled)
        << "frame " << frame;
    ExpectTerminalShowsModel();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Encode(), "") << "a second frame with no change, frame " << frame;
  }
}

} // namespace

// ------------------------------------------------------------- notices

TEST(NoticeWords, LinesBreakBetweenWordsAndOnlyALongerWordIsCut) {
  struct Case {
    const char *text;
    int width;
    const char *line; // the first line
    const char *rest; // where the next begins
  };
  const Case cases[] = {
      {"Saved mine.", 20, "Saved mine.", ""},
      {"Enlarge the window to go on.", 11, "Enlarge the", "window to go on."},
      {"Enlarge the window", 7, "Enlarge", "the window"},
      {"ab   cd", 4, "ab", "cd"},
      {"LEVELS\\averyveryverylongname", 10, "LEVELS\\ave", "ryveryverylongname"},
  };
  for (const Case &c : cases) {
    int length = static_cast<int>(std::strlen(c.text));
    int next = 0;
    int shown = LineOfWords(c.text, length, c.width, next);
    EXPECT_EQ(std::string(c.text, static_cast<size_t>(shown)), c.line) << c.text;
    EXPECT_EQ(std::string(c.text + next), c.rest) << c.text;
  }
}

TEST(NoticeWords, TheBottomBarFillsTheRowButItsLastCell) {
  char bar[BOTTOM_BAR_BYTES];
  std::string text(70, 'a');
  text += " tail-beyond-the-row";
  std::string bytes(bar, static_cast<size_t>(EncodeBottomBar(text.c_str(), bar)));
  EXPECT_EQ(bytes, "\x1b[50;1H\x1b[0;7m" + std::string(70, 'a') + std::string(9, ' ') + "\x1b[0m");
}
