// The level file pair: reading it value by value, line by line, and writing
// it byte for byte as the editor saves it.
#include "levelfile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint32_t LOC_LEVEL_SIZE = 0x00020A18;
constexpr uint32_t LOC_LEVEL_NAME = 0x00020B04;
constexpr uint32_t LOC_LEVEL_BUSY = 0x00020C0A;

// The intent record of a save of the pair base.map / base.mst is base.jnl.
constexpr char MAP_EXTENSION[] = ".map";
constexpr char MST_EXTENSION[] = ".mst";
constexpr char INTENT_EXTENSION[] = ".jnl";
constexpr int EXTENSION_LENGTH = static_cast<int>(sizeof MAP_EXTENSION) - 1;
static_assert(sizeof INTENT_EXTENSION == sizeof MAP_EXTENSION,
              "the record's name takes the map's extension's place");
// A file found missing this many times in a row while no save runs is missing.
constexpr int READ_FAILURES_BELIEVED = 2;

constexpr int REASON_MAX = 128;
constexpr uint32_t BYTE_MASK = 0xFF;
// Values of each kind of line.
constexpr int HEADER_VALUES = 4;
constexpr int BUTTON_VALUES = 3;
constexpr int DOOR_VALUES = 5;
constexpr int DISPENSER_VALUES = 3;
constexpr double WHOLE_START_LOWEST = -2147483648.0;
constexpr double WHOLE_START_HIGHEST = 2147483647.0;

// One value of the pair: a whole number of which a byte keeps the low 8 bits.
bool ReadByteValue(TextReader &reader, uint8_t &value, FileStatus &status) {
  int32_t whole;
  if (!ReadInteger(reader, whole, status)) return false;
  value = static_cast<uint8_t>(static_cast<uint32_t>(whole) & BYTE_MASK);
  return true;
}

bool ReadStartValue(TextReader &reader, bool wholeStart, double &value, FileStatus &status) {
  if (!wholeStart) return ReadReal(reader, value, status);
  uint8_t whole;
  if (!ReadByteValue(reader, whole, status)) return false;
  value = whole;
  return true;
}

// Reads `count` values of one line into `values`, then drops the rest of it.
bool ReadLineOfBytes(TextReader &reader, uint8_t *values, int count, FileStatus &status) {
  for (int i = 0; i < count; ++i)
    if (!ReadByteValue(reader, values[i], status)) return false;
  return SkipLine(reader, status);
}

// A size or count beyond what the record holds is refused, never cut.
bool RefuseLevel(FileStatus &status, const char *fileName, const char *reason) {
  SetFailure(status, ERR_LEVEL_TOO_LARGE, LOC_LEVEL_SIZE, fileName, reason);
  return false;
}

bool ReadMapBody(TextReader &reader, int maxHeight, LevelData &data, FileStatus &status) {
  uint8_t header[HEADER_VALUES];
  if (!ReadLineOfBytes(reader, header, HEADER_VALUES, status)) return false;
  data.gunEnabled = header[0];
  data.reservedValue = header[1];
  data.levelWidth = header[2];
  data.levelHeight = header[3];
  char reason[REASON_MAX];
  if (data.levelWidth > LEVEL_MAX_WIDTH) {
    std::snprintf(reason, sizeof reason, "level is %d columns wide; at most %d fit", data.levelWidth,
                  LEVEL_MAX_WIDTH);
    return RefuseLevel(status, reader.name, reason);
  }
  if (data.levelHeight > maxHeight) {
    std::snprintf(reason, sizeof reason, "level is %d rows high; at most %d fit", data.levelHeight,
                  maxHeight);
    return RefuseLevel(status, reader.name, reason);
  }
  for (int row = 1; row <= data.levelHeight; ++row)
    if (!ReadLineOfBytes(reader, &data.tiles[row][1], data.levelWidth, status)) return false;
  return true;
}

bool ReadListCount(TextReader &reader, int limit, const char *records, uint8_t &count, FileStatus &status) {
  if (!ReadLineOfBytes(reader, &count, 1, status)) return false;
  if (count <= limit) return true;
  char reason[REASON_MAX];
  std::snprintf(reason, sizeof reason, "level has %d %s; at most %d fit", count, records, limit);
  return RefuseLevel(status, reader.name, reason);
}

