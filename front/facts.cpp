// The player's files as the menu reads them: SAVE.DAT and OPTIONS.DAT by the
// data-file rules, the records the game keeps in RECORDS, the recordings of
// best runs there, and the level pairs of the LEVELS folder, each checked
// with the level reader the game uses. Nothing here stops the menu: a file
// that cannot be used is told about and left as it is.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "front.h"

namespace {

constexpr int RECORD_FIELDS = 4;

// The first number of a data file; false when it cannot be read.
bool ReadFirstNumber(FrontState &state, const char *name, int32_t &value) {
  if (!OpenReader(state.reader, name, state.status)) return false;
  bool ok = ReadInteger(state.reader, value, state.status);
  FileStatus ignored;
  CloseReader(state.reader, ignored);
  return ok;
}

char LowerCase(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool SameName(const char *a, const char *b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (LowerCase(*a) != LowerCase(*b)) return false;
  return *a == *b;
}

// Reads a whole number at `text`, moving past it and one blank; false when
// there is none.
bool TakeNumber(const char *&text, int32_t &value) {
  int length = 0;
  while (text[length] != 0 && text[length] != ' ') ++length;
  if (length == 0 || !ParseIntegerToken(text, length, value) || value < 0) return false;
  text += length;
  if (*text == ' ') ++text;
  return true;
}

// "TRIES DEATHS FINISHES BEST_FRAMES NAME"; false when the line is not one.
bool ParseSummaryLine(const char *line, LevelRecord &record, const char *&name) {
  int32_t fields[RECORD_FIELDS];
  const char *at = line;
  for (int32_t &field : fields)
    if (!TakeNumber(at, field)) return false;
  if (*at == 0) return false;
  record = LevelRecord{fields[0], fields[1], fields[2], fields[3]};
  name = at;
  return true;
}

void TakeSummaryLine(FrontState &state, const char *line, int &unreadable) {
  LevelRecord record{};
  const char *name = nullptr;
  if (!ParseSummaryLine(line, record, name)) {
    ++unreadable;
    return;
  }
  int number = BuiltinNumber(name);
  if (number != 0) {
    state.builtin[number] = record;
  } else if (state.namedCount < NAMED_RECORDS_MAX) {
    NamedRecord &named = state.named[++state.namedCount];
    CopyText(named.name, sizeof named.name, name);
    named.record = record;
  }
}

void TellRecords(FrontState &state, const char *text) {
  if (state.recordsTrouble[0] == 0) CopyText(state.recordsTrouble, sizeof state.recordsTrouble, text);
}

// A RECORDS folder the game could not write into (or create) means no
// records are kept; the game plays all the same.
void CheckRecordsWritable(FrontState &state) {
  char path[PATH_MAX_BYTES];
  FileStatus status{};
  const char *where = ResolvePath(RECORDS_FOLDER, false, path, sizeof path, status) ? path : ".";
  if (access(where, W_OK | X_OK) != 0)
    TellRecords(state, where[0] == '.' && where[1] == 0
                           ? "Records are not kept: this folder cannot be written."
                           : "Records are not kept: the RECORDS folder cannot be written.");
}

bool EndsWith(const char *name, const char *end) {
  size_t length = std::strlen(name);
  size_t endLength = std::strlen(end);
  return length > endLength && SameName(name + length - endLength, end);
}

// "# level NAME" and "# frames N" of a recording, among its first lines (a
// recording's first line gives the game options that play it).
constexpr int RECORDING_HEADER_LINES = 3;
void ReadRecordingHeader(FrontState &state, const char *file, Recording &recording) {
  char name[FILE_NAME_MAX + 1];
  std::snprintf(name, sizeof name, "%s\\%s", RECORDS_FOLDER, file);
  recording = Recording{};
  if (!OpenReader(state.reader, name, state.status)) return;
  char line[RECORD_LINE_MAX];
  for (int i = 1; i <= RECORDING_HEADER_LINES; ++i) {
    if (!ReadTextLine(state.reader, line, sizeof line, state.status)) break;
    int32_t frames = 0;
    const char *at = line + 8;
    if (std::strncmp(line, "# level ", 8) == 0) CopyText(recording.level, sizeof recording.level, at);
    if (std::strncmp(line, "# frames ", 9) == 0 && TakeNumber(at = line + 9, frames))
      recording.frames = frames;
    if (!SkipLine(state.reader, state.status)) break;
  }
  FileStatus ignored;
  CloseReader(state.reader, ignored);
}

// The entry's name without ".map" when it names a map file, else "".
bool MapBaseName(const char *entry, char *base, int capacity) {
  size_t length = std::strlen(entry);
  if (length <= 4 || length - 4 > static_cast<size_t>(OWN_NAME_MAX) || !SameName(entry + length - 4, ".map"))
    return false;
  std::snprintf(base, capacity, "%.*s", static_cast<int>(length - 4), entry);
  return true;
}

void CheckOwnLevel(FrontState &state, OwnLevel &own) {
  char mapName[FILE_NAME_MAX + 1];
  char mstName[FILE_NAME_MAX + 1];
  std::snprintf(mapName, sizeof mapName, "LEVELS\\%s.MAP", own.name);
  std::snprintf(mstName, sizeof mstName, "LEVELS\\%s.MST", own.name);
  own.reason[0] = 0;
  for (const char *at = own.name; *at != 0; ++at)
    if (*at < ' ' || *at > '~') {
      own.loads = false;
      std::snprintf(own.reason, sizeof own.reason, "the game's m prompt takes only plain letters in a name");
      return;
    }
  own.loads = ReadLevelFiles(mapName, mstName, false, LEVEL_MAX_HEIGHT, state.level, state.status);
  if (!own.loads) {
    DescribeFailure(state.status, own.reason, sizeof own.reason);
  }
}

// Pairs in byte order of their names, so the list stays put between visits.
void SortOwnLevels(FrontState &state) {
  for (int i = 2; i <= state.ownCount; ++i)
    for (int j = i; j > 1 && std::strcmp(state.own[j - 1].name, state.own[j].name) > 0; --j) {
      OwnLevel swap = state.own[j];
      state.own[j] = state.own[j - 1];
      state.own[j - 1] = swap;
    }
}

} // namespace

int BuiltinNumber(const char *name) {
  for (int number = 1; number <= BUILTIN_LEVELS; ++number)
    if (SameName(name, BUILTIN_NAMES[number])) return number;
  return 0;
}

const LevelRecord *NamedRecordOf(const FrontState &state, const char *name) {
  for (int i = 1; i <= state.namedCount; ++i)
    if (SameName(state.named[i].name, name)) return &state.named[i].record;
  return nullptr;
}

const Recording *ProofOf(const FrontState &state, const char *level) {
  for (int i = 1; i <= state.proofCount; ++i)
    if (SameName(state.proofs[i].level, level)) return &state.proofs[i];
  return nullptr;
}

void ReadSummary(FrontState &state) {
  for (LevelRecord &record : state.builtin) record = LevelRecord{};
  state.namedCount = 0;
  if (!OpenReader(state.reader, SUMMARY_FILE, state.status)) {
    if (state.status.code != ERR_FILE_NOT_FOUND && state.status.code != ERR_PATH_NOT_FOUND)
      TellRecords(state, "RECORDS\\SUMMARY.TXT cannot be read; the best times are not shown.");
    return;
  }
  char line[RECORD_LINE_MAX];
  int unreadable = 0;
  bool header = true;
  bool ok = true;
  for (;;) {
    if (!ReadTextLine(state.reader, line, sizeof line, state.status)) {
      ok = false;
      break;
    }
    if (line[0] == 0 && state.reader.atEnd) break;
    if (header && std::strcmp(line, SUMMARY_HEADER) != 0) {
      ok = false;
      break;
    }
    if (!header) TakeSummaryLine(state, line, unreadable);
    header = false;
    if (!SkipLine(state.reader, state.status)) {
      ok = false;
      break;
    }
  }
  FileStatus ignored;
  CloseReader(state.reader, ignored);
  if (header) ok = false; // not even the first line
  if (!ok) {
    for (LevelRecord &record : state.builtin) record = LevelRecord{};
    state.namedCount = 0;
    TellRecords(state, "RECORDS\\SUMMARY.TXT is not a records file; it is ignored.");
  } else if (unreadable > 0) {
    TellRecords(state, "Some lines of RECORDS\\SUMMARY.TXT are not records; they are ignored.");
  }
}

void ReadRecordings(FrontState &state) {
  state.recordingCount = 0;
  state.proofCount = 0;
  char path[PATH_MAX_BYTES];
  FileStatus status{};
  if (!ResolvePath(RECORDS_FOLDER, false, path, sizeof path, status)) return;
  DIR *folder = opendir(path);
  if (folder == nullptr) return;
  while (dirent *entry = readdir(folder)) {
    if (!EndsWith(entry->d_name, ".keys")) continue;
    const bool proof = EndsWith(entry->d_name, ".proof.keys");
    int &count = proof ? state.proofCount : state.recordingCount;
    if (count >= RECORDINGS_MAX) continue;
    Recording &recording = (proof ? state.proofs : state.recordings)[count + 1];
    ReadRecordingHeader(state, entry->d_name, recording);
    if (recording.level[0] != 0) ++count;
  }
  closedir(folder);
  // Built-in levels first in their order, then the others by name.
  for (int i = 2; i <= state.recordingCount; ++i)
    for (int j = i; j > 1; --j) {
      Recording &a = state.recordings[j - 1];
      Recording &b = state.recordings[j];
      int na = BuiltinNumber(a.level);
      int nb = BuiltinNumber(b.level);
      bool later = na != 0 && nb != 0   ? na > nb
                   : na == 0 && nb == 0 ? std::strcmp(a.level, b.level) > 0
                                        : na == 0;
      if (!later) break;
      Recording swap = a;
      a = b;
      b = swap;
    }
}

void ListOwnLevels(FrontState &state) {
  state.ownCount = 0;
  char path[PATH_MAX_BYTES];
  FileStatus status{};
  if (!ResolvePath("LEVELS", false, path, sizeof path, status)) return;
  DIR *folder = opendir(path);
  if (folder == nullptr) return;
  while (dirent *entry = readdir(folder)) {
    if (state.ownCount >= OWN_LEVELS_MAX) break;
    OwnLevel &own = state.own[state.ownCount + 1];
    if (!MapBaseName(entry->d_name, own.name, sizeof own.name)) continue;
    own.builtin = BuiltinNumber(own.name);
    ++state.ownCount;
  }
  closedir(folder);
  SortOwnLevels(state);
  for (int i = 1; i <= state.ownCount; ++i) CheckOwnLevel(state, state.own[i]);
}

bool ReadLastGame(FrontState &state, LastGame &last) {
  last = LastGame{};
  if (!OpenReader(state.reader, LAST_FILE, state.status)) return false;
  char line[RECORD_LINE_MAX];
  bool ok = ReadTextLine(state.reader, line, sizeof line, state.status);
  FileStatus ignored;
  CloseReader(state.reader, ignored);
  if (!ok) return false;
  // KIND, then the level's name (which may hold blanks), then the frames.
  char *firstBlank = std::strchr(line, ' ');
  char *lastBlank = std::strrchr(line, ' ');
  if (firstBlank == nullptr || lastBlank == firstBlank) return false;
  *firstBlank = 0;
  int32_t frames = 0;
  const char *at = lastBlank + 1;
  if (!TakeNumber(at, frames) || *at != 0) return false;
  *lastBlank = 0;
  if (std::strcmp(line, "quit") == 0)
    last.kind = END_QUIT;
  else if (std::strcmp(line, "won") == 0)
    last.kind = END_WON;
  else
    return false;
  CopyText(last.level, sizeof last.level, firstBlank + 1);
  last.frames = frames;
  return true;
}

bool LevelReached(const FrontState &state, int number) {
  int furthest = state.savedLevel > 1 ? state.savedLevel : 1;
  for (int n = 1; n <= BUILTIN_LEVELS; ++n)
    if (state.builtin[n].tries > 0 && n > furthest) furthest = n;
  return number >= 1 && number <= furthest;
}

void ReadPlayerFiles(FrontState &state) {
  int32_t value = 0;
  state.savedLevel =
      ReadFirstNumber(state, SAVE_FILE, value) && value >= 1 && value <= BUILTIN_LEVELS ? value : 0;
  state.stepKnown = ReadFirstNumber(state, OPTIONS_FILE, value);
  state.stepTime = state.stepKnown ? value : 0;
  state.keysSeen = ReadFirstNumber(state, MENU_FILE, value) && value == 1;
  char keptTrouble[MESSAGE_MAX];
  CopyText(keptTrouble, sizeof keptTrouble, state.recordsTrouble);
  state.recordsTrouble[0] = 0;
  ReadSummary(state);
  CheckRecordsWritable(state);
  // A trouble that stays is told once; a new one is told again.
  if (std::strcmp(keptTrouble, state.recordsTrouble) != 0) state.recordsTroubleTold = false;
  ReadRecordings(state);
  ListOwnLevels(state);
}

bool WriteStepTime(FrontState &state, int stepTime) {
  TextWriter &writer = state.writer;
  FileStatus &status = state.status;
  if (!OpenWriter(writer, OPTIONS_FILE, status)) return false;
  if (!WriteIntegerTo(writer, stepTime, status) || !WriteLineEndTo(writer, status) ||
      !CloseWriter(writer, status) || !CommitWriter(writer, status)) {
    DiscardWriter(writer);
    return false;
  }
  state.stepKnown = true;
  state.stepTime = stepTime;
  return true;
}

// A folder that cannot be written shows the keys page again next time; no
// harm done.
void RememberKeysSeen(FrontState &state) {
  state.keysSeen = true;
  TextWriter &writer = state.writer;
  FileStatus &status = state.status;
  if (!OpenWriter(writer, MENU_FILE, status)) return;
  if (!WriteIntegerTo(writer, 1, status) || !WriteLineEndTo(writer, status) || !CloseWriter(writer, status) ||
      !CommitWriter(writer, status))
    DiscardWriter(writer);
}
