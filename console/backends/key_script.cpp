/*
 * Turns a script's text into one flat list of key codes plus, for each line that has keys, its
 * frame and the index where its keys end. Reading moves through that list with nextLine, joinedEnd
 * and nextKey: a line joins the queue when joinedEnd moves to its end, and keys between nextKey
 * and joinedEnd are waiting. Polling joins lines by frame number, while a waiting read joins the
 * next line whatever its frame. Loading and appending add to what is already there, so
 * KeyScriptClear comes first for a fresh script.
 */
#include "key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The caller checks that a line is left. No key is copied: moving joinedEnd is what makes the
// line's keys readable.
void JoinNextLine(KeyScript &script) {
  script.joinedEnd = script.lines[script.nextLine].keysEnd;
  ++script.nextLine;
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Appends the keys of one KEYS text; false on a malformed escape.
bool ParseKeys(const char *text, size_t length, std::vector<uint8_t> &keys) {
  for (size_t i = 0; i < length; ++i) {
    char ch = text[i];
    if (ch != '\\') {
      keys.push_back(static_cast<uint8_t>(ch));
      continue;
    }
    if (++i >= length) return false;
    switch (text[i]) {
    case 'r': keys.push_back(13); break;
    case 'e': keys.push_back(27); break;
    case 'b': keys.push_back(8); break;
    case 't': keys.push_back(9); break;
    case 's': keys.push_back(32); break;
    case '\\': keys.push_back('\\'); break;
    case 'x': {
      // Both digits must lie inside the text. For \x1b they give 1 * 16 + 11 = 27, the same key as
      // \e.
      if (i + 2 >= length) return false;
      int high = HexDigit(text[i + 1]);
      int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return false;
      keys.push_back(static_cast<uint8_t>(high * 16 + low));
      i += 2;
      break;
    }
    default: return false;
    }
  }
  return true;
}

void SayLineError(char *error, int errorCapacity, const char *what, size_t lineNumber) {
  std::snprintf(error, static_cast<size_t>(errorCapacity), "script line %zu %s", lineNumber, what);
}

// Keeps a line that has keys; every line's frame is the last frame so far.
void AddLine(KeyScript &script, int64_t frame, size_t keysBefore) {
  // After "0 ab" and "5 c" the ends are 2 and 3, so a line's keys start where the previous line's
  // stop. A bare "90" stores no line but still moves lastFrame to 90, which lets a script run on
  // after its last key.
  if (script.keys.size() > keysBefore) script.lines.push_back(ScriptLine{frame, script.keys.size()});
  script.lastFrame = frame;
}

// Reads the open file's first `size` bytes (its size when it was looked
// at: a file that grows meanwhile is read only that far).
bool ReadOpenFile(int fd, size_t size, std::string &text) {
  text.resize(size);
  size_t filled = 0;
  while (filled < size) {
    ssize_t count = read(fd, text.data() + filled, size - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    // The file became shorter since its size was taken; the text is cut to what was read.
    if (count == 0) break;
    filled += static_cast<size_t>(count);
  }
  text.resize(filled);
  return true;
}

} // namespace

bool KeyScriptReadFile(const char *path, std::string &text, char *error, int errorCapacity) {
  size_t capacity = static_cast<size_t>(errorCapacity);
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the file type
  // can be checked.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::snprintf(error, capacity, "the script cannot be read: %s", std::strerror(errno));
    return false;
  }
  struct stat info {};
  bool ok = false;
  if (fstat(fd, &info) != 0)
    std::snprintf(error, capacity, "the script cannot be read: %s", std::strerror(errno));
  else if (!S_ISREG(info.st_mode))
    std::snprintf(error, capacity, "the script is not a regular file (a FIFO, a device or a folder)");
  else if (static_cast<uint64_t>(info.st_size) > KEY_SCRIPT_MAX_BYTES)
    std::snprintf(error, capacity, "the script is larger than %zu MiB", KEY_SCRIPT_MAX_BYTES >> 20);
  else if (!ReadOpenFile(fd, static_cast<size_t>(info.st_size), text))
    std::snprintf(error, capacity, "the script cannot be read: %s", std::strerror(errno));
  else
    ok = true;
  // Closing comes after the messages are built, because close may change the errno they report.
  close(fd);
  return ok;
}

