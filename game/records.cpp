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

namespace {

constexpr int ESCAPED_KEY_MAX = 5; // "\xHH" and its end

// The level's name in the records: 1-1 .. 2-4 for the built-in levels
// however they were loaded, else the name as typed.
void CurrentLevelName(const World &world, char *name, int capacity, bool &builtIn) {
  int number = world.customLevel ? BuiltinNumberTyped(world.customLevelName) : world.levelNumber;
  builtIn = number != 0;
  CopyText(name, capacity, builtIn ? LevelNames[number] : world.customLevelName);
}

// Commits what `writer` holds when every step so far went well; a failure
// leaves the file that was there.
void FinishWrite(TextWriter &writer, bool written) {
  FileStatus status;
  if (!written || !CloseWriter(writer, status) || !CommitWriter(writer, status)) DiscardWriter(writer);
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
  if (!RecordFileName(name, records.builtIn, RECORDING_EXTENSION, fileName, sizeof fileName)) return;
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

void WriteLast(Game &game, EndKind kind) {
  char name[LEVEL_NAME_MAX + 1];
  bool builtIn = false;
  CurrentLevelName(game.world, name, sizeof name, builtIn);
  WriteLastGame(game.records.writer, kind, name, game.framesStarted);
}

} // namespace

void RecordsOpen(Game &game) {
  GameRecords &records = game.records;
  records.book.lockFd = -1;
  records.on = MakeRecordsFolder() && ReadSummary(records.book) != SUMMARY_FOREIGN;
}

// Each count is added to the summary as it stands on the disk, under the
// folder's lock, so that another game's counts written meanwhile stay.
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
  records.tracked = false;
  CopyText(records.levelName, sizeof records.levelName, name);
  if (BeginRecordsChange(records.book)) {
    SummaryLine *line = RecordOf(records.book, name);
    records.tracked = line != nullptr;
    if (line != nullptr) {
      ++line->tries;
      if (cause == LOAD_HAZARD) ++line->deaths;
    }
    EndRecordsChange(records.book, line != nullptr);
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

// The best time is judged against the summary on the disk, and its recording
// written under the same lock, so that a slower run of another game never
// takes the place of a faster one.
void RecordExitReached(Game &game) {
  GameRecords &records = game.records;
  if (!records.on || !records.tracked || !BeginRecordsChange(records.book)) return;
  // The name kept at the run's load: the next level may be in place by now.
  const char *name = records.levelName;
  SummaryLine *line = RecordOf(records.book, name);
  int64_t frames = game.framesStarted - records.loadFrame;
  if (line != nullptr) {
    ++line->finishes;
    if (line->bestFrames == 0 || frames < line->bestFrames) {
      line->bestFrames = frames;
      if (!records.tooLong) WriteRecording(game, name, frames);
    }
  }
  EndRecordsChange(records.book, line != nullptr);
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
}

void RecordGameEnd(Game &game, const char *kind) {
  if (game.records.on) WriteLast(game, std::strcmp(kind, "won") == 0 ? END_WON : END_QUIT);
}
