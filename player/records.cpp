// The records of the player's runs in RECORDS: the summary's one reader and
// one writer, the change of it under the folder's lock, and the names of the
// files kept there for each level.
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "player.h"

namespace {

constexpr int COUNT_DIGITS_MAX = 18; // a longer count does not parse: the line is kept as it is
constexpr mode_t FOLDER_MODE = 0755;
constexpr const char *OWN_LEVEL_PREFIX = "my-"; // keeps a level's files apart from the built-in ones

char LowerCase(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// A count: 1 to COUNT_DIGITS_MAX digits and the blank after them.
bool ParseCount(const char *&text, int64_t &value) {
  int digits = 0;
  value = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
    if (digits == COUNT_DIGITS_MAX) return false;
    value = value * 10 + (*text - '0');
  }
  if (digits == 0 || *text != ' ') return false;
  ++text;
  return true;
}

// `TRIES DEATHS FINISHES BEST_FRAMES NAME`; any other line is kept as text.
void TakeSummaryLine(SummaryLine &line, const char *text) {
  const char *cursor = text;
  line.parsed = ParseCount(cursor, line.tries) && ParseCount(cursor, line.deaths) &&
                ParseCount(cursor, line.finishes) && ParseCount(cursor, line.bestFrames);
  CopyText(line.text, sizeof line.text, line.parsed ? cursor : text);
}

// One line of the file, its line end taken off; false when the file is not
// one that may be rewritten without losing anything of it.
bool EndSummaryLine(RecordsBook &book, char *text, int length, bool first) {
  if (length > 0 && text[length - 1] == '\r') --length;
  if (length > SUMMARY_LINE_MAX) return false;
  text[length] = 0;
  if (first) return std::strcmp(text, SUMMARY_HEADER) == 0;
  if (book.lineCount >= SUMMARY_LINES_MAX) return false;
  TakeSummaryLine(book.lines[++book.lineCount], text);
  return true;
}

bool WriteSummaryLine(TextWriter &writer, const SummaryLine &line, FileStatus &status) {
  if (line.parsed) {
    const int64_t counts[] = {line.tries, line.deaths, line.finishes, line.bestFrames};
    for (int64_t count : counts)
      if (!WriteIntegerTo(writer, count, status) || !WriteTextTo(writer, " ", status)) return false;
  }
  return WriteTextTo(writer, line.text, status) && WriteLineEndTo(writer, status);
}

void WriteSummary(RecordsBook &book) {
  TextWriter &writer = book.writer;
  FileStatus &status = book.status;
  bool written = OpenWriter(writer, SUMMARY_FILE, status) && WriteTextTo(writer, SUMMARY_HEADER, status) &&
                 WriteLineEndTo(writer, status);
  for (int i = 1; i <= book.lineCount && written; ++i)
    written = WriteSummaryLine(writer, book.lines[i], status);
  if (!written || !CloseWriter(writer, status) || !CommitWriter(writer, status)) DiscardWriter(writer);
}

// The name after "LEVELS\" (in any letter case, either separator) of a
// typed level name; nullptr when it does not start so.
const char *NameInLevelsFolder(const char *typed) {
  const size_t folderLength = std::strlen(LEVELS_FOLDER_NAME);
  if (strncasecmp(typed, LEVELS_FOLDER_NAME, folderLength) != 0) return nullptr;
  if (typed[folderLength] != '\\' && typed[folderLength] != '/') return nullptr;
  return typed + folderLength + 1;
}

} // namespace

int BuiltinNumber(const char *name) {
  for (int number = 1; number <= LEVEL_COUNT; ++number)
    if (strcasecmp(name, LevelNames[number]) == 0) return number;
  return 0;
}

int BuiltinNumberTyped(const char *typed) {
  const char *name = NameInLevelsFolder(typed);
  for (int number = 1; name != nullptr && number <= LEVEL_COUNT; ++number)
    if (std::strcmp(name, LevelNames[number]) == 0) return number;
  return 0;
}

int BonusNumber(const char *name) {
  for (int number = 1; number <= BONUS_LEVELS; ++number)
    if (strcasecmp(name, BONUS_NAMES[number]) == 0) return number;
  return 0;
}

