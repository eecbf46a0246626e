// The hint key: the game stops, the solver searches from the world as it
// stands for a few seconds, and the next few seconds of the way it finds are
// played on a copy of the world, drawn in the picture at the game's pace.
// Then the world and the picture are put back byte for byte and the game
// goes on paused: its frames and files are as if no hint had been asked for.
#include <cstdio>
#include <cstring>

#include "console.h"
#include "game.h"
#include "pace.h"
#include "solve.h"

namespace {

constexpr double HINT_SEARCH_SECONDS = 3.0;
constexpr double HINT_SHOW_SECONDS = 3.0;
constexpr int HINT_SHOW_FRAMES = static_cast<int>(HINT_SHOW_SECONDS * FRAMES_PER_SECOND);
// The search's arena, reserved at the first hint and kept for the rest of
// the run: enough for the states of a few seconds on one thread.
constexpr int64_t HINT_MEMORY_MB = 192;
constexpr int HINT_TEXT_MAX = NOTICE_MAX;

// The hint's own record, beside the game's: the solver and what the hint
// puts back.
struct Hint {
  Solver solver;
  Verdict verdict;
  World saved;
  Picture savedPicture;
  World play; // the world the way is played on
  World scratch;
  int frame; // of the way being shown, 1..frames
  int frames;
  int nextKey; // the way's next key to press
  char text[HINT_TEXT_MAX + 1];
};

Hint hint; // zero at start, alive for the whole run

void Say(const char *text) {
  ConsoleShowNotice(text, NOTICE_OR_BOTTOM_ROW);
  ConsoleFlush();
}

// The level's files are read again into the solver's own source, which then
// stays offline: a restart or a hazard in the search takes the level as read,
// and the game's own source is never touched.
bool ReadLevelForSearch(const World &world) {
  Solver &s = hint.solver;
  s.levels.offline = false;
  std::memcpy(static_cast<void *>(&hint.scratch), &world, sizeof hint.scratch);
  hint.scratch.levels = &s.levels;
  FileStatus status;
  if (!TryLoadCurrentLevel(hint.scratch, status)) return false;
  s.levels.offline = true;
  return true;
}

// Everything a search of the solver's sets as it runs starts afresh; the
// present world is both the origin and the grid base of every state.
void PrepareSolver(const World &world) {
  Solver &s = hint.solver;
  s.options =
      Options{"the hint", HINT_SEARCH_SECONDS, 1, 0, DEFAULT_WEIGHT, HINT_MEMORY_MB, nullptr, nullptr, false};
  std::memcpy(static_cast<void *>(&s.origin), &world, sizeof s.origin);
  s.origin.levels = &s.levels;
  s.origin.pending.wait = WAIT_NONE;
  std::memcpy(static_cast<void *>(&s.start), &s.origin, sizeof s.start);
  s.rootFrames = 0;
  s.prefix.count = 0;
  s.prefixLength = 0;
  ClearSearchRun(s);
  std::memset(static_cast<void *>(&s.bound), 0, sizeof s.bound);
  std::memset(static_cast<void *>(&hint.verdict), 0, sizeof hint.verdict);
  s.startSeconds = NowSeconds();
}

bool HasExit(const World &world) {
  for (int x = 1; x <= GRID_SIZE; ++x)
    for (int y = 1; y <= GRID_SIZE; ++y)
      if (world.TileMap[x][y] == TILE_EXIT) return true;
  return false;
}

// The why lines after the notice's own words, as far as they fit.
void SayWithWhy(const char *lead) {
  int length = std::snprintf(hint.text, sizeof hint.text, "%s", lead);
  for (int i = 1; i <= hint.verdict.lineCount && length < HINT_TEXT_MAX; ++i)
    length += std::snprintf(hint.text + length, sizeof hint.text - length, " %s", hint.verdict.lines[i]);
  Say(hint.text);
}

// The search's outcome: a way in the solver's script, or none, and the
// notice says why.
HintOutcome SearchFromHere(const World &world) {
  Solver &s = hint.solver;
  Say("Hint: looking for a way to the exit from here...");
  SleepMs(0); // the page shows the notice before the search holds the program
  if (!ReadLevelForSearch(world)) {
    Say("Hint: none, the level's files cannot be read again.");
    return HINT_FAILED;
  }
  if (!HasExit(world)) {
    Say("Hint: the exit cannot be reached from here: the level has no exit tile.");
    return HINT_IMPOSSIBLE;
  }
  PrepareSolver(world);
  BoundReach(s, hint.verdict);
  if (hint.verdict.impossible) {
    SayWithWhy("Hint: the exit cannot be reached from here.");
    return HINT_IMPOSSIBLE;
  }
  if (!PrepareSearch(s)) {
    Say("Hint: none, there is no memory for the search.");
    return HINT_FAILED;
  }
  RunSearch(s);
  if (s.found) {
    BuildScript(s, s.goal, s.script);
    return HINT_SHOWN;
  }
  if (s.exhausted && !s.memoryFull && !s.gaveUp) {
    Say("Hint: the exit cannot be reached from here: every state the player can reach was searched.");
    return HINT_IMPOSSIBLE;
  }
  int length =
      std::snprintf(hint.text, sizeof hint.text, "Hint: no way to the exit found from here in %.0f s%s.",
                    HINT_SEARCH_SECONDS, s.memoryFull ? " (the search's memory is full)" : "");
  if (hint.verdict.reason[0] != 0 && length < HINT_TEXT_MAX)
    std::snprintf(hint.text + length, sizeof hint.text - length, " No proof that it cannot be reached: %s.",
                  hint.verdict.reason);
  Say(hint.text);
  return HINT_NOT_FOUND;
}

// The way's first frames on a copy of the world, one key a frame as the
// game takes them; the exit ends it.
void PrepareWay() {
  const Script &way = hint.solver.script;
  std::memcpy(static_cast<void *>(&hint.play), &hint.solver.origin, sizeof hint.play);
  hint.frames = way.exitFrame < static_cast<uint32_t>(HINT_SHOW_FRAMES) ? static_cast<int>(way.exitFrame)
                                                                        : HINT_SHOW_FRAMES;
  hint.frame = 0;
  hint.nextKey = 1;
  if (way.exitFrame <= static_cast<uint32_t>(HINT_SHOW_FRAMES))
    std::snprintf(hint.text, sizeof hint.text,
                  "Hint: the way to the exit from here (%.1f s), then back where you were, paused.",
                  way.exitFrame / FRAMES_PER_SECOND);
  else
    std::snprintf(hint.text, sizeof hint.text,
                  "Hint: the next %.0f s of a way to the exit, then back where you were, paused.",
                  HINT_SHOW_SECONDS);
  Say(hint.text);
}

} // namespace

