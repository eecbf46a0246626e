// The game's start-up options. Without any the game starts as it always
// has: level 1, and no file written but those its keys write.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game.h"

namespace {

// Indexed by the entry kind, for writing and for parsing alike, so the order here has to follow
// the ENTRY_ values.
const char *const ENTRY_KIND_NAMES[ENTRY_HAZARD + 1] = {"key", "exit", "hazard"};
// The longest value is an int64_t with 19 digits and a sign, 20 characters; a real takes 16. Both
// leave room for the end.
constexpr int DOUBLE_TEXT_MAX = 24; // a value of --entry, its separator and the end

// --entry is a list of fields apart by commas: how the run began (key, exit
// or hazard), the tick, the last key, the carried cube, the dispensers' last
// button states (their count first), then the bodies (their count first),
// each as x, y, cellX, cellY, gapUp, gapDown, push 1..4, velocity 1..4.
// Real numbers are their 64 bits in hexadecimal, so that they read back
// exactly.
struct EntryWriter {
  char *out;
  int capacity;
  int length;
  bool fits;
};

// Appends one field, with a comma before it unless it is the first. The length snprintf would have
// needed is compared with the room left, which must also hold the end: with 7 bytes left, a comma
// and 5 characters go in, a comma and 6 do not. A field that is cut does not advance the length,
// and fits stays false from then on, so the text is usable only if fits is still true at the end.
void PutField(EntryWriter &writer, const char *text) {
  int room = writer.capacity - writer.length;
  int length = std::snprintf(writer.out + writer.length, static_cast<size_t>(room), "%s%s",
                             writer.length > 0 ? "," : "", text);
  if (length < 0 || length >= room) {
    writer.fits = false;
    return;
  }
  writer.length += length;
}

void PutNumber(EntryWriter &writer, int64_t value) {
  char text[DOUBLE_TEXT_MAX];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  PutField(writer, text);
}

void PutReal(EntryWriter &writer, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char text[DOUBLE_TEXT_MAX];
  // Padded with zeros to 16 digits because TakeReal refuses any other length: 1.0 is written as
  // 3ff0000000000000, and 0.0 as sixteen zeros.
  std::snprintf(text, sizeof text, "%016" PRIx64, bits);
  PutField(writer, text);
}

// TakeBody reads the fields by position alone, so a change of order or number here needs the same
// change there.
void PutBody(EntryWriter &writer, const Entity &body) {
  PutReal(writer, body.x);
  PutReal(writer, body.y);
  PutNumber(writer, body.cellX);
  PutNumber(writer, body.cellY);
  PutReal(writer, body.gapUp);
  PutReal(writer, body.gapDown);
  for (int d = DIR_LEFT; d <= DIR_DOWN; ++d) PutReal(writer, body.push[d]);
  for (int d = DIR_LEFT; d <= DIR_DOWN; ++d) PutReal(writer, body.velocity[d]);
}

struct EntryReader {
  const char *at;
  // Once false it stays false and every later take fails at once, so a caller can read a run of
  // fields and check only at the end.
  bool ok;
};

// The next field up to its comma; false at the end of the text.
bool NextField(EntryReader &reader, char *field, int capacity) {
  if (!reader.ok || *reader.at == 0) return reader.ok = false;
  int length = 0;
  for (; *reader.at != 0 && *reader.at != ','; ++reader.at) {
    // One place is kept for the end, so a field of 24 bytes takes 23 characters; a longer one
    // fails instead of being cut.
    if (length >= capacity - 1) return reader.ok = false;
    field[length++] = *reader.at;
  }
  field[length] = 0;
  if (*reader.at == ',') ++reader.at;
  // An empty field, as between two commas, fails as well; the comma has been passed by then, and
  // TakeNumber and TakeReal turn the failure into a lasting one.
  return length > 0;
}

// Reads a whole decimal field within low..high. A failure clears ok and returns 0, so a count that
// cannot be read makes the loop after it run no times.
int64_t TakeNumber(EntryReader &reader, int64_t low, int64_t high) {
  char field[DOUBLE_TEXT_MAX];
  if (!NextField(reader, field, sizeof field)) return reader.ok = false;
  char *end = nullptr;
  long long value = std::strtoll(field, &end, 10);
  // Letters after the digits leave end short of the field's end. A number too big for 64 bits
  // comes back from strtoll as the nearest limit, which lies outside every range asked for here.
  if (*end != 0 || value < low || value > high) return reader.ok = false;
  return value;
}

double TakeReal(EntryReader &reader) {
  char field[DOUBLE_TEXT_MAX];
  if (!NextField(reader, field, sizeof field) || std::strlen(field) != 16) return reader.ok = false;
  char *end = nullptr;
  uint64_t bits = std::strtoull(field, &end, 16);
  if (*end != 0) return reader.ok = false;
  double value = 0;
  // The bits are copied, not converted, the reverse of PutReal.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void TakeBody(EntryReader &reader, Entity &body) {
  body.x = TakeReal(reader);
  body.y = TakeReal(reader);
  // The range is checked before the cast, so a cell of 256 is refused and does not wrap to 0.
  body.cellX = static_cast<uint8_t>(TakeNumber(reader, 0, UINT8_MAX));
  body.cellY = static_cast<uint8_t>(TakeNumber(reader, 0, UINT8_MAX));
  body.gapUp = TakeReal(reader);
  body.gapDown = TakeReal(reader);
  for (int d = DIR_LEFT; d <= DIR_DOWN; ++d) body.push[d] = TakeReal(reader);
  for (int d = DIR_LEFT; d <= DIR_DOWN; ++d) body.velocity[d] = TakeReal(reader);
}

} // namespace

