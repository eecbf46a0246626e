// The player's files as the menu reads them: SAVE.DAT and OPTIONS.DAT by the
// data-file rules, the records the game keeps in RECORDS, the recordings of
// best runs there, and the level pairs of the LEVELS folder, each checked
// with the level reader the game uses. Nothing here stops the menu: a file
// that cannot be used is told about and left as it is.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "front.h"

namespace {

// Only A to Z change; bytes of accented or multi-byte characters pass as they are and must match
// exactly.
char LowerCase(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool SameName(const char *a, const char *b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (LowerCase(*a) != LowerCase(*b)) return false;
  // At least one name has ended here. They are equal only if both have: "1-1" against "1-10"
  // compares 0 with '0' and fails.
  return *a == *b;
}

// Reads a whole number at `text`, moving past it and one blank; false when
// there is none.
bool TakeNumber(const char *&text, int32_t &value) {
  int length = 0;
  while (text[length] != 0 && text[length] != ' ') ++length;
  if (length == 0 || !ParseIntegerToken(text, length, value) || value < 0) return false;
  text += length;
  // Just one blank is passed. In "3  4" the second blank stays in front, so the next call finds a
  // token of length 0 and fails.
  if (*text == ' ') ++text;
  return true;
}

int32_t Narrowed(int64_t count) { return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count); }

// A line of the summary, kept under its level; false when it is no record.
bool TakeSummaryLine(FrontState &state, const SummaryLine &line) {
  if (!line.parsed || line.text[0] == 0) return false;
  LevelRecord record{Narrowed(line.tries), Narrowed(line.deaths), Narrowed(line.finishes),
                     Narrowed(line.bestFrames)};
  int number = BuiltinNumber(line.text);
  if (number != 0) {
    state.builtin[number] = record;
  } else if (state.namedCount < NAMED_RECORDS_MAX) {
    NamedRecord &named = state.named[++state.namedCount];
    CopyText(named.name, sizeof named.name, line.text);
    named.record = record;
  }
  return true;
}

// The first trouble told is the one kept, so the order of the checks in ReadPlayerFiles decides
// which text is shown.
void TellRecords(FrontState &state, const char *text) {
  if (state.recordsTrouble[0] == 0) CopyText(state.recordsTrouble, sizeof state.recordsTrouble, text);
}

// A RECORDS folder the game could not write into (or create) means no
// records are kept; the game plays all the same.
void CheckRecordsWritable(FrontState &state) {
  char path[PATH_MAX_BYTES];
  FileStatus status{};
  // Without a RECORDS folder the current folder is tested instead, since that is where it would
  // have to be created. Making entries in a folder takes both write and search permission.
  const char *where = ResolvePath(RECORDS_FOLDER, false, path, sizeof path, status) ? path : ".";
  if (access(where, W_OK | X_OK) != 0)
    TellRecords(state, where[0] == '.' && where[1] == 0
                           ? "Records are not kept: this folder cannot be written."
                           : "Records are not kept: the RECORDS folder cannot be written.");
}

bool EndsWith(const char *name, const char *end) {
  size_t length = std::strlen(name);
  size_t endLength = std::strlen(end);
  // The strict comparison refuses a name that is nothing but the ending, such as ".keys", and
  // keeps the pointer inside the name.
  return length > endLength && SameName(name + length - endLength, end);
}

// "# level NAME" and "# frames N" of a recording, among its first lines (a
// recording's first line gives the game options that play it); a proof's
// fourth is the solver's own, "# solve NAME: ..., slack K".
constexpr int RECORDING_HEADER_LINES = 4;
constexpr char SLACK_WORDS[] = ", slack ";

void TakeSlack(const char *line, Recording &recording) {
  if (std::strncmp(line, "# solve ", 8) != 0) return;
  const char *at = std::strstr(line, SLACK_WORDS);
  int32_t slack = 0;
  while (at != nullptr && std::strstr(at + 1, SLACK_WORDS) != nullptr) at = std::strstr(at + 1, SLACK_WORDS);
  if (at != nullptr && TakeNumber(at += std::strlen(SLACK_WORDS), slack) && *at == 0) recording.slack = slack;
}
} // namespace