HintOutcome BeginHint(Game &game) {
  std::memcpy(static_cast<void *>(&hint.saved), &game.world, sizeof hint.saved);
  std::memcpy(static_cast<void *>(&hint.savedPicture), &game.picture, sizeof hint.savedPicture);
  ConsoleKeepScreen();
  RecordHintUsed(game);
  HintOutcome outcome = SearchFromHere(game.world);
  if (outcome == HINT_SHOWN) PrepareWay();
  return outcome;
}

bool PlayHintFrame(Game &game) {
  const Script &way = hint.solver.script;
  if (hint.frame >= hint.frames) return false;
  ++hint.frame;
  bool exit = StepFrame(hint.play) == FRAME_EXIT;
  ComposeFrame(game.picture, hint.play);
  OutputFrame(game.picture);
  if (exit) {
    hint.frames = hint.frame;
  } else if (hint.nextKey <= way.count && way.keys[hint.nextKey].frame <= static_cast<uint32_t>(hint.frame)) {
    // The key as the search pressed it, with the side a put-down reads.
    const ScriptKey &key = way.keys[hint.nextKey++];
    PressAction(hint.play, Action{key.key, key.side, 0, 0});
  }
  return true;
}

void EndHint(Game &game, HintOutcome outcome) {
  std::memcpy(static_cast<void *>(&game.world), &hint.saved, sizeof game.world);
  std::memcpy(static_cast<void *>(&game.picture), &hint.savedPicture, sizeof game.picture);
  ConsoleBringBackScreen();
  if (outcome == HINT_SHOWN) Say("Hint shown: you are back where you were, paused.");
  ConsolePauseProgram();
}

HintOutcome GiveHint(Game &game) {
  HintOutcome outcome = BeginHint(game);
  if (outcome == HINT_SHOWN)
    while (PlayHintFrame(game)) PaceFrame(FramePeriodMs(game));
  EndHint(game, outcome);
  ConsoleClearNotice();
  return outcome;
}