bool FormatEntryState(const EntryState &entry, char *out, int capacity) {
  // With no capacity fits starts false and nothing is written, not even the end.
  EntryWriter writer{out, capacity, 0, capacity > 0};
  if (capacity > 0) out[0] = 0;
  PutField(writer, ENTRY_KIND_NAMES[entry.kind <= ENTRY_HAZARD ? entry.kind : 0]);
  PutNumber(writer, entry.tick);
  PutNumber(writer, entry.lastKey);
  PutNumber(writer, entry.carriedCube);
  PutNumber(writer, entry.dispenserCount);
  // Button states and bodies are counted from 1; element 0 is not written.
  for (int k = 1; k <= entry.dispenserCount; ++k) PutNumber(writer, entry.lastButtonState[k]);
  PutNumber(writer, entry.bodyCount);
  for (int e = 1; e <= entry.bodyCount; ++e) PutBody(writer, entry.bodies[e]);
  return writer.fits;
}

bool ParseEntryState(const char *text, EntryState &entry) {
  // The fields are filled in as they are read, so after a failure the entry may be half filled and
  // only a true result makes it usable.
  entry = EntryState{};
  EntryReader reader{text, true};
  char kind[DOUBLE_TEXT_MAX];
  if (!NextField(reader, kind, sizeof kind)) return false;
  bool known = false;
  for (int k = ENTRY_KEY; k <= ENTRY_HAZARD; ++k)
    if (std::strcmp(kind, ENTRY_KIND_NAMES[k]) == 0) {
      entry.kind = static_cast<uint8_t>(k);
      known = true;
    }
  if (!known) return false;
  entry.tick = static_cast<int32_t>(TakeNumber(reader, INT32_MIN, INT32_MAX));
  entry.lastKey = static_cast<uint8_t>(TakeNumber(reader, 0, UINT8_MAX));
  entry.carriedCube = static_cast<uint8_t>(TakeNumber(reader, 0, MAX_DISPENSERS));
  // The upper limit also keeps the loop below inside the button states, as MAX_ENTITIES does for
  // the bodies.
  entry.dispenserCount = static_cast<uint8_t>(TakeNumber(reader, 0, MAX_DISPENSERS));
  for (int k = 1; k <= entry.dispenserCount && reader.ok; ++k)
    entry.lastButtonState[k] = static_cast<uint8_t>(TakeNumber(reader, 0, UINT8_MAX));
  // At least one body is required; a list with a count of 0 is refused.
  entry.bodyCount = static_cast<uint8_t>(TakeNumber(reader, 1, MAX_ENTITIES));
  for (int e = 1; e <= entry.bodyCount && reader.ok; ++e) TakeBody(reader, entry.bodies[e]);
  // Text left over after the last body is refused, so a count smaller than the bodies given does
  // not pass.
  return reader.ok && *reader.at == 0;
}

