// The pure pieces of the terminal backend: turning the bytes a terminal sends
// into key codes, and turning changes of the screen model into the bytes that
// show them. Neither touches a file descriptor, so both are tested by feeding
// them bytes and models.
#pragma once

#include <cstdint>

#include "keys.h"
#include "screen.h"

// ----------------------------------------------------------------- keys

constexpr int KEY_QUEUE_CAPACITY = 64; // key codes decoded but not yet read
constexpr int KEY_PARAMS_MAX = 4;      // numbers kept of one control sequence
constexpr int KEY_PARAM_LIMIT = 9999;  // a parameter stops growing here
// A byte fed to the decoder yields at most this many key codes.
constexpr int KEY_CODES_PER_BYTE = 2;

// Where the decoder stands inside a multi-byte input.
enum DecoderStage : uint8_t {
  STAGE_GROUND,    // between keys
  STAGE_ESCAPE,    // after ESC: a lone Escape or the start of a sequence
  STAGE_CSI,       // after ESC [
  STAGE_CSI_LINUX, // after ESC [ [ (function keys of the Linux console)
  STAGE_SS3,       // after ESC O
  STAGE_UTF8,      // inside a UTF-8 character
};

struct KeyDecoder {
  uint8_t queue[KEY_QUEUE_CAPACITY + 1]; // ring of decoded codes, slots 1..capacity
  int queueStart;                        // slot of the oldest code
  int queueCount;
  DecoderStage stage;
  int params[KEY_PARAMS_MAX + 1]; // numbers of the sequence being read, 1-based
  int paramCount;
  bool foreign;       // the sequence has a private marker or intermediate: dropped whole
  char32_t utf8Value; // character bits gathered so far
  int utf8Missing;    // continuation bytes still expected
  bool afterReturn;   // the last byte was CR, so a LF right after it is the same Enter
};

void KeyDecoderReset(KeyDecoder &decoder);
// Decodes bytes as the terminal sent them; a sequence may be split anywhere.
void KeyDecoderFeed(KeyDecoder &decoder, const uint8_t *bytes, int count);
// Takes the oldest decoded code; false when none is waiting.
bool KeyDecoderNext(KeyDecoder &decoder, int &code);
bool KeyDecoderHasKey(const KeyDecoder &decoder);
// The oldest decoded code, left in the queue; false when none is waiting.
bool KeyDecoderPeek(const KeyDecoder &decoder, int &code);
// True while the decoder holds the start of a sequence or character and
// waits to see whether more follows.
bool KeyDecoderAwaitsMore(const KeyDecoder &decoder);
// No more bytes came in time: an ESC on its own is the Escape key; any other
// unfinished sequence or character is dropped.
void KeyDecoderTimeout(KeyDecoder &decoder);
// How many bytes may be fed without the queue overflowing.
int KeyDecoderRoom(const KeyDecoder &decoder);

// -------------------------------------------------------------- output

constexpr uint8_t COLOR_UNKNOWN = 255; // the terminal's colours are not known
// Worst case of one cell: a cursor move (ESC[50;80H), a colour change that
// resets first (ESC[0;97;49m) and a four-byte glyph.
constexpr int CELL_BYTES_MAX = 8 + 11 + 4;
// Scrolling (margins, move, up to a screen of line feeds, reset), cursor
// hide and show, the final cursor move, with room to spare.
constexpr int FRAME_EXTRA_BYTES = 1024;
constexpr int OUTPUT_BUFFER_BYTES = CONSOLE_COLS * CONSOLE_ROWS * 24 + FRAME_EXTRA_BYTES;
static_assert(CONSOLE_COLS * CONSOLE_ROWS * CELL_BYTES_MAX + FRAME_EXTRA_BYTES <= OUTPUT_BUFFER_BYTES,
              "a full repaint must fit the output buffer");

struct OutputBuffer {
  char bytes[OUTPUT_BUFFER_BYTES];
  int length;
};

// Whether the terminal shows its cursor, as far as the backend knows.
enum CursorVisibility : uint8_t { CURSOR_UNKNOWN, CURSOR_HIDDEN, CURSOR_VISIBLE };

// What the terminal shows, as far as the backend knows it.
struct ShownScreen {
  // written false: the terminal shows there whatever it showed before.
  ScreenCell cells[CONSOLE_ROWS + 1][CONSOLE_COLS + 1];
  uint32_t rowChangesSeen[CONSOLE_ROWS + 1]; // the model's rowChanges when each row was last looked at
  bool everyRow;                             // look at every row next time, changed or not
  uint32_t scrollCount;                      // the model's scrollCount that the terminal has followed
  int cursorColumn;                          // where the terminal cursor stands; 0 when not known
  int cursorRow;
  uint8_t fg; // the colours in force on the terminal, or COLOR_UNKNOWN
  uint8_t bg;
  CursorVisibility cursor;
  bool drawn;   // a cell has been sent: from then on the cursor is the program's
  bool repaint; // the terminal lost the picture: send every cell next time
};

// The terminal at start: nothing known of its content, cursor or colours.
void ShownReset(ShownScreen &shown, const ScreenModel &model);
// The terminal's picture is lost (resize, resume): the next frame sends every
// cell, cells never written as blanks in the window's colours.
void ShownForget(ShownScreen &shown);
// Fills `out` with the bytes that make the terminal show the model: scrolls
// as the model scrolled, sends the cells that differ from what is shown in
// the rows written since the last frame, and shows the cursor where the
// model has it while the model wants it shown, hiding it otherwise. Nothing
// when all is shown.
void EncodeFrame(const ScreenModel &model, ShownScreen &shown, OutputBuffer &out);

// SGR numbers of the console colours (FG_WINDOW / BG_WINDOW: the window's own).
int AnsiTextColor(uint8_t color);
int AnsiBackColor(uint8_t color);

// ---------------------------------------------------------------- notices

// How much of text[0..length) goes on one line of `width` columns: the
// words that fit whole, or, for one word longer than the line, as much of
// it as fits. `next` is where the line after it begins (its blanks skipped).
int LineOfWords(const char *text, int length, int width, int &next);

// A notice over the picture's bottom row, in reverse video, cut between
// words where it is longer than the row (whose last cell it leaves alone):
// the bytes, without saving or restoring the cursor, into `out`; returns
// their count.
constexpr int BOTTOM_BAR_BYTES = 3 * CONSOLE_COLS + 32;
int EncodeBottomBar(const char *text, char *out);
