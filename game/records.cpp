// The records of the player's own runs, kept under --record in the folder
// RECORDS of the working folder: SUMMARY.TXT (tries, deaths, finishes and the
// best time of every level played), the key script of the best finished run
// of each level, and LAST.TXT (how the last game ended). Every file is
// written whole by the crash-safe writer; a folder or file that cannot be
// written leaves the game playing as before.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datafile.h"
#include "game.h"
#include "records_names.h"

namespace {

const char *const RECORDING_PREFIX = "RECORDS\\";
const char *const OWN_LEVEL_PREFIX = "my-"; // keeps a level's recording apart from the built-in ones
const char *const RECORDING_EXTENSION = ".keys";
const char *const LEVELS_FOLDER = "LEVELS";
constexpr int LEVELS_FOLDER_LENGTH = 6;
constexpr int COUNT_DIGITS_MAX = 18; // a longer count does not parse: the line is kept as it is
constexpr mode_t FOLDER_MODE = 0755;
constexpr int ESCAPED_KEY_MAX = 5; // "\xHH" and its end

enum SummaryState : uint8_t { SUMMARY_NEW, SUMMARY_OURS, SUMMARY_FOREIGN };

// RECORDS in any letter case, made when missing.
bool MakeRecordsFolder() {
  char path[PATH_MAX_BYTES];
  FileStatus status;
  if (!ResolvePath(RECORDS_FOLDER, true, path, sizeof path, status)) return false;
  if (mkdir(path, FOLDER_MODE) != 0 && errno != EEXIST) return false;
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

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
// one the game may rewrite without losing anything of it.
bool EndSummaryLine(GameRecords &records, char *text, int length, bool first) {
  if (length > 0 && text[length - 1] == '\r') --length;
  if (length > SUMMARY_LINE_MAX) return false;
  text[length] = 0;
  if (first) return std::strcmp(text, SUMMARY_HEADER) == 0;
  if (records.lineCount >= SUMMARY_LINES_MAX) return false;
  TakeSummaryLine(records.lines[++records.lineCount], text);
  return true;
}

// Reads the whole summary byte by byte, so that every byte of it is judged:
// a file with a foreign first line, a 0 byte, a line too long or too many
// lines is left untouched, and so are the records.
SummaryState ReadSummary(GameRecords &records) {
  records.lineCount = 0;
  TextReader reader;
  FileStatus status;
  if (!OpenReader(reader, SUMMARY_FILE, status))
    return status.code == ERR_FILE_NOT_FOUND ? SUMMARY_NEW : SUMMARY_FOREIGN;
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
        fits = EndSummaryLine(records, text, length, first);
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
  if (fits && length > 0) fits = EndSummaryLine(records, text, length, first);
  CloseReader(reader, status);
  if (!fits) return SUMMARY_FOREIGN;
  return empty ? SUMMARY_NEW : SUMMARY_OURS;
}

// The number 1..9 of a built-in level typed by its file name ("LEVELS\1-3",
// in any letter case, with either separator); 0 for any other name.
int BuiltInLevelTyped(const char *typed) {
  if (strncasecmp(typed, LEVELS_FOLDER, LEVELS_FOLDER_LENGTH) != 0) return 0;
  if (typed[LEVELS_FOLDER_LENGTH] != '\\' && typed[LEVELS_FOLDER_LENGTH] != '/') return 0;
  for (int number = 1; number <= LEVEL_COUNT; ++number)
    if (std::strcmp(typed + LEVELS_FOLDER_LENGTH + 1, LevelNames[number]) == 0) return number;
  return 0;
}

// The level's name in the records: 1-1 .. 2-4 for the built-in levels
// however they were loaded, else the name as typed.
void CurrentLevelName(const World &world, char *name, int capacity, bool &builtIn) {
  int number = world.customLevel ? BuiltInLevelTyped(world.customLevelName) : world.levelNumber;
  builtIn = number != 0;
  CopyText(name, capacity, builtIn ? LevelNames[number] : world.customLevelName);
}

int FindOrAddLine(GameRecords &records, const char *name) {
  for (int i = 1; i <= records.lineCount; ++i)
    if (records.lines[i].parsed && std::strcmp(records.lines[i].text, name) == 0) return i;
  if (records.lineCount >= SUMMARY_LINES_MAX) return 0;
  SummaryLine &line = records.lines[++records.lineCount];
  line = SummaryLine{true, 0, 0, 0, 0, {}};
  CopyText(line.text, sizeof line.text, name);
  return records.lineCount;
}

bool WriteSummaryLine(TextWriter &writer, const SummaryLine &line, FileStatus &status) {
  if (line.parsed) {
    const int64_t counts[] = {line.tries, line.deaths, line.finishes, line.bestFrames};
    for (int64_t count : counts)
      if (!WriteIntegerTo(writer, count, status) || !WriteTextTo(writer, " ", status)) return false;
  }
  return WriteTextTo(writer, line.text, status) && WriteLineEndTo(writer, status);
}

// Commits what `writer` holds when every step so far went well; a failure
// leaves the file that was there.
void FinishWrite(TextWriter &writer, bool written) {
  FileStatus status;
  if (!written || !CloseWriter(writer, status) || !CommitWriter(writer, status)) DiscardWriter(writer);
}

void WriteSummary(GameRecords &records) {
  records.summaryChanged = false;
  TextWriter &writer = records.writer;
  FileStatus status;
  bool written = OpenWriter(writer, SUMMARY_FILE, status) && WriteTextTo(writer, SUMMARY_HEADER, status) &&
                 WriteLineEndTo(writer, status);
  for (int i = 1; i <= records.lineCount && written; ++i)
    written = WriteSummaryLine(writer, records.lines[i], status);
  FinishWrite(writer, written);
}

// A key as the key scripts write it.
void EscapeKey(uint8_t code, char *out) {
  switch (code) {
  case 13: std::strcpy(out, "\\r"); return;
  case 27: std::strcpy(out, "\\e"); return;
  case 8: std::strcpy(out, "\\b"); return;
  case 9: std::strcpy(out, "\\t"); return;
  case ' ': std::strcpy(out, "\\s"); return;
  case '\\': std::strcpy(out, "\\\\"); return;
  default: break;
  }
  if (code < ' ' || code > '~')
    std::snprintf(out, ESCAPED_KEY_MAX, "\\x%02x", code);
  else
    std::snprintf(out, ESCAPED_KEY_MAX, "%c", code);
}

bool WriteKeys(TextWriter &writer, const uint8_t *codes, int count, FileStatus &status) {
  char escaped[ESCAPED_KEY_MAX];
  for (int i = 0; i < count; ++i) {
    EscapeKey(codes[i], escaped);
    if (!WriteTextTo(writer, escaped, status)) return false;
  }
  return true;
}

bool WriteFrameStart(TextWriter &writer, int64_t frame, FileStatus &status) {
  return WriteLineEndTo(writer, status) && WriteIntegerTo(writer, frame, status);
}

// The built-in levels' recordings begin as the solutions do, with the saved
// level loaded in frame 1; a level played by name begins with its name typed
// at the m prompt in frame 1. Then every key at the frame it was taken in,
// the keys of one frame on one line, and the exit's frame alone.
bool WriteRecordingKeys(const Game &game, TextWriter &writer, FileStatus &status) {
  const GameRecords &records = game.records;
  if (!WriteIntegerTo(writer, 1, status)) return false;
  if (records.builtIn) {
    if (!WriteTextTo(writer, " ]", status)) return false;
  } else {
    const auto *name = reinterpret_cast<const uint8_t *>(records.typedName);
    const uint8_t enter = 13;
    if (!WriteTextTo(writer, " m", status) ||
        !WriteKeys(writer, name, static_cast<int>(std::strlen(records.typedName)), status) ||
        !WriteKeys(writer, &enter, 1, status))
      return false;
  }
  int64_t lineFrame = 1;
  for (int i = 1; i <= records.keyCount; ++i) {
    const RecordedKey &key = records.keys[i];
    if (key.frame != lineFrame &&
        (!WriteFrameStart(writer, key.frame, status) || !WriteTextTo(writer, " ", status)))
      return false;
    lineFrame = key.frame;
    if (!WriteKeys(writer, &key.code, 1, status)) return false;
  }
  return WriteFrameStart(writer, game.framesStarted - records.frameOffset, status) &&
         WriteLineEndTo(writer, status);
}

// RECORDS\1-1.keys .. RECORDS\2-4.keys for the built-in levels; another
// level's name lower-cased, every character but a-z 0-9 - _ . made "_".
bool RecordingFileName(const char *name, bool builtIn, char *out, int capacity) {
  int length = std::snprintf(out, static_cast<size_t>(capacity), "%s%s%s%s", RECORDING_PREFIX,
                             builtIn ? "" : OWN_LEVEL_PREFIX, name, RECORDING_EXTENSION);
  if (length < 0 || length >= capacity) return false;
  if (builtIn) return true;
  int from = static_cast<int>(std::strlen(RECORDING_PREFIX) + std::strlen(OWN_LEVEL_PREFIX));
  int to = length - static_cast<int>(std::strlen(RECORDING_EXTENSION));
  for (int i = from; i < to; ++i) {
    char ch = out[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    bool kept = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '.';
    out[i] = kept ? ch : '_';
  }
  return true;
}

// The first line gives the game's start-up options that play the recording
// as the run went: the state the run began with.
bool WriteGameOptions(const GameRecords &records, TextWriter &writer, FileStatus &status) {
  char entry[ENTRY_TEXT_MAX];
  if (!FormatEntryState(records.entry, entry, sizeof entry)) return false;
  return WriteTextTo(writer, "# game-options: --entry ", status) && WriteTextTo(writer, entry, status) &&
         WriteLineEndTo(writer, status);
}

void WriteRecording(Game &game, const char *name, int64_t frames) {
  GameRecords &records = game.records;
  char fileName[FILE_NAME_MAX + 1];
  if (!RecordingFileName(name, records.builtIn, fileName, sizeof fileName)) return;
  TextWriter &writer = records.writer;
  FileStatus status;
  bool written = OpenWriter(writer, fileName, status) && WriteGameOptions(records, writer, status) &&
                 WriteTextTo(writer, "# level ", status) && WriteTextTo(writer, name, status) &&
                 WriteLineEndTo(writer, status) && WriteTextTo(writer, "# frames ", status) &&
                 WriteIntegerTo(writer, frames, status) && WriteLineEndTo(writer, status) &&
                 (!records.hintUsed || WriteTextTo(writer, "# hint used", status)) &&
                 (!records.hintUsed || WriteLineEndTo(writer, status)) &&
                 WriteRecordingKeys(game, writer, status);
  FinishWrite(writer, written);
}

// The keys read in this frame, at the frame of the recording that takes them.
void TakeFrameKeys(Game &game) {
  GameRecords &records = game.records;
  if (records.frameKeysLost) records.tooLong = true;
  for (int i = 0; i < records.frameKeyCount && !records.tooLong; ++i) {
    if (records.keyCount >= RECORDING_KEYS_MAX) {
      records.tooLong = true;
      break;
    }
    records.keys[++records.keyCount] =
        RecordedKey{game.framesStarted - records.frameOffset, records.frameKeys[i]};
  }
  records.frameKeyCount = 0;
  records.frameKeysLost = false;
}

void WriteLast(Game &game, const char *kind) {
  char name[LEVEL_NAME_MAX + 1];
  bool builtIn = false;
  CurrentLevelName(game.world, name, sizeof name, builtIn);
  TextWriter &writer = game.records.writer;
  FileStatus status;
  bool written = OpenWriter(writer, LAST_FILE, status) && WriteTextTo(writer, kind, status) &&
                 WriteTextTo(writer, " ", status) && WriteTextTo(writer, name, status) &&
                 WriteTextTo(writer, " ", status) && WriteIntegerTo(writer, game.framesStarted, status) &&
                 WriteLineEndTo(writer, status);
  FinishWrite(writer, written);
}

} // namespace

void RecordsOpen(Game &game) {
  GameRecords &records = game.records;
  records.on = MakeRecordsFolder() && ReadSummary(records) != SUMMARY_FOREIGN;
}

void RecordLevelLoad(Game &game, LevelLoadCause cause) {
  GameRecords &records = game.records;
  if (!records.on) return;
  // The keys that loaded the level belong to no run of it.
  records.frameKeyCount = 0;
  records.frameKeysLost = false;
  char name[LEVEL_NAME_MAX + 1];
  CurrentLevelName(game.world, name, sizeof name, records.builtIn);
  CopyText(records.typedName, sizeof records.typedName, game.world.customLevelName);
  records.entry = game.entry;
  records.current = FindOrAddLine(records, name);
  if (records.current != 0) {
    SummaryLine &line = records.lines[records.current];
    ++line.tries;
    if (cause == LOAD_HAZARD) ++line.deaths;
    records.summaryChanged = true;
  }
  // A load by a key (and the start, as if by a key of frame 0) comes after
  // its frame's pause, as "1 ]" does in frame 1 of the recording. The exit and
  // a hazard load in the middle of a frame, whose movement then already runs
  // on the new level: their keys come one frame later in the recording, so
  // that each is taken after as many movement steps as it was (the
  // recording's --entry starts its frame 2 where the load left the frame).
  bool midFrame = cause == LOAD_NEXT || cause == LOAD_HAZARD;
  records.loadFrame = game.framesStarted;
  records.frameOffset = game.framesStarted - 1 - (midFrame ? 1 : 0);
  records.keyCount = 0;
  records.tooLong = false;
  records.hintUsed = false;
}

void RecordExitReached(Game &game) {
  GameRecords &records = game.records;
  if (!records.on || records.current == 0) return;
  SummaryLine &line = records.lines[records.current];
  int64_t frames = game.framesStarted - records.loadFrame;
  ++line.finishes;
  records.summaryChanged = true;
  if (line.bestFrames != 0 && frames >= line.bestFrames) return;
  line.bestFrames = frames;
  if (!records.tooLong) WriteRecording(game, line.text, frames);
}

void RecordKey(Game &game, uint8_t code) {
  GameRecords &records = game.records;
  if (!records.on) return;
  if (records.frameKeyCount >= FRAME_KEYS_MAX) {
    records.frameKeysLost = true;
    return;
  }
  records.frameKeys[records.frameKeyCount++] = code;
}

void RecordHintUsed(Game &game) { game.records.hintUsed = true; }

void RecordFrameEnd(Game &game) {
  GameRecords &records = game.records;
  if (!records.on) return;
  TakeFrameKeys(game);
  if (records.summaryChanged) WriteSummary(records);
}

void RecordGameEnd(Game &game, const char *kind) {
  GameRecords &records = game.records;
  if (!records.on) return;
  if (records.summaryChanged) WriteSummary(records);
  WriteLast(game, kind);
}