void ReadRecordingHeader(FrontState &state, const char *name, Recording &recording) {
  recording = Recording{};
  recording.slack = -1;
  if (!OpenReader(state.reader, name, state.status)) return;
  char line[RECORD_LINE_MAX];
  for (int i = 1; i <= RECORDING_HEADER_LINES; ++i) {
    if (!ReadTextLine(state.reader, line, sizeof line, state.status)) break;
    int32_t frames = 0;
    const char *at = line + 8;
    if (std::strncmp(line, "# level ", 8) == 0) CopyText(recording.level, sizeof recording.level, at);
    if (std::strncmp(line, "# frames ", 9) == 0 && TakeNumber(at = line + 9, frames))
      recording.frames = frames;
    TakeSlack(line, recording);
    if (!SkipLine(state.reader, state.status)) break;
  }
  FileStatus ignored;
  CloseReader(state.reader, ignored);
}

namespace {

// The entry's name without ".map" when it names a map file, else "".
bool MapBaseName(const char *entry, char *base, int capacity) {
  size_t length = std::strlen(entry);
  // At least one character must precede the extension: "A.map" gives "A". Longer names than the
  // list can hold are passed over, not cut, because a cut name would lead to another file.
  if (length <= 4 || length - 4 > static_cast<size_t>(OWN_NAME_MAX) || !SameName(entry + length - 4, ".map"))
    return false;
  std::snprintf(base, capacity, "%.*s", static_cast<int>(length - 4), entry);
  return true;
}

// A folder of many pairs takes long to read whole (each name is looked up
// in it), so a pair is read when it is first shown.
void CheckOwnLevel(FrontState &state, OwnLevel &own) {
  if (own.checked) return;
  own.checked = true;
  char mapName[FILE_NAME_MAX + 1];
  char mstName[FILE_NAME_MAX + 1];
  own.reason[0] = 0;
  own.loads = false;
  if (std::strlen(own.name) > static_cast<size_t>(OWN_TYPED_MAX)) {
    std::snprintf(own.reason, sizeof own.reason, "the game's m prompt takes names of at most %d characters",
                  OWN_TYPED_MAX);
    return;
  }
  for (const char *at = own.name; *at != 0; ++at)
    if (*at < ' ' || *at > '~') {
      std::snprintf(own.reason, sizeof own.reason, "the game's m prompt takes only plain letters in a name");
      return;
    }
  // Named as the game names them, so that a failure reads as the game's.
  std::snprintf(mapName, sizeof mapName, "%s\\%s.MAP", LEVELS_FOLDER_NAME, own.name);
  std::snprintf(mstName, sizeof mstName, "%s\\%s.MST", LEVELS_FOLDER_NAME, own.name);
  own.loads = ReadLevelFiles(mapName, mstName, false, LEVEL_MAX_HEIGHT, state.level, state.status);
  if (!own.loads) DescribeFailure(state.status, own.reason, sizeof own.reason);
}

bool Shipped(const OwnLevel &own) { return own.builtin != 0 || own.bonus != 0; }

// The player's own listed name that comes last; 0 when all are shipped ones.
int LastListedName(const FrontState &state) {
  int last = 0;
  for (int i = 1; i <= state.ownCount; ++i)
    if (!Shipped(state.own[i]) && (last == 0 || std::strcmp(state.own[i].name, state.own[last].name) > 0))
      last = i;
  return last;
}

// Pairs in byte order of their names, so the list stays put between visits.
void SortOwnLevels(FrontState &state) {
  std::sort(state.own + 1, state.own + 1 + state.ownCount,
            [](const OwnLevel &a, const OwnLevel &b) { return std::strcmp(a.name, b.name) < 0; });
}

} // namespace

// The pointer leads into state.named, whose entries ReadSummary overwrites, so it must not be kept
// across a new reading.
const LevelRecord *NamedRecordOf(const FrontState &state, const char *name) {
  for (int i = 1; i <= state.namedCount; ++i)
    if (SameName(state.named[i].name, name)) return &state.named[i].record;
  return nullptr;
}

// Proofs stay in the order the folder gave them; if two name the same level, the first one found
// is used.
const Recording *ProofOf(const FrontState &state, const char *level) {
  for (int i = 1; i <= state.proofCount; ++i)
    if (SameName(state.proofs[i].level, level)) return &state.proofs[i];
  return nullptr;
}

