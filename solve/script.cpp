// The key script of a found way, its check through the game's own key
// queue (as replay plays it), the slack of each of its keys, and the file.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "datafile.h"
#include "headless.h"
#include "solve.h"

namespace {

// Frames a checked run goes on after the planned exit before it counts as failed.
constexpr uint32_t END_MARGIN = 300;
constexpr int SCRIPT_LINE_MAX = 64;

void AddKey(Script &script, uint32_t frame, const Action &action) {
  if (script.count >= MAX_SCRIPT_KEYS) return;
  ScriptKey &key = script.keys[++script.count];
  key.frame = frame;
  key.key = action.key;
  key.side = action.side;
}

void FormatKey(const ScriptKey &key, char *line, int capacity) {
  if (key.side != 0)
    std::snprintf(line, capacity, "%u %c%c", key.frame, key.key, key.side);
  else
    std::snprintf(line, capacity, "%u %c", key.frame, key.key);
}

// The script as replay reads it: one line a key, then the exit's frame alone.
int ScriptText(const Script &script, char *text, int capacity) {
  int length = 0;
  char line[SCRIPT_LINE_MAX];
  for (int i = 1; i <= script.count && length < capacity - SCRIPT_LINE_MAX; ++i) {
    FormatKey(script.keys[i], line, sizeof line);
    length += std::snprintf(text + length, capacity - length, "%s\n", line);
  }
  length += std::snprintf(text + length, capacity - length, "%u\n", script.exitFrame);
  return length;
}

// Plays the script from the level's start with the game's key queue: one key
// a frame after the frame's step, a put-down taking its side key at once.
// An --after script's keys come first.
uint32_t PlayToExit(Solver &solver, const Script &script, uint32_t endFrame) {
  std::memcpy(solver.scriptText, solver.prefixText, solver.prefixLength);
  const int textLength =
      solver.prefixLength + ScriptText(script, solver.scriptText + solver.prefixLength,
                                       static_cast<int>(sizeof solver.scriptText) - solver.prefixLength);
  World &world = solver.check;
  std::memcpy(static_cast<void *>(&world), &solver.start, sizeof world);
  HeadlessReset();
  char error[SCRIPT_LINE_MAX];
  if (!HeadlessLoadScript(solver.scriptText, static_cast<size_t>(textLength), error, sizeof error)) return 0;
  for (uint32_t frame = 1; frame <= endFrame; ++frame) {
    HeadlessSetFrame(frame);
    if (StepFrame(world) == FRAME_EXIT) return frame;
    if (!KeyWaiting()) continue;
    world.lastKey = static_cast<uint8_t>(ReadKeyCode());
    HandleKey(world, world.lastKey);
  }
  return 0;
}

// The key moved by `offset` frames, kept between its neighbours.
bool FinishesWithKeyMoved(Solver &solver, const Script &script, int i, int offset) {
  Script &trial = solver.trial;
  trial.count = script.count;
  std::memcpy(trial.keys, script.keys, sizeof(ScriptKey) * (script.count + 1));
  trial.exitFrame = script.exitFrame;
  int64_t frame = static_cast<int64_t>(script.keys[i].frame) + offset;
  int64_t low = i > 1 ? script.keys[i - 1].frame : solver.rootFrames + 1;
  int64_t high = i < script.count ? script.keys[i + 1].frame : script.exitFrame;
  if (frame < low) frame = low;
  if (frame > high) frame = high;
  trial.keys[i].frame = static_cast<uint32_t>(frame);
  return ScriptFinishes(solver, trial, script.exitFrame + MAX_SLACK + END_MARGIN);
}

void CopyScript(const Script &from, Script &to) {
  to.count = from.count;
  std::memcpy(to.keys, from.keys, sizeof(ScriptKey) * (from.count + 1));
  std::memcpy(to.slack, from.slack, sizeof(int) * (from.count + 1));
  to.exitFrame = from.exitFrame;
  to.leastSlack = from.leastSlack;
  to.tightestKey = from.tightestKey;
}

int KeySlack(Solver &solver, const Script &script, int i, int upTo) {
  int slack = 0;
  while (slack < upTo && FinishesWithKeyMoved(solver, script, i, -(slack + 1)) &&
         FinishesWithKeyMoved(solver, script, i, slack + 1))
    ++slack;
  return slack;
}

// A way whose keys moved may reach the exit in another frame: the script
// ends there, without the keys it no longer reaches.
void SettleExitFrame(Solver &solver, Script &script) {
  uint32_t exitFrame = ScriptExitFrame(solver, script, script.exitFrame + MAX_SLACK + END_MARGIN);
  if (exitFrame == 0) return;
  script.exitFrame = exitFrame;
  while (script.count > 0 && script.keys[script.count].frame >= exitFrame) --script.count;
}

// Frames a tight key may be moved to find it more room.
constexpr int REPAIR_REACH = 8;
constexpr int REPAIR_PASSES = 2;

bool OutOfTime(const Solver &solver) {
  return interruptRequested || NowSeconds() - solver.startSeconds >= solver.options.seconds;
}

// Moves each key with less slack than asked for to the nearby frame, between
// its neighbours, where it has the most, as long as the way still finishes;
// then measures every key again, since a moved key changes what follows.
void RepairSlack(Solver &solver, Script &script, int upTo) {
  Script &moved = solver.moved;
  for (int pass = 1; pass <= REPAIR_PASSES && script.leastSlack < upTo; ++pass) {
    for (int i = 1; i <= script.count && !OutOfTime(solver); ++i) {
      if (script.slack[i] >= upTo) continue;
      uint32_t low = i > 1 ? script.keys[i - 1].frame + 1 : solver.rootFrames + 1;
      uint32_t high = i < script.count ? script.keys[i + 1].frame - 1 : script.exitFrame - 1;
      uint32_t bestFrame = script.keys[i].frame;
      int bestSlack = script.slack[i];
      for (int offset = -REPAIR_REACH; offset <= REPAIR_REACH && bestSlack < upTo; ++offset) {
        int64_t frame = static_cast<int64_t>(script.keys[i].frame) + offset;
        if (offset == 0 || frame < low || frame > high) continue;
        CopyScript(script, moved);
        moved.keys[i].frame = static_cast<uint32_t>(frame);
        if (!ScriptFinishes(solver, moved, moved.exitFrame)) continue;
        int slack = KeySlack(solver, moved, i, upTo);
        if (slack <= bestSlack) continue;
        bestSlack = slack;
        bestFrame = static_cast<uint32_t>(frame);
      }
      script.keys[i].frame = bestFrame;
      script.slack[i] = bestSlack;
    }
    SettleExitFrame(solver, script);
    MeasureSlack(solver, script, upTo);
  }
}

} // namespace

