// Drives the editor headless from a list of keys, inside a fresh temporary
// folder, for the editor's tests.
#pragma once

#include "work_folder.h"
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "editor.h"
#include "headless.h"
#include "screen.h"

struct EditorRun {
  bool ended;   // by EndProgram; otherwise the keys ran out
  int exitCode; // when ended
};

inline EditorRun RunEditor(const std::string &keys) {
  HeadlessReset();
  HeadlessSetKeys(keys.data(), static_cast<int>(keys.size()));
  try {
    EditorMain();
  } catch (const ProgramEnded &end) {
    return EditorRun{true, end.exitCode};
  } catch (const InputEnded &) {}
  return EditorRun{false, 0};
}

inline std::string ReadFileBytes(const std::string &name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

inline void WriteFileBytes(const std::string &name, const std::string &bytes) {
  std::ofstream file(name, std::ios::binary);
  file << bytes;
}

// Keys that walk the cursor from (x, y) to (toX, toY); x and y follow.
inline std::string WalkTo(int &x, int &y, int toX, int toY) {
  std::string keys;
  for (; x < toX; ++x) keys += '6';
  for (; x > toX; --x) keys += '4';
  for (; y < toY; ++y) keys += '2';
  for (; y > toY; --y) keys += '8';
  return keys;
}

inline const ScreenCell &CellAt(int column, int row) { return Screen().cells[row][column]; }

// One screen row as UTF-8, columns from..to.
inline std::string RowText(int row, int from = 1, int to = CONSOLE_COLS) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    char utf8[4];
    text.append(utf8, static_cast<size_t>(EncodeUtf8(CellAt(column, row).glyph, utf8)));
  }
  return text;
}

using EditorSession = WorkFolderTest;