void ReadSummary(FrontState &state) {
  for (LevelRecord &record : state.builtin) record = LevelRecord{};
  state.namedCount = 0;
  SummaryState found = ReadSummary(state.book);
  if (found == SUMMARY_FOREIGN) {
    TellRecords(state, "RECORDS\\SUMMARY.TXT is not a records file; it is ignored.");
    return;
  }
  int unreadable = 0;
  for (int i = 1; i <= state.book.lineCount; ++i)
    if (!TakeSummaryLine(state, state.book.lines[i])) ++unreadable;
  if (unreadable > 0)
    TellRecords(state, "Some lines of RECORDS\\SUMMARY.TXT are not records; they are ignored.");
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
    char name[FILE_NAME_MAX + 1];
    std::snprintf(name, sizeof name, "%s\\%s", RECORDS_FOLDER, entry->d_name);
    ReadRecordingHeader(state, name, recording);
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

// Every pair of the folder, whatever order the folder lists them in; the
// names beyond what the list holds are only counted.
void ListOwnLevels(FrontState &state) {
  state.ownCount = 0;
  state.ownUnlisted = 0;
  char path[PATH_MAX_BYTES];
  FileStatus status{};
  if (!ResolvePath(LEVELS_FOLDER_NAME, false, path, sizeof path, status)) return;
  DIR *folder = opendir(path);
  if (folder == nullptr) return;
  int last = 0; // the listed name that comes last, once the list is full
  while (dirent *entry = readdir(folder)) {
    char name[OWN_NAME_MAX + 1];
    if (!MapBaseName(entry->d_name, name, sizeof name)) continue;
    int place = state.ownCount + 1;
    if (state.ownCount >= OWN_LEVELS_MAX + LEVEL_COUNT + BONUS_LEVELS) {
      // A full list keeps the shipped levels and the names that come first,
      // as if all were sorted.
      ++state.ownUnlisted;
      bool shipped = BuiltinNumber(name) != 0 || BonusNumber(name) != 0;
      if (last == 0 || (!shipped && std::strcmp(name, state.own[last].name) >= 0)) continue;
      place = last;
    } else {
      ++state.ownCount;
    }
    OwnLevel &own = state.own[place];
    CopyText(own.name, sizeof own.name, name);
    own.builtin = BuiltinNumber(own.name);
    own.bonus = BonusNumber(own.name);
    own.checked = false;
    own.loads = true;
    own.reason[0] = 0;
    if (state.ownCount == OWN_LEVELS_MAX + LEVEL_COUNT + BONUS_LEVELS) last = LastListedName(state);
  }
  closedir(folder);
  SortOwnLevels(state);
  CheckShownLevels(state);
}

void CheckShownLevels(FrontState &state) {
  int first = FirstShown(state.page == PAGE_LEVELS ? state.selected[PAGE_LEVELS] : 1);
  int entry = FIRST_OWN_ENTRY - 1;
  for (int i = 1; i <= state.ownCount; ++i) {
    OwnLevel &own = state.own[i];
    bool shipped = Shipped(own);
    bool shown = !shipped && ++entry >= first && entry < first + LIST_ROWS;
    if (shipped || shown) CheckOwnLevel(state, own);
  }
  char notice[PATH_MAX_BYTES];
  if (TakeGroupNotice(notice, sizeof notice)) CopyText(state.levelsNotice, sizeof state.levelsNotice, notice);
}

const OwnLevel *BonusPairOf(const FrontState &state, int number) {
  for (int i = 1; i <= state.ownCount; ++i)
    if (state.own[i].bonus == number) return &state.own[i];
  return nullptr;
}

void BonusTypedName(int number, char *out, int capacity) {
  std::snprintf(out, static_cast<size_t>(capacity), "%s\\%s", LEVELS_FOLDER_NAME, BONUS_NAMES[number]);
}

const OwnLevel *OwnLevelOfEntry(const FrontState &state, int entry) {
  int count = FIRST_OWN_ENTRY - 1;
  for (int i = 1; i <= state.ownCount; ++i)
    if (state.own[i].builtin == 0 && state.own[i].bonus == 0 && ++count == entry) return &state.own[i];
  return nullptr;
}

bool LevelReached(const FrontState &state, int number) {
  int furthest = state.savedLevel > 1 ? state.savedLevel : 1;
  for (int n = 1; n <= LEVEL_COUNT; ++n)
    if (state.builtin[n].tries > 0 && n > furthest) furthest = n;
  return number >= 1 && number <= furthest;
}

void ReadPlayerFiles(FrontState &state) {
  int32_t value = 0;
  state.savedLevel = ReadSavedLevel(state.reader);
  state.stepKnown = ReadFirstNumber(state.reader, OPTIONS_FILE, value);
  state.stepTime = state.stepKnown ? value : 0;
  state.keysSeen = ReadKeysSeen(state.reader);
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
  if (!WriteNumberFile(state.writer, OPTIONS_FILE, stepTime)) return false;
  state.stepKnown = true;
  state.stepTime = stepTime;
  return true;
}

// A folder that cannot be written shows the keys page again next time; no
// harm done.
void RememberKeysSeen(FrontState &state) {
  state.keysSeen = true;
  WriteNumberFile(state.writer, MENU_FILE, 1);
}