void WeighPendingGoals(Solver &solver, bool untilStopped) {
  for (;;) {
    Goal goal{};
    {
      std::lock_guard<std::mutex> hold(solver.goalLock);
      if (solver.pendingCount == 0) return;
      goal = solver.pending[--solver.pendingCount];
    }
    Script &candidate = solver.candidate;
    BuildScript(solver, goal, candidate);
    MeasureSlack(solver, candidate, solver.options.slack);
    RepairSlack(solver, candidate, solver.options.slack);
    const Script &best = solver.script;
    bool better = !solver.found || candidate.leastSlack > best.leastSlack ||
                  (candidate.leastSlack == best.leastSlack && candidate.exitFrame < best.exitFrame);
    if (better) {
      CopyScript(candidate, solver.script);
      solver.goal = goal;
      solver.found = true;
    }
    if (solver.script.leastSlack >= solver.options.slack) {
      solver.stop = true;
      return;
    }
    if (!untilStopped || solver.stop || OutOfTime(solver)) return;
  }
}

double NowSeconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

namespace {

// The presses of one move, last first: the key's frame, and for a repeating
// key every period of the hold up to `lastFrame`.
void AddMove(Script &script, uint32_t keyFrame, const Action &action, uint32_t lastFrame) {
  if (action.key == 0) return;
  uint32_t presses = action.repeat != 0 ? (lastFrame - keyFrame) / action.repeat : 0;
  for (uint32_t j = presses + 1; j-- > 0;) AddKey(script, keyFrame + j * action.repeat, action);
}

} // namespace