bool ReadMstBody(TextReader &reader, bool wholeStart, LevelData &data, FileStatus &status) {
  if (!ReadStartValue(reader, wholeStart, data.startX, status) ||
      !ReadStartValue(reader, wholeStart, data.startY, status) || !SkipLine(reader, status))
    return false;

  if (!ReadListCount(reader, MAX_BUTTONS, "buttons", data.buttonCount, status)) return false;
  for (int i = 1; i <= data.buttonCount; ++i) {
    uint8_t values[BUTTON_VALUES];
    if (!ReadLineOfBytes(reader, values, BUTTON_VALUES, status)) return false;
    data.buttons[i] = Button{values[0], values[1], values[2]};
  }

  if (!ReadListCount(reader, MAX_DOORS, "doors", data.doorCount, status)) return false;
  for (int i = 1; i <= data.doorCount; ++i) {
    uint8_t values[DOOR_VALUES];
    if (!ReadLineOfBytes(reader, values, DOOR_VALUES, status)) return false;
    data.doors[i] = Door{values[0], values[1], values[2], values[3], values[4]};
  }

  if (!ReadListCount(reader, MAX_DISPENSERS, "dispensers", data.dispenserCount, status)) return false;
  for (int i = 1; i <= data.dispenserCount; ++i) {
    uint8_t values[DISPENSER_VALUES];
    if (!ReadLineOfBytes(reader, values, DISPENSER_VALUES, status)) return false;
    data.dispensers[i] = Dispenser{values[0], values[1], values[2]};
  }
  return true;
}

// The file is closed whatever happened; the first failure is the one reported.
bool FinishReading(TextReader &reader, bool readOk, FileStatus &status) {
  if (!readOk) {
    FileStatus ignored;
    CloseReader(reader, ignored);
    return false;
  }
  return CloseReader(reader, status);
}

bool BuildName(const char *base, const char *extension, char *out, FileStatus &status) {
  size_t baseLength = std::strlen(base);
  size_t extensionLength = std::strlen(extension);
  if (baseLength + extensionLength >= PATH_MAX_BYTES) {
    SetFailure(status, ENAMETOOLONG, LOC_LEVEL_NAME, base, "File name too long");
    return false;
  }
  std::memcpy(out, base, baseLength);
  std::memcpy(out + baseLength, extension, extensionLength + 1);
  return true;
}

// Values of one line, one blank between them, then CR LF.
bool WriteValueLine(TextWriter &writer, const int64_t *values, int count, FileStatus &status) {
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !WriteTextTo(writer, " ", status)) return false;
    if (!WriteIntegerTo(writer, values[i], status)) return false;
  }
  return WriteLineEndTo(writer, status);
}

bool WriteMapBody(TextWriter &writer, const LevelData &data, FileStatus &status) {
  // The gun setting as given, then a reserved 0 whatever was read there.
  const int64_t header[HEADER_VALUES] = {data.gunEnabled, 0, data.levelWidth, data.levelHeight};
  if (!WriteValueLine(writer, header, HEADER_VALUES, status)) return false;
  for (int row = 1; row <= data.levelHeight; ++row) {
    // Every code of a tile line, the last included, is followed by a blank.
    for (int column = 1; column <= data.levelWidth; ++column)
      if (!WriteIntegerTo(writer, data.tiles[row][column], status) || !WriteTextTo(writer, " ", status))
        return false;
    if (!WriteLineEndTo(writer, status)) return false;
  }
  return true;
}

// The editor's start cell is whole; a real one is written as its nearest
// whole number, halves to the even neighbour.
int64_t WholeStart(double value) {
  if (!(value >= WHOLE_START_LOWEST && value <= WHOLE_START_HIGHEST)) return 0;
  return static_cast<int64_t>(std::nearbyint(value));
}

