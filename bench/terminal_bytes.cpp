// The terminal bytes of the game's own frames: every level solution and
// all.keys is played headless, and after each frame the screen model is fed
// to three outputs side by side: the project's encoder, a terminal library
// (ncurses with doupdate on an xterm-256color description, fed the same
// cells) and the naive output of a cursor move, two colour settings and the
// character for each changed cell. Prints the byte counts and their ratios,
// where the project's bytes go, and the bytes of one walking step. Asserts
// nothing: the figures are for reading.
//
// terminal_bytes --stream SOLUTION FOLDER writes instead the encoder's bytes
// of one solution (SOLUTION.keys; "all" for all.keys) to FOLDER/stream and,
// every few frames with output and after the last, where the stream stands
// and what the model shows then, to FOLDER/screens (one JSON line each), so
// that a test can play the bytes into a real terminal and compare.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game.h"
#include "headless.h"
#include "screen.h"
#include "terminal_codec.h"

// Last: the library's key names are macros that clash with the console's.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

namespace fs = std::filesystem;

constexpr wchar_t BODY_GLYPH = 0x256B;
constexpr wchar_t HEAD_GLYPH = 0x263A;
constexpr int WINDOW_PAIR_INDEX = 16; // the window's own colour in the pair table
constexpr int ANSI_OF_CONSOLE[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int WALK_STEP_BYTES = 24; // what a walking step should cost at most

constexpr int STREAM_SCREEN_EVERY = 16; // frames with output between two compared screens

Game game;
ScreenCell before[CONSOLE_ROWS + 1][CONSOLE_COLS + 1]; // the model after the previous frame
ShownScreen shown;
OutputBuffer out;

// Where the project's bytes go.
struct Share {
  long motion = 0;  // cursor positions
  long glyphs = 0;  // characters (and cells re-sent as motion)
  long colours = 0; // SGR
  long cursor = 0;  // hiding and showing the cursor
  long other = 0;   // scrolling
};

struct Totals {
  long project = 0;
  long library = 0;
  long naive = 0;
  long frames = 0;
  long framesWithOutput = 0;
  Share share;
  std::vector<int> walkBytes; // of every walking step
  long walkMax = 0;
  std::string walkExample;
  std::string walkWorst;
};

// ------------------------------------------------------------ ncurses

struct Library {
  SCREEN *screen = nullptr;
  FILE *output = nullptr;
  FILE *input = nullptr;
  long written = 0;
};
Library library;

int CursesColor(uint8_t color, uint8_t window) {
  if (color == window) return -1;
  return (color >= 8 ? 8 : 0) + ANSI_OF_CONSOLE[color & 7];
}

short PairOf(const ScreenCell &cell) {
  int fg = cell.fg == FG_WINDOW ? WINDOW_PAIR_INDEX : cell.fg;
  int bg = cell.bg == BG_WINDOW ? 8 : cell.bg;
  return static_cast<short>(1 + fg * 9 + bg);
}

void LibraryOpen() {
  setenv("LINES", "50", 1);
  setenv("COLUMNS", "80", 1);
  int fd = memfd_create("curses-output", 0);
  library.output = fdopen(fd, "w+");
  library.input = std::fopen("/dev/null", "r");
  library.screen = newterm("xterm-256color", library.output, library.input);
  if (library.screen == nullptr) {
    std::fprintf(stderr, "terminal_bytes: no xterm-256color terminal description\n");
    std::exit(1);
  }
  set_term(library.screen);
  start_color();
  use_default_colors();
  for (int fg = 0; fg <= WINDOW_PAIR_INDEX; ++fg)
    for (int bg = 0; bg <= 8; ++bg) {
      ScreenCell cell{U' ', static_cast<uint8_t>(fg == WINDOW_PAIR_INDEX ? FG_WINDOW : fg),
                      static_cast<uint8_t>(bg == 8 ? BG_WINDOW : bg), true};
      init_pair(PairOf(cell), static_cast<short>(CursesColor(cell.fg, FG_WINDOW)),
                static_cast<short>(CursesColor(cell.bg, BG_WINDOW)));
    }
  // As a program that keeps the cursor hidden for the whole run and does not
  // care where it stands, as the project's encoder while no line is typed.
  curs_set(0);
  leaveok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  std::fflush(library.output);
  library.written = ftell(library.output);
}

void LibraryPut(int column, int row, const ScreenCell &cell) {
  wchar_t text[2] = {cell.written ? static_cast<wchar_t>(cell.glyph) : L' ', 0};
  cchar_t cc;
  setcchar(&cc, text, A_NORMAL, cell.written ? PairOf(cell) : 0, nullptr);
  mvwadd_wch(stdscr, row - 1, column - 1, &cc);
}

long LibraryFrame() {
  wnoutrefresh(stdscr);
  doupdate();
  std::fflush(library.output);
  long now = ftell(library.output);
  long bytes = now - library.written;
  library.written = now;
  return bytes;
}

void LibraryClose() {
  endwin();
  delscreen(library.screen);
  std::fclose(library.output);
  std::fclose(library.input);
}

// --------------------------------------------------------------- naive

int Digits(int value) { return value >= 10 ? 2 : 1; }

int NaiveCell(int column, int row, const ScreenCell &cell) {
  char utf8[4];
  int move = 4 + Digits(row) + Digits(column); // ESC [ row ; column H
  int colours = 5 + 5;                         // ESC [ 3x m  ESC [ 4x m
  return move + colours + EncodeUtf8(cell.glyph, utf8);
}

// ------------------------------------------------------------ project

// Splits the encoder's bytes into what they are for.
void Classify(const char *bytes, int length, Share &share) {
  int i = 0;
  while (i < length) {
    if (bytes[i] == 0x1b && i + 1 < length && bytes[i + 1] == '[') {
      int start = i;
      i += 2;
      bool privateMode = i < length && bytes[i] == '?';
      while (i < length && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
      char final = i < length ? bytes[i] : 0;
      ++i;
      long size = i - start;
      if (privateMode)
        share.cursor += size;
      else if (final == 'm')
        share.colours += size;
      else if (final == 'r')
        share.other += size;
      else
        share.motion += size;
    } else if (bytes[i] == '\r' || bytes[i] == '\b') {
      share.motion += 1;
      ++i;
    } else if (bytes[i] == '\n') {
      share.motion += 1; // line feeds move down (or scroll, counted alike)
      ++i;
    } else {
      share.glyphs += 1;
      ++i;
    }
  }
}

std::string Printable(const char *bytes, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1b)
      text += "ESC";
    else if (b == '\b')
      text += "\\b";
    else if (b == '\r')
      text += "\\r";
    else if (b == '\n')
      text += "\\n";
    else if (b == ' ')
      text += "\" \"";
    else
      text += static_cast<char>(b);
  }
  return text;
}

