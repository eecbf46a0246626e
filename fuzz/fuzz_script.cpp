// replay's key scripts: any text through the headless console's script
// loader, against a reading of the script rules written here on its own.
// A script that loads must give its keys frame by frame as the rules say; one
// that does not must name its first bad line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "fuzz_files.h"
#include "headless.h"

namespace {

constexpr size_t FRAME_DIGITS_SURE = 15; // frame numbers the loader surely takes
constexpr int ERROR_BYTES = 128;

struct Line {
  int64_t frame;
  std::string keys;
};

int Hex(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool Unescape(const std::string &text, std::string &keys) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      keys += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    const char *plain = std::strchr("rebts\\", text[i]);
    if (plain != nullptr && text[i] != 0) {
      const char codes[] = {13, 27, 8, 9, 32, '\\'};
      keys += codes[plain - "rebts\\"];
    } else if (text[i] == 'x' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      keys += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// 0 when the script is good, else the number of its first bad line (`nul`
// set when it holds a byte 0); -1 when a frame number is too long to be sure
// how the loader takes it.
int ReadScript(const std::string &text, std::vector<Line> &lines, bool &nul) {
  size_t start = 0;
  int number = 0;
  int64_t last = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    nul = line.find('\0') != std::string::npos;
    if (nul) return number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == 0 || (digits < line.size() && line[digits] != ' ')) return number;
    size_t significant = line.find_first_not_of('0');
    if (significant == std::string::npos || significant > digits) significant = digits;
    if (digits - significant > FRAME_DIGITS_SURE) return -1;
    Line parsed{std::stoll(line.substr(0, digits)), ""};
    if (parsed.frame < last) return number;
    if (digits < line.size() && !Unescape(line.substr(digits + 1), parsed.keys)) return number;
    last = parsed.frame;
    lines.push_back(parsed);
  }
  return 0;
}

// Keys that can be read without waiting at this frame.
std::string KeysWaiting(int64_t frame) {
  HeadlessSetFrame(frame);
  std::string keys;
  while (KeyWaiting()) keys += static_cast<char>(ReadKeyCode());
  return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<Line> lines;
  bool nul = false;
  int bad = ReadScript(text, lines, nul);

  HeadlessReset();
  char error[ERROR_BYTES] = "";
  bool loaded = HeadlessLoadScript(text.data(), text.size(), error, sizeof error);
  if (bad < 0) return 0;
  Check(loaded == (bad == 0));
  if (!loaded) {
    char expected[ERROR_BYTES];
    std::snprintf(expected, sizeof expected, "script line %d %s", bad,
                  nul ? "holds a byte 0 (the key 0 is written \\x00)" : "is not FRAME KEYS");
    Check(std::strcmp(error, expected) == 0);
    return 0;
  }
  Check(HeadlessLastScriptFrame() == (lines.empty() ? 0 : lines.back().frame));
  // Frame by frame, the keys of every line up to that frame join the queue.
  std::string expected;
  for (size_t i = 0; i < lines.size(); ++i) {
    expected += lines[i].keys;
    if (i + 1 < lines.size() && lines[i + 1].frame == lines[i].frame) continue;
    Check(KeysWaiting(lines[i].frame) == expected);
    expected.clear();
  }
  Check(!HeadlessKeysLeft());
  return 0;
}
