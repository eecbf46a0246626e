// Key decoding and output encoding of the terminal backend.
#include "terminal_codec.h"

namespace {

constexpr uint8_t BYTE_ESCAPE = 27;
constexpr uint8_t BYTE_RETURN = 13;
constexpr uint8_t BYTE_LINE_FEED = 10;
constexpr uint8_t BYTE_BACKSPACE = 8;
constexpr uint8_t BYTE_DELETE = 127;
constexpr int FIRST_HIGH_BYTE = 128; // code page 437 characters beyond ASCII start here

// ------------------------------------------------------------ key queue

int QueueSlot(const KeyDecoder &decoder, int offset) {
  return (decoder.queueStart - 1 + offset) % KEY_QUEUE_CAPACITY + 1;
}

void PushCode(KeyDecoder &decoder, int code) {
  if (decoder.queueCount >= KEY_QUEUE_CAPACITY) return; // a full keyboard buffer drops the key
  decoder.queue[QueueSlot(decoder, decoder.queueCount)] = static_cast<uint8_t>(code);
  ++decoder.queueCount;
}

// A key without a character is two codes; both go in or neither.
void PushExtended(KeyDecoder &decoder, int scan) {
  if (decoder.queueCount > KEY_QUEUE_CAPACITY - 2) return;
  PushCode(decoder, KEY_EXTENDED);
  PushCode(decoder, scan);
}

// ------------------------------------------------------------ sequences

int FirstParam(const KeyDecoder &decoder) { return decoder.paramCount >= 1 ? decoder.params[1] : 0; }

// Final letters shared by the CSI and SS3 forms; 0 when the letter names no key.
int ScanOfLetter(uint8_t final) {
  switch (final) {
  case 'A': return SCAN_UP;
  case 'B': return SCAN_DOWN;
  case 'C': return SCAN_RIGHT;
  case 'D': return SCAN_LEFT;
  case 'H': return SCAN_HOME;
  case 'F': return SCAN_END;
  case 'P': return SCAN_F1;
  case 'Q': return SCAN_F1 + 1;
  case 'R': return SCAN_F1 + 2;
  case 'S': return SCAN_F1 + 3;
  default: return 0;
  }
}

// ESC [ n ~ : the VT220 numbering of the editing and function keys.
int ScanOfTildeNumber(int number) {
  switch (number) {
  case 1: return SCAN_HOME;
  case 2: return SCAN_INSERT;
  case 3: return SCAN_DELETE;
  case 4: return SCAN_END;
  case 5: return SCAN_PAGE_UP;
  case 6: return SCAN_PAGE_DOWN;
  case 7: return SCAN_HOME;
  case 8: return SCAN_END;
  case 11:
  case 12:
  case 13:
  case 14:
  case 15: return SCAN_F1 + number - 11;
  case 17:
  case 18:
  case 19:
  case 20:
  case 21: return SCAN_F1 + 5 + number - 17;
  case 23: return SCAN_F11;
  case 24: return SCAN_F12;
  default: return 0;
  }
}

void DeliverScan(KeyDecoder &decoder, int scan) {
  if (scan != 0) PushExtended(decoder, scan); // an unknown sequence is dropped whole
}

// Modifier numbers (ESC [ 1 ; 5 A) are read but ignored: the plain key.
void FinishCsi(KeyDecoder &decoder, uint8_t final) {
  if (decoder.foreign) return;
  DeliverScan(decoder, final == '~' ? ScanOfTildeNumber(FirstParam(decoder)) : ScanOfLetter(final));
}

void StartSequence(KeyDecoder &decoder, DecoderStage stage) {
  decoder.stage = stage;
  decoder.paramCount = 0;
  decoder.foreign = false;
  for (int i = 1; i <= KEY_PARAMS_MAX; ++i) decoder.params[i] = 0;
}

void AddDigit(KeyDecoder &decoder, uint8_t digit) {
  if (decoder.paramCount == 0) decoder.paramCount = 1;
  int &param = decoder.params[decoder.paramCount];
  param = param * 10 + (digit - '0');
  if (param > KEY_PARAM_LIMIT) param = KEY_PARAM_LIMIT;
}

void NextParam(KeyDecoder &decoder) {
  if (decoder.paramCount == 0) decoder.paramCount = 1; // "; 5" : the first one left out
  if (decoder.paramCount < KEY_PARAMS_MAX) ++decoder.paramCount;
}

bool IsFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// --------------------------------------------------------------- UTF-8

// The code-page-437 byte that shows this character; 0 when there is none.
int Cp437ByteOf(char32_t character) {
  for (int byte = FIRST_HIGH_BYTE; byte <= 255; ++byte)
    if (Cp437Glyph(static_cast<uint8_t>(byte)) == character) return byte;
  return 0;
}

void DeliverCharacter(KeyDecoder &decoder, char32_t character) {
  int byte = Cp437ByteOf(character);
  if (byte != 0) PushCode(decoder, byte);
}

void StartUtf8(KeyDecoder &decoder, char32_t bits, int missing) {
  decoder.stage = STAGE_UTF8;
  decoder.utf8Value = bits;
  decoder.utf8Missing = missing;
}

// ------------------------------------------------------------ the stages

void GroundByte(KeyDecoder &decoder, uint8_t b) {
  bool afterReturn = decoder.afterReturn;
  decoder.afterReturn = false;
  if (b == BYTE_ESCAPE) {
    decoder.stage = STAGE_ESCAPE;
  } else if (b == BYTE_RETURN) {
    PushCode(decoder, KEY_ENTER);
    decoder.afterReturn = true;
  } else if (b == BYTE_LINE_FEED) {
    if (!afterReturn) PushCode(decoder, KEY_ENTER);
  } else if (b == BYTE_DELETE || b == BYTE_BACKSPACE) {
    PushCode(decoder, KEY_BACKSPACE);
  } else if (b == 0) {
    // Ctrl-Space: a code 0 would read as the start of an extended key.
  } else if (b < 0x80) {
    PushCode(decoder, b);
  } else if (b >= 0xC2 && b <= 0xDF) {
    StartUtf8(decoder, b & 0x1F, 1);
  } else if (b >= 0xE0 && b <= 0xEF) {
    StartUtf8(decoder, b & 0x0F, 2);
  } else if (b >= 0xF0 && b <= 0xF4) {
    StartUtf8(decoder, b & 0x07, 3);
  }
  // Any other byte of 128 or more starts no character: dropped.
}

// A byte that cannot continue the sequence: the sequence is dropped and the
// byte read afresh.
void AbandonSequence(KeyDecoder &decoder, uint8_t b) {
  decoder.stage = STAGE_GROUND;
  GroundByte(decoder, b);
}

void EscapeByte(KeyDecoder &decoder, uint8_t b) {
  if (b == '[') {
    StartSequence(decoder, STAGE_CSI);
  } else if (b == 'O') {
    StartSequence(decoder, STAGE_SS3);
  } else {
    // Escape followed at once by another key (or Alt with a key): both count.
    PushCode(decoder, KEY_ESCAPE);
    AbandonSequence(decoder, b);
  }
}

void CsiByte(KeyDecoder &decoder, uint8_t b) {
  if (b >= '0' && b <= '9') {
    AddDigit(decoder, b);
  } else if (b == ';' || b == ':') {
    NextParam(decoder);
  } else if (b >= 0x3C && b <= 0x3F) {
    decoder.foreign = true; // private marker: a report, not a key
  } else if (b >= 0x20 && b <= 0x2F) {
    decoder.foreign = true; // intermediate byte
  } else if (b == '[' && decoder.paramCount == 0 && !decoder.foreign) {
    decoder.stage = STAGE_CSI_LINUX;
  } else if (IsFinalByte(b)) {
    FinishCsi(decoder, b);
    decoder.stage = STAGE_GROUND;
  } else if (b == BYTE_ESCAPE) {
    decoder.stage = STAGE_ESCAPE;
  } else {
    AbandonSequence(decoder, b);
  }
}

void CsiLinuxByte(KeyDecoder &decoder, uint8_t b) {
  if (b >= 'A' && b <= 'E') {
    PushExtended(decoder, SCAN_F1 + (b - 'A'));
    decoder.stage = STAGE_GROUND;
  } else if (IsFinalByte(b)) {
    decoder.stage = STAGE_GROUND;
  } else if (b == BYTE_ESCAPE) {
    decoder.stage = STAGE_ESCAPE;
  } else {
    AbandonSequence(decoder, b);
  }
}

void Ss3Byte(KeyDecoder &decoder, uint8_t b) {
  if ((b >= '0' && b <= '9') || b == ';') {
    // modifier digits of some terminals (ESC O 5 A): ignored
  } else if (IsFinalByte(b)) {
    DeliverScan(decoder, ScanOfLetter(b));
    decoder.stage = STAGE_GROUND;
  } else if (b == BYTE_ESCAPE) {
    decoder.stage = STAGE_ESCAPE;
  } else {
    AbandonSequence(decoder, b);
  }
}

void Utf8Byte(KeyDecoder &decoder, uint8_t b) {
  if (!IsContinuation(b)) {
    AbandonSequence(decoder, b);
    return;
  }
  decoder.utf8Value = (decoder.utf8Value << 6) | (b & 0x3F);
  if (--decoder.utf8Missing > 0) return;
  decoder.stage = STAGE_GROUND;
  DeliverCharacter(decoder, decoder.utf8Value);
}

void DecodeByte(KeyDecoder &decoder, uint8_t b) {
  switch (decoder.stage) {
  case STAGE_GROUND: GroundByte(decoder, b); break;
  case STAGE_ESCAPE: EscapeByte(decoder, b); break;
  case STAGE_CSI: CsiByte(decoder, b); break;
  case STAGE_CSI_LINUX: CsiLinuxByte(decoder, b); break;
  case STAGE_SS3: Ss3Byte(decoder, b); break;
  case STAGE_UTF8: Utf8Byte(decoder, b); break;
  }
}

// ---------------------------------------------------------------- output

constexpr int SCROLL_MARGIN_ROWS = CONSOLE_ROWS;
// Console colour number -> ANSI colour number (the two orders of the
// red and blue bits differ).
constexpr int ANSI_OF_CONSOLE[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int SGR_TEXT_BASE = 30;
constexpr int SGR_TEXT_BRIGHT_BASE = 90;
constexpr int SGR_BACK_BASE = 40;
constexpr int SGR_TEXT_WINDOW = 39;
constexpr int SGR_BACK_WINDOW = 49;
constexpr uint8_t COLOR_BLACK_BACK = 0; // the console's background colour 0
constexpr char32_t REPLACEMENT_GLYPH = 0xFFFD;
constexpr char32_t HOUSE_GLYPH = 0x2302; // what code page 437 shows for byte 127

void Append(OutputBuffer &out, const char *bytes, int count) {
  if (out.length + count > OUTPUT_BUFFER_BYTES) return; // cannot happen: the buffer holds a full repaint
  for (int i = 0; i < count; ++i) out.bytes[out.length++] = bytes[i];
}

void AppendText(OutputBuffer &out, const char *text) {
  int count = 0;
  while (text[count] != 0) ++count;
  Append(out, text, count);
}

constexpr int NUMBER_DIGITS_MAX = 10;

// The decimal digits of a number that is not negative; returns how many.
int FormatNumber(int value, char *digits) {
  char reversed[NUMBER_DIGITS_MAX];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

void AppendNumber(OutputBuffer &out, int value) {
  char digits[NUMBER_DIGITS_MAX];
  Append(out, digits, FormatNumber(value, digits));
}

void AppendCsi(OutputBuffer &out, const char *sequence) {
  Append(out, "\x1b[", 2);
  AppendText(out, sequence);
}

// Drawing with the cursor shown would make it flicker across the screen, so
// the first output of a frame hides it when it may be showing.
void BeginOutput(OutputBuffer &out, ShownScreen &shown) {
  if (shown.cursor == CURSOR_HIDDEN) return;
  AppendCsi(out, "?25l");
  shown.cursor = CURSOR_HIDDEN;
}

bool IsBlank(char32_t glyph) { return glyph == U' '; }

// Control characters would act on the terminal instead of showing.
char32_t ShowableGlyph(char32_t glyph) {
  if (glyph < 0x20) return Cp437Glyph(static_cast<uint8_t>(glyph));
  if (glyph == 0x7F) return HOUSE_GLYPH;
  if ((glyph >= 0x80 && glyph < 0xA0) || (glyph >= 0xD800 && glyph < 0xE000) || glyph > 0x10FFFF)
    return REPLACEMENT_GLYPH;
  return glyph;
}

int GlyphBytes(char32_t glyph) {
  char utf8[4];
  return EncodeUtf8(ShowableGlyph(glyph), utf8);
}

void AppendGlyph(OutputBuffer &out, char32_t glyph) {
  char utf8[4];
  Append(out, utf8, EncodeUtf8(ShowableGlyph(glyph), utf8));
}

// ------------------------------------------------------- cursor motion

// A way to move the cursor: control bytes, then cells of the target row sent
// again as they are shown (from resendFrom up to the target column).
constexpr int MOTION_BYTES_MAX = 24;
constexpr int NO_RESEND = 0;
constexpr int RESEND_COST_LIMIT = 16; // a longer run of cells is never the cheaper way

struct Motion {
  char bytes[MOTION_BYTES_MAX];
  int length;
  int resendFrom; // first column sent again, NO_RESEND for none
  int resendBytes;
};

int Cost(const Motion &motion) { return motion.length + motion.resendBytes; }

void AddBytes(Motion &motion, const char *bytes, int count) {
  for (int i = 0; i < count; ++i) motion.bytes[motion.length++] = bytes[i];
}

void AddNumber(Motion &motion, int value) {
  char digits[NUMBER_DIGITS_MAX];
  AddBytes(motion, digits, FormatNumber(value, digits));
}

// ESC [ n final, the number left out when it is 1.
void AddCountedCsi(Motion &motion, int count, char final) {
  AddBytes(motion, "\x1b[", 2);
  if (count != 1) AddNumber(motion, count);
  AddBytes(motion, &final, 1);
}

// ESC [ row ; column H, with the parts that are 1 left out.
Motion AbsoluteMotion(int column, int row) {
  Motion motion{};
  AddBytes(motion, "\x1b[", 2);
  if (row != 1 || column != 1) AddNumber(motion, row);
  if (column != 1) {
    AddBytes(motion, ";", 1);
    AddNumber(motion, column);
  }
  AddBytes(motion, "H", 1);
  return motion;
}

// The cells from..to-1 of a row, sent again, look exactly as they do now:
// each shows what the model has, in the colours in force (a blank only
// needs its background). Their bytes, or -1 when they cannot be sent again.
int ResendBytes(const ScreenModel &model, const ShownScreen &shown, int row, int from, int to) {
  int bytes = 0;
  for (int column = from; column < to; ++column) {
    const ScreenCell &cell = shown.cells[row][column];
    const ScreenCell &wanted = model.cells[row][column];
    if (!cell.written || !wanted.written || cell.glyph != wanted.glyph || cell.bg != shown.bg ||
        cell.bg != wanted.bg)
      return -1;
    if (!IsBlank(cell.glyph) && (cell.fg != shown.fg || wanted.fg != shown.fg)) return -1;
    bytes += GlyphBytes(cell.glyph);
    if (bytes > RESEND_COST_LIMIT) return -1;
  }
  return bytes;
}

void KeepCheaper(Motion &best, const Motion &candidate) {
  if (Cost(candidate) < Cost(best)) best = candidate;
}

// From column `from` to column `to` on the row the cursor is on, after the
// bytes already in `start`.
Motion AlongRow(const ScreenModel &model, const ShownScreen &shown, const Motion &start, int row, int from,
                int to) {
  if (from == to) return start;
  Motion best = start;
  AddCountedCsi(best, to > from ? to - from : from - to, to > from ? 'C' : 'D');
  if (to > from) {
    int resend = ResendBytes(model, shown, row, from, to);
    if (resend >= 0) {
      Motion again = start;
      again.resendFrom = from;
      again.resendBytes = resend;
      KeepCheaper(best, again);
    }
  } else if (from - to <= MOTION_BYTES_MAX - start.length) {
    Motion back = start;
    for (int i = to; i < from; ++i) AddBytes(back, "\b", 1);
    KeepCheaper(best, back);
  }
  Motion absolute = start;
  AddCountedCsi(absolute, to, 'G');
  KeepCheaper(best, absolute);
  if (from != 1) {
    Motion home = start;
    AddBytes(home, "\r", 1);
    KeepCheaper(best, AlongRow(model, shown, home, row, 1, to));
  }
  return best;
}

// The cheapest of the absolute move, a move up or down followed by one
// along the row, and (one row down) a line end followed by one along it.
Motion CheapestMotion(const ScreenModel &model, const ShownScreen &shown, int column, int row) {
  Motion best = AbsoluteMotion(column, row);
  if (shown.cursorColumn == 0) return best;
  Motion vertical{};
  if (row != shown.cursorRow)
    AddCountedCsi(vertical, row > shown.cursorRow ? row - shown.cursorRow : shown.cursorRow - row,
                  row > shown.cursorRow ? 'B' : 'A');
  KeepCheaper(best, AlongRow(model, shown, vertical, row, shown.cursorColumn, column));
  if (row == shown.cursorRow + 1) {
    Motion lineEnd{};
    AddBytes(lineEnd, "\r\n", 2);
    KeepCheaper(best, AlongRow(model, shown, lineEnd, row, 1, column));
  }
  return best;
}

void MoveTerminalCursor(const ScreenModel &model, OutputBuffer &out, ShownScreen &shown, int column,
                        int row) {
  if (shown.cursorColumn == column && shown.cursorRow == row) return;
  Motion motion = CheapestMotion(model, shown, column, row);
  Append(out, motion.bytes, motion.length);
  if (motion.resendFrom != NO_RESEND)
    for (int k = motion.resendFrom; k < column; ++k) AppendGlyph(out, shown.cells[row][k].glyph);
  shown.cursorColumn = column;
  shown.cursorRow = row;
}

// -------------------------------------------------------------- colours

// A blank shows only its background, so its text colour is left as it is.
void SetTerminalColors(OutputBuffer &out, ShownScreen &shown, uint8_t fg, uint8_t bg, bool fgShows) {
  bool unknown = shown.fg == COLOR_UNKNOWN || shown.bg == COLOR_UNKNOWN;
  bool setFg = fgShows && (unknown || shown.fg != fg);
  bool setBg = unknown || shown.bg != bg;
  if (!setFg && !setBg) return;
  BeginOutput(out, shown);
  AppendText(out, unknown ? "\x1b[0;" : "\x1b[");
  if (setFg) AppendNumber(out, AnsiTextColor(fg));
  if (setFg && setBg) Append(out, ";", 1);
  if (setBg) AppendNumber(out, AnsiBackColor(bg));
  Append(out, "m", 1);
  if (unknown) shown.fg = FG_WINDOW; // the reset gave the window's text colour
  if (setFg) shown.fg = fg;
  shown.bg = bg;
}

void SendCell(const ScreenModel &model, OutputBuffer &out, ShownScreen &shown, int column, int row,
              const ScreenCell &cell) {
  BeginOutput(out, shown);
  MoveTerminalCursor(model, out, shown, column, row);
  SetTerminalColors(out, shown, cell.fg, cell.bg, !IsBlank(cell.glyph));
  AppendGlyph(out, cell.glyph);
  shown.cells[row][column] = ScreenCell{cell.glyph, cell.fg, cell.bg, true};
  shown.drawn = true;
  // After the last column the terminal waits to wrap; where the next glyph
  // lands differs between terminals, so the next cell moves explicitly.
  if (column < CONSOLE_COLS) {
    shown.cursorColumn = column + 1;
  } else {
    shown.cursorColumn = 0;
    shown.cursorRow = 0;
  }
}

// Rows scrolled in are sent again whole: terminals differ in the colours
// they give a new line.
void ShiftShownRows(ShownScreen &shown, int rows) {
  for (int row = 1; row <= CONSOLE_ROWS; ++row)
    for (int column = 1; column <= CONSOLE_COLS; ++column)
      shown.cells[row][column] = row + rows <= CONSOLE_ROWS ? shown.cells[row + rows][column]
                                                            : ScreenCell{U' ', FG_WINDOW, BG_WINDOW, false};
}

// The terminal scrolls as the model did, so that what the program never
// wrote (the window's earlier content) moves up with the rest. The line
// feeds run inside a margin of the screen's 50 rows, so a taller window
// scrolls the same rows.
void FollowScroll(const ScreenModel &model, ShownScreen &shown, OutputBuffer &out) {
  uint32_t scrolled = model.scrollCount - shown.scrollCount;
  shown.scrollCount = model.scrollCount;
  if (scrolled == 0 || shown.repaint) return;
  int rows = scrolled > static_cast<uint32_t>(CONSOLE_ROWS) ? CONSOLE_ROWS : static_cast<int>(scrolled);
  BeginOutput(out, shown);
  AppendText(out, "\x1b[1;");
  AppendNumber(out, SCROLL_MARGIN_ROWS);
  Append(out, "r", 1);
  shown.cursorColumn = 0; // setting the margins homes the cursor on some terminals only
  MoveTerminalCursor(model, out, shown, 1, CONSOLE_ROWS);
  SetTerminalColors(out, shown, model.fg, model.bg, true); // the new rows are blank in these colours
  for (int i = 0; i < rows; ++i) Append(out, "\n", 1);
  AppendText(out, "\x1b[r");
  shown.cursorColumn = 0;
  shown.cursorRow = 0;
  ShiftShownRows(shown, rows);
}

// Two cells look the same: a blank's text colour does not show.
bool SameLook(const ScreenCell &a, const ScreenCell &b) {
  return a.written && b.written && a.glyph == b.glyph && a.bg == b.bg && (a.fg == b.fg || IsBlank(a.glyph));
}

// The terminal's colours in force already fit the cell.
bool ColorsInForce(const ShownScreen &shown, const ScreenCell &cell) {
  return shown.bg == cell.bg && (IsBlank(cell.glyph) || shown.fg == cell.fg);
}

// Sends the row's changed cells; with `inForceOnly` just the glyphs that
// need no colour change (a blank keeps its place in the row order: it only
// needs a background, which it is likely to share with its neighbours).
void EncodeRow(const ScreenModel &model, ShownScreen &shown, OutputBuffer &out, int row, bool inForceOnly) {
  // What the program never wrote showed the window's content, which is lost
  // once the window has to be repainted (it grew, the program came back
  // from a suspension): it is painted black, as the launchers clear the
  // window before a program starts, so a light window stays hidden.
  const ScreenCell lostBlank{U' ', FG_WINDOW, COLOR_BLACK_BACK, true};
  for (int column = 1; column <= CONSOLE_COLS; ++column) {
    const ScreenCell &cell = model.cells[row][column];
    if (!cell.written && !shown.repaint) continue; // keeps what the window showed
    const ScreenCell &wanted = cell.written ? cell : lostBlank;
    if (SameLook(wanted, shown.cells[row][column])) continue;
    if (inForceOnly && (IsBlank(wanted.glyph) || !ColorsInForce(shown, wanted))) continue;
    SendCell(model, out, shown, column, row, wanted);
  }
}

bool RowChanged(const ScreenModel &model, const ShownScreen &shown, int row) {
  return shown.everyRow || model.rowChanges[row] != shown.rowChangesSeen[row];
}

// The first cell to send, in row order, needs other colours than those in
// force.
bool FirstChangeNeedsColors(const ScreenModel &model, const ShownScreen &shown) {
  for (int row = 1; row <= CONSOLE_ROWS; ++row) {
    if (!RowChanged(model, shown, row)) continue;
    for (int column = 1; column <= CONSOLE_COLS; ++column) {
      const ScreenCell &cell = model.cells[row][column];
      if (!cell.written || SameLook(cell, shown.cells[row][column])) continue;
      return !ColorsInForce(shown, cell);
    }
  }
  return false;
}

// The cursor shows, where the model has it, only while the model wants it.
void PlaceCursor(const ScreenModel &model, ShownScreen &shown, OutputBuffer &out) {
  if (!model.cursorShown) {
    if (shown.cursor != CURSOR_HIDDEN) BeginOutput(out, shown);
    return;
  }
  if (shown.drawn) MoveTerminalCursor(model, out, shown, model.cursorColumn, model.cursorRow);
  if (shown.cursor != CURSOR_VISIBLE) AppendCsi(out, "?25h");
  shown.cursor = CURSOR_VISIBLE;
}

} // namespace

// ------------------------------------------------------------ key decoder

void KeyDecoderReset(KeyDecoder &decoder) {
  decoder.queueStart = 1;
  decoder.queueCount = 0;
  decoder.stage = STAGE_GROUND;
  decoder.paramCount = 0;
  decoder.foreign = false;
  decoder.utf8Value = 0;
  decoder.utf8Missing = 0;
  decoder.afterReturn = false;
}

void KeyDecoderFeed(KeyDecoder &decoder, const uint8_t *bytes, int count) {
  for (int i = 0; i < count; ++i) DecodeByte(decoder, bytes[i]);
}

bool KeyDecoderNext(KeyDecoder &decoder, int &code) {
  if (decoder.queueCount == 0) return false;
  code = decoder.queue[decoder.queueStart];
  decoder.queueStart = decoder.queueStart % KEY_QUEUE_CAPACITY + 1;
  --decoder.queueCount;
  return true;
}

bool KeyDecoderHasKey(const KeyDecoder &decoder) { return decoder.queueCount > 0; }

bool KeyDecoderPeek(const KeyDecoder &decoder, int &code) {
  if (decoder.queueCount == 0) return false;
  code = decoder.queue[decoder.queueStart];
  return true;
}

bool KeyDecoderAwaitsMore(const KeyDecoder &decoder) { return decoder.stage != STAGE_GROUND; }

void KeyDecoderTimeout(KeyDecoder &decoder) {
  if (decoder.stage == STAGE_ESCAPE) PushCode(decoder, KEY_ESCAPE);
  decoder.stage = STAGE_GROUND;
}

int KeyDecoderRoom(const KeyDecoder &decoder) {
  return (KEY_QUEUE_CAPACITY - decoder.queueCount) / KEY_CODES_PER_BYTE;
}

// ---------------------------------------------------------------- encoder

int AnsiTextColor(uint8_t color) {
  if (color == FG_WINDOW) return SGR_TEXT_WINDOW;
  if (color >= 8) return SGR_TEXT_BRIGHT_BASE + ANSI_OF_CONSOLE[color & 7];
  return SGR_TEXT_BASE + ANSI_OF_CONSOLE[color];
}

int AnsiBackColor(uint8_t color) {
  if (color == BG_WINDOW) return SGR_BACK_WINDOW;
  return SGR_BACK_BASE + ANSI_OF_CONSOLE[color & 7];
}

void ShownReset(ShownScreen &shown, const ScreenModel &model) {
  for (int row = 1; row <= CONSOLE_ROWS; ++row)
    for (int column = 1; column <= CONSOLE_COLS; ++column)
      shown.cells[row][column] = ScreenCell{U' ', FG_WINDOW, BG_WINDOW, false};
  shown.everyRow = true;
  shown.scrollCount = model.scrollCount;
  shown.cursorColumn = 0;
  shown.cursorRow = 0;
  shown.fg = COLOR_UNKNOWN;
  shown.bg = COLOR_UNKNOWN;
  shown.cursor = CURSOR_UNKNOWN;
  shown.drawn = false;
  shown.repaint = false;
}

void ShownForget(ShownScreen &shown) {
  for (int row = 1; row <= CONSOLE_ROWS; ++row)
    for (int column = 1; column <= CONSOLE_COLS; ++column) shown.cells[row][column].written = false;
  shown.everyRow = true;
  shown.cursorColumn = 0;
  shown.cursorRow = 0;
  shown.fg = COLOR_UNKNOWN;
  shown.bg = COLOR_UNKNOWN;
  shown.cursor = CURSOR_UNKNOWN;
  // Before anything was drawn the window's content is not the program's to repaint.
  shown.repaint = shown.drawn;
}

void EncodeFrame(const ScreenModel &model, ShownScreen &shown, OutputBuffer &out) {
  out.length = 0;
  FollowScroll(model, shown, out);
  // When the frame would begin by changing colours, the glyphs in the
  // colours the previous frame left go first: a frame whose cells alternate
  // between colours (a portal's glow) then changes them once, not twice.
  if (!shown.repaint && FirstChangeNeedsColors(model, shown))
    for (int row = 1; row <= CONSOLE_ROWS; ++row)
      if (RowChanged(model, shown, row)) EncodeRow(model, shown, out, row, true);
  for (int row = 1; row <= CONSOLE_ROWS; ++row) {
    if (!RowChanged(model, shown, row)) continue;
    shown.rowChangesSeen[row] = model.rowChanges[row];
    EncodeRow(model, shown, out, row, false);
  }
  shown.everyRow = false;
  shown.repaint = false;
  PlaceCursor(model, shown, out);
}

// ---------------------------------------------------------------- notices

int LineOfWords(const char *text, int length, int width, int &next) {
  if (length <= width) {
    next = length;
    return length;
  }
  int cut = width;
  while (cut > 0 && text[cut] != ' ') --cut;
  if (cut == 0) {
    next = width;
    return width;
  }
  int shown = cut;
  while (shown > 0 && text[shown - 1] == ' ') --shown;
  next = cut;
  while (next < length && text[next] == ' ') ++next;
  return shown;
}

int EncodeBottomBar(const char *text, char *out) {
  constexpr int BAR_WIDTH = CONSOLE_COLS - 1; // a glyph in the last cell of the last row would scroll
  constexpr char START[] = "\x1b[50;1H\x1b[0;7m";
  constexpr char END[] = "\x1b[0m";
  static_assert(CONSOLE_ROWS == 50, "the bar's move names the bottom row");
  int length = 0;
  for (const char *c = START; *c != 0; ++c) out[length++] = *c;
  int textLength = 0;
  while (text[textLength] != 0) ++textLength;
  int next = 0;
  int shown = LineOfWords(text, textLength, BAR_WIDTH, next);
  // A notice is printable ASCII (ConsoleShowNotice), one byte a cell.
  for (int i = 0; i < shown; ++i) out[length++] = text[i];
  for (int column = shown; column < BAR_WIDTH; ++column) out[length++] = ' ';
  for (const char *c = END; *c != 0; ++c) out[length++] = *c;
  return length;
}
