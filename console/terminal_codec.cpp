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

void AppendNumber(OutputBuffer &out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) Append(out, &digits[--count], 1);
}

// The first output of a frame hides the cursor so it does not flicker across
// the screen while cells are drawn.
void BeginOutput(OutputBuffer &out) {
  if (out.length == 0) AppendText(out, "\x1b[?25l");
}

void MoveTerminalCursor(OutputBuffer &out, ShownScreen &shown, int column, int row) {
  if (shown.cursorColumn == column && shown.cursorRow == row) return;
  BeginOutput(out);
  AppendText(out, "\x1b[");
  AppendNumber(out, row);
  Append(out, ";", 1);
  AppendNumber(out, column);
  Append(out, "H", 1);
  shown.cursorColumn = column;
  shown.cursorRow = row;
}

void SetTerminalColors(OutputBuffer &out, ShownScreen &shown, uint8_t fg, uint8_t bg) {
  if (shown.fg == fg && shown.bg == bg) return;
  BeginOutput(out);
  bool unknown = shown.fg == COLOR_UNKNOWN || shown.bg == COLOR_UNKNOWN;
  AppendText(out, unknown ? "\x1b[0;" : "\x1b[");
  if (unknown || shown.fg != fg) AppendNumber(out, AnsiTextColor(fg));
  if (unknown || (shown.fg != fg && shown.bg != bg)) Append(out, ";", 1);
  if (unknown || shown.bg != bg) AppendNumber(out, AnsiBackColor(bg));
  Append(out, "m", 1);
  shown.fg = fg;
  shown.bg = bg;
}

// Control characters would act on the terminal instead of showing.
char32_t ShowableGlyph(char32_t glyph) {
  if (glyph < 0x20) return Cp437Glyph(static_cast<uint8_t>(glyph));
  if (glyph == 0x7F) return HOUSE_GLYPH;
  if ((glyph >= 0x80 && glyph < 0xA0) || (glyph >= 0xD800 && glyph < 0xE000) || glyph > 0x10FFFF)
    return REPLACEMENT_GLYPH;
  return glyph;
}

void SendCell(OutputBuffer &out, ShownScreen &shown, int column, int row, const ScreenCell &cell) {
  BeginOutput(out);
  MoveTerminalCursor(out, shown, column, row);
  SetTerminalColors(out, shown, cell.fg, cell.bg);
  char utf8[4];
  Append(out, utf8, EncodeUtf8(ShowableGlyph(cell.glyph), utf8));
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
  BeginOutput(out);
  AppendText(out, "\x1b[1;");
  AppendNumber(out, SCROLL_MARGIN_ROWS);
  Append(out, "r", 1);
  shown.cursorColumn = 0; // setting the margins homes the cursor on some terminals only
  MoveTerminalCursor(out, shown, 1, CONSOLE_ROWS);
  SetTerminalColors(out, shown, model.fg, model.bg); // the new rows are blank in these colours
  for (int i = 0; i < rows; ++i) Append(out, "\n", 1);
  AppendText(out, "\x1b[r");
  shown.cursorColumn = 0;
  shown.cursorRow = 0;
  ShiftShownRows(shown, rows);
}

bool SameCell(const ScreenCell &a, const ScreenCell &b) {
  return a.written && b.written && a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg;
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
  shown.scrollCount = model.scrollCount;
  shown.cursorColumn = 0;
  shown.cursorRow = 0;
  shown.fg = COLOR_UNKNOWN;
  shown.bg = COLOR_UNKNOWN;
  shown.drawn = false;
  shown.repaint = false;
}

void ShownForget(ShownScreen &shown) {
  for (int row = 1; row <= CONSOLE_ROWS; ++row)
    for (int column = 1; column <= CONSOLE_COLS; ++column) shown.cells[row][column].written = false;
  shown.cursorColumn = 0;
  shown.cursorRow = 0;
  shown.fg = COLOR_UNKNOWN;
  shown.bg = COLOR_UNKNOWN;
  // Before anything was drawn the window's content is not the program's to repaint.
  shown.repaint = shown.drawn;
}

void EncodeFrame(const ScreenModel &model, ShownScreen &shown, OutputBuffer &out) {
  out.length = 0;
  FollowScroll(model, shown, out);
  const ScreenCell windowBlank{U' ', FG_WINDOW, BG_WINDOW, true};
  for (int row = 1; row <= CONSOLE_ROWS; ++row) {
    for (int column = 1; column <= CONSOLE_COLS; ++column) {
      const ScreenCell &cell = model.cells[row][column];
      if (!cell.written && !shown.repaint) continue; // keeps what the window showed
      const ScreenCell &wanted = cell.written ? cell : windowBlank;
      if (SameCell(wanted, shown.cells[row][column])) continue;
      SendCell(out, shown, column, row, wanted);
    }
  }
  shown.repaint = false;
  if (shown.drawn) MoveTerminalCursor(out, shown, model.cursorColumn, model.cursorRow);
  if (out.length > 0) AppendText(out, "\x1b[?25h");
}
