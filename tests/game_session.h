// Helpers for the game's tests: a fresh temporary working folder, fixture
// levels copied in under the names the game opens, worlds built by hand, and
// frames run under the headless console.
#pragma once

#include "work_folder.h"
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "game.h"
#include "headless.h"
#include "screen.h"

// The level source of the worlds the tests build alone (one test at a time).
inline LevelSource testLevels;

inline std::unique_ptr<World> NewWorld() {
  auto world = std::make_unique<World>();
  world->levels = &testLevels;
  return world;
}

// The game around its world, as the program holds it.
inline std::unique_ptr<Game> NewGame() {
  auto game = std::make_unique<Game>();
  game->world.levels = &game->levels;
  return game;
}

// The level's files read and taken over, as a load does; false when they
// cannot be read.
inline bool LoadLevel(World &world) {
  FileStatus status;
  return TryLoadCurrentLevel(world, status);
}

// The use key as a frame takes it, the put-down's side read from the
// headless console as the game reads it.
inline void UseKey(World &world) {
  FrameResult result{};
  if (!UseAction(world, result)) return;
  while (!TakePutDownSide(world, ReadKeyCode())) {}
}

// The exit and hazard tests of a frame, on the world alone.
inline FrameResult CheckTiles(World &world) {
  FrameResult result{};
  CheckLevelTiles(world, FrameInput{}, result);
  return result;
}

inline void WriteTextFile(const std::string &name, const std::string &bytes) {
  std::filesystem::path path(name);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream file(name, std::ios::binary);
  file << bytes;
}

inline std::string ReadTextFile(const std::string &name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Copies tests/fixtures/game/<fixture>.map and .mst to target + ".MAP" and
// ".MST" (for example "LEVELS/1-1").
inline void InstallLevel(const std::string &fixture, const std::string &target) {
  std::string source = std::string(FIXTURES_DIR) + "/game/" + fixture;
  WriteTextFile(target + ".MAP", ReadTextFile(source + ".map"));
  WriteTextFile(target + ".MST", ReadTextFile(source + ".mst"));
}

using GameFolderTest = WorkFolderTest;

// How a run of frames ended.
struct GameRun {
  bool ended;    // the program ended (exit code below)
  bool inputEnd; // a read that waits found no key left
  int exitCode;
  int frames; // complete frames
};

inline GameRun RunFrames(Game &game, int frames) {
  GameRun run{false, false, 0, 0};
  try {
    for (; run.frames < frames; ++run.frames) RunFrame(game);
  } catch (const ProgramEnded &end) {
    run.ended = true;
    run.exitCode = end.exitCode;
  } catch (const InputEnded &) {
    run.inputEnd = true;
  }
  return run;
}

// Start-up under the headless console; the exit code when it stops, else -1.
inline int StartGame(Game &game) {
  try {
    GameStartUp(game);
  } catch (const ProgramEnded &end) {
    return end.exitCode;
  }
  return -1;
}

inline void QueueKeys(const std::string &keys) {
  HeadlessSetKeys(keys.data(), static_cast<int>(keys.size()));
}

// A level drawn as rows of characters: '.' empty, '#' solid, 'E' exit,
// 'H' hazard, 'G' grille, 'P' portal-proof wall, '7' the unused code 7.
inline LevelData LevelFromRows(std::initializer_list<const char *> rows, uint8_t gun = 1) {
  LevelData level{};
  level.gunEnabled = gun;
  int y = 0;
  for (const char *row : rows) {
    ++y;
    int width = static_cast<int>(std::strlen(row));
    level.levelWidth = static_cast<uint8_t>(width);
    for (int x = 1; x <= width; ++x) {
      const char *codes = ".#EHGP";
      const char *found = std::strchr(codes, row[x - 1]);
      level.tiles[y][x] = row[x - 1] == '7' ? 7 : static_cast<uint8_t>(found - codes);
    }
  }
  level.levelHeight = static_cast<uint8_t>(y);
  return level;
}

inline void UseLevel(World &world, const LevelData &level) {
  ClearLevel(world);
  TakeOverLevel(world, level);
}

inline const ScreenCell &ConsoleCell(int column, int row) { return Screen().cells[row][column]; }

// Row 50 of the console as text of code-page-437 glyphs, for messages.
inline std::string ConsoleRowText(int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    char32_t glyph = ConsoleCell(column, row).glyph;
    text += glyph < 128 ? static_cast<char>(glyph) : '?';
  }
  return text;
}