bool WriteMstBody(TextWriter &writer, const LevelData &data, FileStatus &status) {
  const int64_t start[2] = {WholeStart(data.startX), WholeStart(data.startY)};
  if (!WriteValueLine(writer, start, 2, status)) return false;

  const int64_t buttonCount = data.buttonCount;
  if (!WriteValueLine(writer, &buttonCount, 1, status)) return false;
  for (int i = 1; i <= data.buttonCount; ++i) {
    const Button &button = data.buttons[i];
    const int64_t values[BUTTON_VALUES] = {button.x, button.y, button.kind};
    if (!WriteValueLine(writer, values, BUTTON_VALUES, status)) return false;
  }

  const int64_t doorCount = data.doorCount;
  if (!WriteValueLine(writer, &doorCount, 1, status)) return false;
  for (int i = 1; i <= data.doorCount; ++i) {
    const Door &door = data.doors[i];
    const int64_t values[DOOR_VALUES] = {door.button, door.closedX, door.closedY, door.openX, door.openY};
    if (!WriteValueLine(writer, values, DOOR_VALUES, status)) return false;
  }

  const int64_t dispenserCount = data.dispenserCount;
  if (!WriteValueLine(writer, &dispenserCount, 1, status)) return false;
  for (int i = 1; i <= data.dispenserCount; ++i) {
    const Dispenser &dispenser = data.dispensers[i];
    const int64_t values[DISPENSER_VALUES] = {dispenser.x, dispenser.y, dispenser.button};
    if (!WriteValueLine(writer, values, DISPENSER_VALUES, status)) return false;
  }
  return true;
}

// A record beyond its arrays is never written: it would be read from past them.
bool CheckWritable(const LevelData &data, const char *base, FileStatus &status) {
  char reason[REASON_MAX];
  reason[0] = 0;
  if (data.levelWidth > LEVEL_MAX_WIDTH)
    std::snprintf(reason, sizeof reason, "level is %d columns wide; at most %d fit", data.levelWidth,
                  LEVEL_MAX_WIDTH);
  else if (data.levelHeight > LEVEL_MAX_HEIGHT)
    std::snprintf(reason, sizeof reason, "level is %d rows high; at most %d fit", data.levelHeight,
                  LEVEL_MAX_HEIGHT);
  else if (data.buttonCount > MAX_BUTTONS)
    std::snprintf(reason, sizeof reason, "level has %d buttons; at most %d fit", data.buttonCount,
                  MAX_BUTTONS);
  else if (data.doorCount > MAX_DOORS)
    std::snprintf(reason, sizeof reason, "level has %d doors; at most %d fit", data.doorCount, MAX_DOORS);
  else if (data.dispenserCount > MAX_DISPENSERS)
    std::snprintf(reason, sizeof reason, "level has %d dispensers; at most %d fit", data.dispenserCount,
                  MAX_DISPENSERS);
  return reason[0] == 0 || RefuseLevel(status, base, reason);
}

// base + ".jnl" for a name base + ".map" in any letter case; false for another name.
bool IntentNameOfMap(const char *mapName, char *out) {
  size_t length = std::strlen(mapName);
  if (length < EXTENSION_LENGTH || length >= PATH_MAX_BYTES ||
      strcasecmp(mapName + length - EXTENSION_LENGTH, MAP_EXTENSION) != 0)
    return false;
  std::memcpy(out, mapName, length - EXTENSION_LENGTH);
  std::memcpy(out + length - EXTENSION_LENGTH, INTENT_EXTENSION, EXTENSION_LENGTH + 1);
  return true;
}

// Reads the .map file completely, then the .mst file, and keeps both open,
// so that neither file can give its place to another while they are compared
// with what their names lead to. Both readers are closed on failure.
bool ReadPairKeepingOpen(const char *mapName, const char *mstName, bool wholeStart, int maxHeight,
                         LevelData &data, TextReader &mapReader, TextReader &mstReader, FileStatus &status) {
  std::memset(&data, 0, sizeof data); // what a short file leaves unread stays 0
  mstReader.fd = -1;
  if (!OpenReader(mapReader, mapName, status)) return false;
  bool read = ReadMapBody(mapReader, maxHeight, data, status) && OpenReader(mstReader, mstName, status) &&
              ReadMstBody(mstReader, wholeStart, data, status);
  if (!read) {
    FinishReading(mstReader, false, status);
    FinishReading(mapReader, false, status);
  }
  return read;
}