void BuildScript(Solver &solver, const Goal &goal, Script &script) {
  script.count = 0;
  const Node &last = solver.nodes[goal.node];
  // The exit's own frame takes no key.
  if (goal.frames > last.frames + 1)
    AddMove(script, last.frames + 1, solver.actions[goal.action], goal.frames - 1);
  for (uint32_t n = goal.node; solver.nodes[n].parent != 0; n = solver.nodes[n].parent) {
    const Node &node = solver.nodes[n];
    uint32_t keyFrame = solver.nodes[node.parent].frames + 1;
    AddMove(script, keyFrame, solver.actions[node.action], keyFrame + node.hold);
  }
  for (int i = 1, j = script.count; i < j; ++i, --j) {
    ScriptKey swap = script.keys[i];
    script.keys[i] = script.keys[j];
    script.keys[j] = swap;
  }
  script.exitFrame = goal.frames;
  script.leastSlack = 0;
  script.tightestKey = 0;
}

// A put-down that waits for a key the script no longer holds ends the run
// as the headless console ends it: as not finished.
// Only the main thread plays ways through the headless console.
uint32_t ScriptExitFrame(Solver &solver, const Script &script, uint32_t endFrame) {
  uint32_t exitFrame = 0;
  try {
    exitFrame = PlayToExit(solver, script, endFrame);
  } catch (const InputEnded &) {
    exitFrame = 0;
  }
  HeadlessReset();
  return exitFrame;
}

bool ScriptFinishes(Solver &solver, const Script &script, uint32_t endFrame) {
  return ScriptExitFrame(solver, script, endFrame) != 0;
}

// A key's slack is the largest s up to `upTo` for which the key, moved alone
// by any number of frames from -s to +s, still lets the script finish.
void MeasureSlack(Solver &solver, Script &script, int upTo) {
  script.leastSlack = upTo;
  script.tightestKey = 0;
  for (int i = 1; i <= script.count; ++i) {
    int slack = KeySlack(solver, script, i, upTo);
    script.slack[i] = slack;
    if (script.tightestKey == 0 || slack < script.slack[script.tightestKey]) script.tightestKey = i;
    if (slack < script.leastSlack) script.leastSlack = slack;
  }
}

bool WriteScript(Solver &solver, const Script &script, const char *path) {
  char header[FILE_NAME_MAX + 256];
  std::snprintf(header, sizeof header, "# solve %s: the exit in frame %u, %d keys, slack %d",
                solver.options.levelName, script.exitFrame, script.count, script.leastSlack);
  // The rest of a way after --after's script says so on a line of its own.
  char after[2 * FILE_NAME_MAX + 64] = "";
  if (solver.prefixLength > 0)
    std::snprintf(after, sizeof after, "# the rest after %s, from frame %u", solver.options.afterPath,
                  solver.rootFrames);
  if (path == nullptr) {
    ScriptText(script, solver.scriptText, sizeof solver.scriptText);
    std::printf("%s\n%s%s%s", header, after, after[0] != 0 ? "\n" : "", solver.scriptText);
    return std::fflush(stdout) == 0;
  }
  TextWriter writer;
  FileStatus status;
  bool ok = OpenWriter(writer, path, status) && WriteTextTo(writer, header, status) &&
            WriteLineEndTo(writer, status);
  if (ok && after[0] != 0) ok = WriteTextTo(writer, after, status) && WriteLineEndTo(writer, status);
  char line[SCRIPT_LINE_MAX];
  for (int i = 1; ok && i <= script.count; ++i) {
    FormatKey(script.keys[i], line, sizeof line);
    ok = WriteTextTo(writer, line, status) && WriteLineEndTo(writer, status);
  }
  std::snprintf(line, sizeof line, "%u", script.exitFrame);
  ok = ok && WriteTextTo(writer, line, status) && WriteLineEndTo(writer, status) &&
       CloseWriter(writer, status) && CommitWriter(writer, status);
  if (ok) return true;
  char reason[FILE_NAME_MAX + 256];
  DescribeFailure(status, reason, sizeof reason);
  std::fprintf(stderr, "solve: cannot write the script: %s\n", reason);
  return false;
}