// The arguments come without the program's name. Options are taken from left to right, a repeated
// one replacing the earlier value, and the first bad one ends the parse with its message in error,
// which is otherwise left alone.
bool ParseGameOptions(int count, const char *const *args, GameOptions &options, char *error, int capacity) {
  options = GameOptions{};
  for (int i = 0; i < count; ++i) {
    const char *arg = args[i];
    if (std::strcmp(arg, "--record") == 0) {
      options.record = true;
    } else if (std::strcmp(arg, "--level") == 0) {
      // A missing value is read as an empty text, which the check below refuses like any other bad
      // value.
      const char *number = i + 1 < count ? args[++i] : "";
      // Exactly one digit is accepted: "3" gives level 3, "12" fails on its second character.
      if (number[0] < '1' || number[0] > '0' + LEVEL_COUNT || number[1] != 0) {
        std::snprintf(error, static_cast<size_t>(capacity), "--level takes a level number from 1 to %d",
                      LEVEL_COUNT);
        return false;
      }
      options.startLevel = static_cast<uint8_t>(number[0] - '0');
    } else if (std::strcmp(arg, "--load") == 0) {
      const char *name = i + 1 < count ? args[++i] : "";
      if (name[0] == 0 || std::strlen(name) > static_cast<size_t>(LEVEL_NAME_MAX)) {
        std::snprintf(error, static_cast<size_t>(capacity), "--load takes a level name of 1 to %d characters",
                      LEVEL_NAME_MAX);
        return false;
      }
      std::snprintf(options.loadName, sizeof options.loadName, "%s", name);
    } else if (std::strcmp(arg, "--entry") == 0) {
      const char *state = i + 1 < count ? args[++i] : "";
      if (!ParseEntryState(state, options.entry)) {
        std::snprintf(error, static_cast<size_t>(capacity),
                      "--entry takes the state a recording's run began with");
        return false;
      }
      options.hasEntry = true;
    } else {
      // At most 60 characters of the argument are repeated, so a long one cannot crowd out the
      // message.
      std::snprintf(error, static_cast<size_t>(capacity), "unknown option %.60s", arg);
      return false;
    }
  }
  return true;
}

void PrintGameUsage(const char *reason) {
  std::fprintf(stderr,
               "game: %s (usage: game [--level N] [--load NAME] [--record] [--entry STATE]; N from 1 to %d "
               "is the level "
               "1-1 .. 2-4 to start on, NAME a level to start on as the m key loads it, for example "
               "LEVELS\\mine, STATE "
               "the state the first level a key loads takes over, as a recording's first line gives it)\n",
               reason, LEVEL_COUNT);
}

// A recording's first line, "# game-options: OPTIONS": the options are apart
// by blanks, none holds one. A script without the line plays with none.
bool GameOptionsOfScript(const char *text, size_t length, GameOptions &options, char *error, int capacity) {
  options = GameOptions{};
  const size_t prefixLength = std::strlen(GAME_OPTIONS_LINE);
  // The length is compared first, so a text shorter than the prefix is never read past its end.
  if (length < prefixLength || std::strncmp(text, GAME_OPTIONS_LINE, prefixLength) != 0) return true;
  char line[SCRIPT_OPTIONS_MAX + 1]; // the options are taken over from it before it goes
  size_t lineLength = 0;
  // Stopping at a carriage return as well keeps it out of the last option when lines end in both
  // characters.
  for (size_t i = prefixLength; i < length && text[i] != '\n' && text[i] != '\r'; ++i) {
    if (lineLength >= SCRIPT_OPTIONS_MAX) {
      std::snprintf(error, static_cast<size_t>(capacity), "the script's game options are too long");
      return false;
    }
    line[lineLength++] = text[i];
  }
  line[lineLength] = 0;
  const char *args[SCRIPT_OPTION_COUNT_MAX];
  int count = 0;
  // Cuts the line in place: blanks become ends of text and args points at the words between them,
  // so "--level 3" gives "--level" and "3".
  for (char *at = line; *at != 0;) {
    while (*at == ' ') *at++ = 0;
    // Blanks at the end of the line stop here and add no empty argument.
    if (*at == 0) break;
    if (count >= SCRIPT_OPTION_COUNT_MAX) {
      std::snprintf(error, static_cast<size_t>(capacity), "the script gives too many game options");
      return false;
    }
    args[count++] = at;
    while (*at != 0 && *at != ' ') ++at;
  }
  return ParseGameOptions(count, args, options, error, capacity);
}
