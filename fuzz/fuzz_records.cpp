// The records' summary, RECORDS/SUMMARY.TXT, as the game finds it at
// start-up under --record. The input is the file. After the start and one
// frame the game has counted a try of level 1-1: a file it may take over is
// rewritten with every other line as it was (a line of counts with its
// numbers written plainly) and the try counted; any other file is left byte
// for byte as it was. Worked out here on its own.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "game.h"
#include "headless.h"

namespace {

Game game;

const char HEADER[] = "cellquest-records 1";
constexpr size_t COUNT_DIGITS_MAX = 18;

void RemoveRecordsFolder() { RemoveFolder("RECORDS"); }

// The file's lines, each without its LF and one CR before it; false when
// the game may not rewrite it.
bool SplitOurs(const std::string &file, std::vector<std::string> &lines) {
  if (file.find('\0') != std::string::npos) return false;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    std::string line = file.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? file.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > static_cast<size_t>(SUMMARY_LINE_MAX)) return false;
    lines.push_back(line);
  }
  return lines.size() <= static_cast<size_t>(SUMMARY_LINES_MAX) + 1 && (lines.empty() || lines[0] == HEADER);
}

// "TRIES DEATHS FINISHES BEST NAME": the counts as plain numbers.
bool ParseCounts(const std::string &line, uint64_t counts[4], std::string &name) {
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t digits = 0;
    counts[i] = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
      if (++digits > COUNT_DIGITS_MAX) return false;
      counts[i] = counts[i] * 10 + static_cast<uint64_t>(line[at++] - '0');
    }
    if (digits == 0 || at >= line.size() || line[at] != ' ') return false;
    ++at;
  }
  name = line.substr(at);
  return true;
}

std::string CountsLine(const uint64_t counts[4], const std::string &name) {
  std::string line;
  for (int i = 0; i < 4; ++i) line += std::to_string(counts[i]) + " ";
  return line + name;
}

// What the summary holds afterwards: the old lines, the first line of 1-1
// with one try more (or a new one at the end); a summary full without one
// stays as it was.
std::string Expected(const std::string &file, const std::vector<std::string> &lines) {
  std::string text = std::string(HEADER) + "\r\n";
  bool counted = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    uint64_t counts[4];
    std::string name;
    if (!ParseCounts(lines[i], counts, name)) {
      text += lines[i] + "\r\n";
      continue;
    }
    if (name == "1-1" && !counted) {
      ++counts[0];
      counted = true;
    }
    text += CountsLine(counts, name) + "\r\n";
  }
  if (counted) return text;
  return lines.size() > static_cast<size_t>(SUMMARY_LINES_MAX) ? file : text + "1 0 0 0 1-1\r\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) { return AnchorPathsAtStart(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool prepared = false;
  EnterScratchFolder();
  if (!prepared) {
    Check(mkdir("LEVELS", 0755) == 0);
    WriteWholeFile("LEVELS/1-1.MAP", std::string("1 0 1 1\r\n0 \r\n"));
    WriteWholeFile("LEVELS/1-1.MST", std::string("1 1\r\n0\r\n0\r\n0\r\n"));
    std::atexit(RemoveRecordsFolder); // before the scratch folder goes
    prepared = true;
  }
  WriteWholeFile("OPTIONS.DAT", std::string("0\r\n"));
  if (mkdir("RECORDS", 0755) != 0) EmptyFolder("RECORDS");
  const std::string file(reinterpret_cast<const char *>(data), size);
  WriteWholeFile("RECORDS/SUMMARY.TXT", file);

  std::memset(static_cast<void *>(&game), 0, sizeof game);
  HeadlessReset();
  game.options.record = true;
  GameStartUp(game);
  RunFrame(game);

  std::vector<std::string> lines;
  std::string after;
  Check(ReadWholeFile("RECORDS/SUMMARY.TXT", after));
  if (!SplitOurs(file, lines))
    Check(after == file);
  else
    Check(after == Expected(file, lines));
  return 0;
}