// Closes both readers; the first failure is the one reported.
bool ClosePair(TextReader &mapReader, TextReader &mstReader, FileStatus &status) {
  bool mstClosed = FinishReading(mstReader, true, status);
  FileStatus mapStatus;
  bool mapClosed = FinishReading(mapReader, true, mapStatus);
  if (mstClosed && !mapClosed) status = mapStatus;
  return mstClosed && mapClosed;
}

bool ReadPairOnce(const char *mapName, const char *mstName, bool wholeStart, int maxHeight, LevelData &data,
                  FileStatus &status) {
  TextReader mapReader;
  TextReader mstReader;
  if (!ReadPairKeepingOpen(mapName, mstName, wholeStart, maxHeight, data, mapReader, mstReader, status))
    return false;
  return ClosePair(mapReader, mstReader, status);
}

} // namespace

bool ReadLevelFiles(const char *mapName, const char *mstName, bool wholeStart, int maxHeight, LevelData &data,
                    FileStatus &status) {
  if (maxHeight > LEVEL_MAX_HEIGHT) maxHeight = LEVEL_MAX_HEIGHT;
  char intentName[PATH_MAX_BYTES];
  if (!IntentNameOfMap(mapName, intentName))
    return ReadPairOnce(mapName, mstName, wholeStart, maxHeight, data, status);
  // A save of the pair may run beside this read, or may have been cut short:
  // the one left is finished first, and the two files are taken only when
  // no save came between them (no intent record stands once both are read,
  // and both names still lead to the files read).
  int missing = 0;
  for (int attempt = 1; attempt <= GROUP_WAIT_ATTEMPTS; ++attempt) {
    GroupState state = SettleGroup(intentName, status);
    if (state == GROUP_FAILED) return false;
    if (state == GROUP_BUSY) {
      PauseForGroup();
      continue;
    }
    TextReader mapReader;
    TextReader mstReader;
    bool read =
        ReadPairKeepingOpen(mapName, mstName, wholeStart, maxHeight, data, mapReader, mstReader, status);
    bool underway = GroupSaveUnderway(intentName);
    if (read && !underway && ReaderStillAt(mapReader, mapName) && ReaderStillAt(mstReader, mstName))
      return ClosePair(mapReader, mstReader, status);
    if (read) ClosePair(mapReader, mstReader, status);
    // Only a missing file can come of a save running beside the read, and
    // only for a moment: it is believed when it is missing again.
    if (!read && !underway && (status.code != ERR_FILE_NOT_FOUND || ++missing == READ_FAILURES_BELIEVED))
      return false;
    if (underway) PauseForGroup();
  }
  SetFailure(status, EBUSY, LOC_LEVEL_BUSY, mapName, "the level is being saved by another program");
  return false;
}

bool WriteLevelFiles(const char *base, const LevelData &data, FileStatus &status) {
  char mapName[PATH_MAX_BYTES];
  char mstName[PATH_MAX_BYTES];
  char intentName[PATH_MAX_BYTES];
  if (!CheckWritable(data, base, status) || !BuildName(base, MAP_EXTENSION, mapName, status) ||
      !BuildName(base, MST_EXTENSION, mstName, status) ||
      !BuildName(base, INTENT_EXTENSION, intentName, status))
    return false;

  // Both files are complete and on the disk before either replaces the old
  // pair, and then they replace it under the pair's intent record: the
  // folder holds the old pair or the new one, never one of each, also when
  // the save is killed on the way.
  FileGroup group;
  if (!BeginGroup(group, intentName, mapName, status)) return false;
  bool saved = OpenGroupWriter(group, mapName, status) && WriteMapBody(group.writers[1], data, status) &&
               CloseWriter(group.writers[1], status) && OpenGroupWriter(group, mstName, status) &&
               WriteMstBody(group.writers[2], data, status) && CommitGroup(group, status);
  EndGroup(group);
  return saved;
}
