#include "key_script.h"

#include <cstdio>
#include <cstring>

namespace {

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

} // namespace

void KeyScriptClear(KeyScript &script) {
  script.keys.clear();
  script.lines.clear();
  script.nextLine = 0;
  script.joinedEnd = 0;
  script.nextKey = 0;
}

bool KeyScriptLoad(KeyScript &script, const char *text, char *error, int errorCapacity) {
  size_t lineNumber = 0;
  int64_t lastFrame = 0;
  const char *cursor = text;
  while (*cursor != 0) {
    const char *end = std::strchr(cursor, '\n');
    size_t length = end != nullptr ? static_cast<size_t>(end - cursor) : std::strlen(cursor);
    const char *next = end != nullptr ? end + 1 : cursor + length;
    ++lineNumber;
    if (length > 0 && cursor[length - 1] == '\r') --length;
    if (length == 0 || cursor[0] == '#') {
      cursor = next;
      continue;
    }
    size_t i = 0;
    int64_t frame = 0;
    while (i < length && cursor[i] >= '0' && cursor[i] <= '9' && frame < (int64_t{1} << 50))
      frame = frame * 10 + (cursor[i++] - '0');
    bool malformed = i == 0 || (i < length && cursor[i] != ' ') || frame < lastFrame;
    if (!malformed && i < length) malformed = !ParseKeys(cursor + i + 1, length - i - 1, script.keys);
    if (malformed) {
      std::snprintf(error, static_cast<size_t>(errorCapacity), "script line %zu is not FRAME KEYS",
                    lineNumber);
      return false;
    }
    lastFrame = frame;
    script.lines.push_back(ScriptLine{frame, script.keys.size()});
    cursor = next;
  }
  return true;
}

void KeyScriptAppendKeys(KeyScript &script, const char *keys, int count) {
  for (int i = 0; i < count; ++i) script.keys.push_back(static_cast<uint8_t>(keys[i]));
  script.lines.push_back(ScriptLine{0, script.keys.size()});
}

bool KeyScriptKeyQueued(KeyScript &script, int64_t frame) {
  while (script.nextLine < script.lines.size() && script.lines[script.nextLine].frame <= frame)
    JoinNextLine(script);
  return script.nextKey < script.joinedEnd;
}

bool KeyScriptTakeKey(KeyScript &script, int &key) {
  while (script.nextKey >= script.joinedEnd) {
    if (script.nextLine >= script.lines.size()) return false;
    JoinNextLine(script);
  }
  key = script.keys[script.nextKey++];
  return true;
}

bool KeyScriptKeysLeft(const KeyScript &script) { return script.nextKey < script.keys.size(); }

int64_t KeyScriptLastFrame(const KeyScript &script) {
  return script.lines.empty() ? 0 : script.lines.back().frame;
}