// -------------------------------------------------------------- stream

struct Stream {
  FILE *bytes = nullptr;
  FILE *screens = nullptr;
  long offset = 0;
  long outputFrames = 0;
};
Stream stream;

char ColorDigit(uint8_t color, uint8_t window) {
  return color == window ? 'w' : "0123456789abcdef"[color & 15];
}

// Where the stream stands and the model's cells: glyphs row by row, and the
// colours as one hexadecimal digit per cell ('w' the window's, '-' a cell
// never written).
void WriteScreen(const ScreenModel &model) {
  std::fprintf(stream.screens, "{\"offset\":%ld,\"glyphs\":[", stream.offset);
  std::string fg;
  std::string bg;
  for (int row = 1; row <= CONSOLE_ROWS; ++row) {
    std::fprintf(stream.screens, row > 1 ? ",\"" : "\"");
    for (int column = 1; column <= CONSOLE_COLS; ++column) {
      const ScreenCell &cell = model.cells[row][column];
      char utf8[4];
      char32_t glyph = cell.written ? cell.glyph : U' ';
      if (glyph == U'"' || glyph == U'\\') std::fputc('\\', stream.screens);
      std::fwrite(utf8, 1, static_cast<size_t>(EncodeUtf8(glyph, utf8)), stream.screens);
      fg += cell.written ? ColorDigit(cell.fg, FG_WINDOW) : '-';
      bg += cell.written ? ColorDigit(cell.bg, BG_WINDOW) : '-';
    }
    std::fprintf(stream.screens, "\"");
  }
  std::fprintf(stream.screens, "],\"fg\":\"%s\",\"bg\":\"%s\"}\n", fg.c_str(), bg.c_str());
}