// The three positions index the two lists, so they must go back to 0 whenever the lists are
// emptied.
void KeyScriptClear(KeyScript &script) {
  script.keys.clear();
  script.lines.clear();
  script.lastFrame = 0;
  script.nextLine = 0;
  script.joinedEnd = 0;
  script.nextKey = 0;
}

bool KeyScriptLoad(KeyScript &script, const char *text, size_t textLength, char *error, int errorCapacity) {
  size_t lineNumber = 0;
  int64_t lastFrame = 0;
  const char *cursor = text;
  const char *textEnd = text + textLength;
  while (cursor < textEnd) {
    const char *end =
        static_cast<const char *>(std::memchr(cursor, '\n', static_cast<size_t>(textEnd - cursor)));
    size_t length = static_cast<size_t>((end != nullptr ? end : textEnd) - cursor);
    const char *next = end != nullptr ? end + 1 : textEnd;
    ++lineNumber;
    // A byte 0 would end the text for a reader in C; the key 0 is written \x00.
    if (std::memchr(cursor, 0, length) != nullptr) {
      SayLineError(error, errorCapacity, "holds a byte 0 (the key 0 is written \\x00)", lineNumber);
      return false;
    }
    if (length > 0 && cursor[length - 1] == '\r') --length;
    if (length == 0 || cursor[0] == '#') {
      cursor = next;
      continue;
    }
    size_t i = 0;
    int64_t frame = 0;
    // Stopping at 2^50 keeps the next multiplication by ten within 64 bits. Digits left over then
    // fail the test for a space, so the line is malformed.
    while (i < length && cursor[i] >= '0' && cursor[i] <= '9' && frame < (int64_t{1} << 50))
      frame = frame * 10 + (cursor[i++] - '0');
    // Frames may repeat but not go down, since KeyScriptKeyQueued stops at the first line whose
    // frame is still ahead.
    bool malformed = i == 0 || (i < length && cursor[i] != ' ') || frame < lastFrame;
    size_t keysBefore = script.keys.size();
    // Just one space separates the parts; later ones are keys, so "12 a b" queues a, space and b.
    if (!malformed && i < length) malformed = !ParseKeys(cursor + i + 1, length - i - 1, script.keys);
    if (malformed) {
      SayLineError(error, errorCapacity, "is not FRAME KEYS", lineNumber);
      return false;
    }
    lastFrame = frame;
    AddLine(script, frame, keysBefore);
    cursor = next;
  }
  return true;
}

void KeyScriptAppendKeys(KeyScript &script, const char *keys, int count) {
  size_t keysBefore = script.keys.size();
  for (int i = 0; i < count; ++i) script.keys.push_back(static_cast<uint8_t>(keys[i]));
  AddLine(script, 0, keysBefore);
}

bool KeyScriptKeyQueued(KeyScript &script, int64_t frame) {
  while (script.nextLine < script.lines.size() && script.lines[script.nextLine].frame <= frame)
    JoinNextLine(script);
  return script.nextKey < script.joinedEnd;
}

bool KeyScriptTakeKey(KeyScript &script, int &key) {
  // With "0 a" and "50 b" at frame 3, once a is taken a poll finds nothing, yet a read here
  // returns b at once.
  while (script.nextKey >= script.joinedEnd) {
    if (script.nextLine >= script.lines.size()) return false;
    JoinNextLine(script);
  }
  key = script.keys[script.nextKey++];
  return true;
}

// Counts keys of lines that have not joined the queue too, unlike KeyScriptKeyQueued.
bool KeyScriptKeysLeft(const KeyScript &script) { return script.nextKey < script.keys.size(); }

int64_t KeyScriptLastFrame(const KeyScript &script) { return script.lastFrame; }