int BonusNumberTyped(const char *typed) {
  const char *name = NameInLevelsFolder(typed);
  return name != nullptr ? BonusNumber(name) : 0;
}

bool MakeRecordsFolder() {
  char path[PATH_MAX_BYTES];
  FileStatus status;
  if (!ResolvePath(RECORDS_FOLDER, true, path, sizeof path, status)) return false;
  if (mkdir(path, FOLDER_MODE) != 0 && errno != EEXIST) return false;
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Byte by byte, so that every byte of the file is judged.
SummaryState ReadSummary(RecordsBook &book) {
  book.lineCount = 0;
  TextReader reader;
  FileStatus status;
  if (!OpenReader(reader, SUMMARY_FILE, status))
    return book.state = status.code == ERR_FILE_NOT_FOUND || status.code == ERR_PATH_NOT_FOUND
                            ? SUMMARY_NEW
                            : SUMMARY_FOREIGN;
  char text[SUMMARY_LINE_MAX + 2]; // a line and its CR
  int length = 0;
  bool first = true;
  bool empty = true;
  bool fits = true;
  for (;;) {
    ssize_t count = read(reader.fd, reader.buffer, sizeof reader.buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      fits = fits && count == 0;
      break;
    }
    empty = false;
    for (ssize_t i = 0; i < count && fits; ++i) {
      unsigned char byte = reader.buffer[i];
      if (byte == '\n') {
        fits = EndSummaryLine(book, text, length, first);
        first = false;
        length = 0;
      } else if (byte == 0 || length > SUMMARY_LINE_MAX) {
        fits = false;
      } else {
        text[length++] = static_cast<char>(byte);
      }
    }
    if (!fits) break;
  }
  if (fits && length > 0) fits = EndSummaryLine(book, text, length, first);
  CloseReader(reader, status);
  if (!fits) book.lineCount = 0;
  return book.state = !fits ? SUMMARY_FOREIGN : empty ? SUMMARY_NEW : SUMMARY_OURS;
}

bool BeginRecordsChange(RecordsBook &book) {
  if (!LockFolderOf(SUMMARY_FILE, book.lockFd, book.status)) return false;
  RemoveStaleLooseTemporaries(SUMMARY_FILE);
  if (ReadSummary(book) != SUMMARY_FOREIGN) return true;
  UnlockFolder(book.lockFd);
  return false;
}

void EndRecordsChange(RecordsBook &book, bool changed) {
  if (changed) WriteSummary(book);
  UnlockFolder(book.lockFd);
}

SummaryLine *RecordOf(RecordsBook &book, const char *name) {
  for (int i = 1; i <= book.lineCount; ++i)
    if (book.lines[i].parsed && std::strcmp(book.lines[i].text, name) == 0) return &book.lines[i];
  if (book.lineCount >= SUMMARY_LINES_MAX) return nullptr;
  SummaryLine &line = book.lines[++book.lineCount];
  line = SummaryLine{true, 0, 0, 0, 0, {}};
  CopyText(line.text, sizeof line.text, name);
  return &line;
}

bool RecordFileName(const char *level, bool builtIn, const char *extension, char *out, int capacity) {
  const char *prefix = builtIn ? "" : OWN_LEVEL_PREFIX;
  int length = 0;
  int from = static_cast<int>(std::strlen(RECORDS_FOLDER) + 1 + std::strlen(prefix));
  int needed = from + static_cast<int>(std::strlen(level) + std::strlen(extension));
  if (needed >= capacity) return false;
  const char *const parts[] = {RECORDS_FOLDER, "\\", prefix, level, extension};
  for (const char *part : parts)
    for (const char *at = part; *at != 0; ++at) out[length++] = *at;
  out[length] = 0;
  if (builtIn) return true;
  int to = length - static_cast<int>(std::strlen(extension));
  for (int i = from; i < to; ++i) {
    char ch = LowerCase(out[i]);
    bool kept = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '.';
    out[i] = kept ? ch : '_';
  }
  return true;
}
