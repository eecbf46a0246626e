// The small files of the player's folder: the saved level, the step time,
// what the menu remembers, and how the last game ended. Each is one line,
// written whole by the crash-safe writer.
#include <cstring>

#include "player.h"

namespace {

constexpr int LAST_LINE_MAX = LEVEL_NAME_MAX + 64; // the kind, the name and the frames
constexpr const char *END_WORDS[] = {"", "quit", "won"};

// Reads a whole number at `text` up to its end; false when it is none.
bool WholeNumber(const char *text, int64_t &value) {
  value = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9' && digits < 18; ++text, ++digits) value = value * 10 + (*text - '0');
  return digits > 0 && *text == 0;
}

} // namespace

bool ReadFirstNumber(TextReader &reader, const char *name, int32_t &value) {
  FileStatus status;
  if (!OpenReader(reader, name, status)) return false;
  bool ok = ReadInteger(reader, value, status);
  CloseReader(reader, status);
  return ok;
}

bool WriteNumberFile(TextWriter &writer, const char *name, int32_t value) {
  FileStatus status;
  if (!OpenWriter(writer, name, status)) return false;
  if (!WriteIntegerTo(writer, value, status) || !WriteLineEndTo(writer, status) ||
      !CloseWriter(writer, status) || !CommitWriter(writer, status)) {
    DiscardWriter(writer);
    return false;
  }
  return true;
}

int ReadSavedLevel(TextReader &reader) {
  int32_t value = 0;
  return ReadFirstNumber(reader, SAVE_FILE, value) && value >= 1 && value <= LEVEL_COUNT ? value : 0;
}

bool ReadKeysSeen(TextReader &reader) {
  int32_t value = 0;
  return ReadFirstNumber(reader, MENU_FILE, value) && value == 1;
}

// KIND, the level's name (which may hold blanks), then the frames.
bool ReadLastGame(TextReader &reader, LastGame &last) {
  last = LastGame{};
  FileStatus status;
  if (!OpenReader(reader, LAST_FILE, status)) return false;
  char line[LAST_LINE_MAX];
  bool ok = ReadTextLine(reader, line, sizeof line, status);
  CloseReader(reader, status);
  if (!ok) return false;
  char *firstBlank = std::strchr(line, ' ');
  char *lastBlank = std::strrchr(line, ' ');
  int64_t frames = 0;
  if (firstBlank == nullptr || lastBlank == firstBlank || !WholeNumber(lastBlank + 1, frames)) return false;
  *firstBlank = 0;
  *lastBlank = 0;
  for (int kind = END_QUIT; kind <= END_WON; ++kind)
    if (std::strcmp(line, END_WORDS[kind]) == 0) last.kind = static_cast<EndKind>(kind);
  if (last.kind == END_NONE) return false;
  CopyText(last.level, sizeof last.level, firstBlank + 1);
  last.frames = frames;
  return true;
}

bool WriteLastGame(TextWriter &writer, EndKind kind, const char *level, int64_t frames) {
  FileStatus status;
  bool written = OpenWriter(writer, LAST_FILE, status) && WriteTextTo(writer, END_WORDS[kind], status) &&
                 WriteTextTo(writer, " ", status) && WriteTextTo(writer, level, status) &&
                 WriteTextTo(writer, " ", status) && WriteIntegerTo(writer, frames, status) &&
                 WriteLineEndTo(writer, status);
  if (!written || !CloseWriter(writer, status) || !CommitWriter(writer, status)) {
    DiscardWriter(writer);
    return false;
  }
  return true;
}