void StreamFrame(const ScreenModel &model, bool last) {
  if (stream.bytes == nullptr) return;
  std::fwrite(out.bytes, 1, static_cast<size_t>(out.length), stream.bytes);
  stream.offset += out.length;
  if (out.length > 0) ++stream.outputFrames;
  if (last || (out.length > 0 && stream.outputFrames % STREAM_SCREEN_EVERY == 0)) WriteScreen(model);
}

// ------------------------------------------------------------- a frame

bool SameCell(const ScreenCell &a, const ScreenCell &b) {
  return a.written == b.written && a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg;
}

// A walking step: the head and the body one column over, two blanks behind.
bool IsWalkingStep(int changed, int heads, int bodies, int blanks) {
  return changed == 4 && heads == 1 && bodies == 1 && blanks == 2;
}

void FeedFrame(Totals &totals, bool last = false) {
  const ScreenModel &model = Screen();
  int changed = 0;
  int heads = 0;
  int bodies = 0;
  int blanks = 0;
  long naive = 0;
  for (int row = 1; row <= CONSOLE_ROWS; ++row)
    for (int column = 1; column <= CONSOLE_COLS; ++column) {
      const ScreenCell &cell = model.cells[row][column];
      if (SameCell(cell, before[row][column])) continue;
      before[row][column] = cell;
      ++changed;
      heads += cell.glyph == HEAD_GLYPH;
      bodies += cell.glyph == BODY_GLYPH;
      blanks += cell.glyph == U' ';
      naive += NaiveCell(column, row, cell);
      LibraryPut(column, row, cell);
    }
  EncodeFrame(model, shown, out);
  StreamFrame(model, last);
  Classify(out.bytes, out.length, totals.share);
  totals.project += out.length;
  totals.library += LibraryFrame();
  totals.naive += naive;
  ++totals.frames;
  if (out.length > 0) ++totals.framesWithOutput;
  if (IsWalkingStep(changed, heads, bodies, blanks)) {
    totals.walkBytes.push_back(out.length);
    if (out.length > totals.walkMax) {
      totals.walkMax = out.length;
      totals.walkWorst = Printable(out.bytes, out.length);
    }
    if (totals.walkExample.empty()) totals.walkExample = Printable(out.bytes, out.length);
  }
}

// ------------------------------------------------------------- a run

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path &path, const std::string &text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// A fresh working folder with the built-in levels, a step time of 0 and,
// when given, the saved level number.
void PrepareFolder(const fs::path &folder, int savedLevel) {
  fs::remove_all(folder);
  fs::create_directories(folder / "LEVELS");
  for (const auto &entry : fs::directory_iterator(LEVELS_DIR))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), folder / "LEVELS" / entry.path().filename());
  WriteFile(folder / "OPTIONS.DAT", "0\r\n");
  if (savedLevel > 0) WriteFile(folder / "SAVE.DAT", std::to_string(savedLevel) + "\r\n");
}

Totals PlaySolution(const fs::path &folder, const std::string &name, int savedLevel) {
  Totals totals;
  PrepareFolder(folder, savedLevel);
  fs::current_path(folder);
  HeadlessReset();
  std::string script = ReadFile(fs::path(LEVELS_DIR) / "solutions" / (name + ".keys"));
  char error[128];
  if (!HeadlessLoadScript(script.data(), script.size(), error, sizeof error)) {
    std::fprintf(stderr, "terminal_bytes: %s: %s\n", name.c_str(), error);
    std::exit(1);
  }
  // The terminal as the game finds it: nothing written, the window's colours.
  ScreenReset(Screen());
  for (auto &line : before)
    for (ScreenCell &cell : line) cell = ScreenCell{U' ', FG_WINDOW, BG_WINDOW, false};
  ShownReset(shown, Screen());
  LibraryOpen();
  std::memset(static_cast<void *>(&game), 0, sizeof game);
  try {
    GameStartUp(game);
    for (int64_t frame = 1;; ++frame) {
      HeadlessSetFrame(frame);
      RunFrame(game);
      bool done = frame >= HeadlessLastScriptFrame() && !HeadlessKeysLeft();
      FeedFrame(totals, done);
      if (done) break;
    }
  } catch (const ProgramEnded &) {
    FeedFrame(totals, true); // the last flush on the way out
  } catch (const InputEnded &) {
    FeedFrame(totals, true);
  }
  LibraryClose();
  return totals;
}

double Ratio(long a, long b) { return b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b); }

double Percent(long part, long whole) { return 100.0 * Ratio(part, whole); }

void PrintRow(const std::string &name, const Totals &t) {
  std::printf("%-9s %7ld %9ld %9ld %9ld   %5.3fx  %5.3fx\n", name.c_str(), t.frames, t.project, t.library,
              t.naive, Ratio(t.project, t.library), Ratio(t.project, t.naive));
}

// The saved level a solution starts from; 0 for all.keys, which starts at
// the first level without SAVE.DAT.
int SavedLevelOf(const std::string &name, const char *const *names) {
  for (int level = 1; level <= LEVEL_COUNT; ++level)
    if (name == names[level - 1]) return level;
  return 0;
}

int WriteStream(const fs::path &work, const std::string &name, const fs::path &folder,
                const char *const *names) {
  fs::create_directories(folder);
  stream.bytes = std::fopen((folder / "stream").c_str(), "wb");
  stream.screens = std::fopen((folder / "screens").c_str(), "w");
  if (stream.bytes == nullptr || stream.screens == nullptr) {
    std::perror(folder.c_str());
    return 1;
  }
  PlaySolution(work, name, SavedLevelOf(name, names));
  std::fclose(stream.bytes);
  std::fclose(stream.screens);
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(work);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  fs::path folder = fs::temp_directory_path() / ("terminal-bytes-" + std::to_string(getpid()));
  const char *names[] = {"1-1", "1-2", "1-3", "1-4", "1-5", "2-1", "2-2", "2-3", "2-4"};
  if (argc == 4 && std::strcmp(argv[1], "--stream") == 0)
    return WriteStream(folder, argv[2], fs::absolute(argv[3]), names);
  std::printf("terminal bytes of the game's frames (project encoder, ncurses doupdate on xterm-256color, "
              "naive: move + 2 colours + character per changed cell)\n");
  std::printf("%-9s %7s %9s %9s %9s   %-7s %-7s\n", "solution", "frames", "project", "ncurses", "naive",
              "/ncurses", "/naive");
  for (int level = 1; level <= LEVEL_COUNT; ++level)
    PrintRow(names[level - 1], PlaySolution(folder, names[level - 1], level));
  Totals all = PlaySolution(folder, "all", 0);
  PrintRow("all.keys", all);
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(folder);

  const Share &s = all.share;
  std::printf(
      "all.keys, where the project's bytes go: cursor positions %.0f %%, glyphs %.0f %%, colours %.0f %%, "
      "hiding and showing the cursor %.0f %%, scrolling %.0f %%\n",
      Percent(s.motion, all.project), Percent(s.glyphs, all.project), Percent(s.colours, all.project),
      Percent(s.cursor, all.project), Percent(s.other, all.project));
  std::printf("all.keys, frames with output: %ld of %ld\n", all.framesWithOutput, all.frames);
  std::vector<int> steps = all.walkBytes;
  std::sort(steps.begin(), steps.end());
  long over = std::count_if(steps.begin(), steps.end(), [](int bytes) { return bytes > WALK_STEP_BYTES; });
  std::printf(
      "all.keys, walking steps (two body cells move): %zu, median %d bytes, at most %ld; %ld over %d\n",
      steps.size(), steps.empty() ? 0 : steps[steps.size() / 2], all.walkMax, over, WALK_STEP_BYTES);
  std::printf("  the first: %s\n  the longest: %s\n", all.walkExample.c_str(), all.walkWorst.c_str());
  return 0;
}
