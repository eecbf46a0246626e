// The key script of a found way, its check with the game's own key queue
// (as replay plays it), the slack of each of its keys, and the file.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "datafile.h"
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

// The script's keys as replay queues them: a line's keys (a key and a
// put-down's side) join the queue once its frame's key poll comes, one key is
// taken a frame, and a read that waits takes the next line at once. The keys
// of --after's script (`prefix`) come before the way's own.
struct ScriptQueue {
  const Script *prefix;
  const Script *script;
  int joinedLines; // lines 1..joinedLines of the two together are in the queue
  int takeLine;    // the next key to take: its line, and 1 for the side
  int takeSide;
};

int LineCount(const ScriptQueue &queue) { return queue.prefix->count + queue.script->count; }

const ScriptKey &LineAt(const ScriptQueue &queue, int line) {
  return line <= queue.prefix->count ? queue.prefix->keys[line]
                                     : queue.script->keys[line - queue.prefix->count];
}

bool KeyQueued(ScriptQueue &queue, uint32_t frame) {
  while (queue.joinedLines < LineCount(queue) && LineAt(queue, queue.joinedLines + 1).frame <= frame)
    ++queue.joinedLines;
  return queue.takeLine <= queue.joinedLines;
}

// False when the script is used up.
bool TakeKey(ScriptQueue &queue, uint8_t &key) {
  if (queue.takeLine > queue.joinedLines) {
    if (queue.joinedLines >= LineCount(queue)) return false;
    ++queue.joinedLines;
  }
  const ScriptKey &line = LineAt(queue, queue.takeLine);
  key = queue.takeSide != 0 ? line.side : line.key;
  if (queue.takeSide == 0 && line.side != 0) {
    queue.takeSide = 1;
  } else {
    ++queue.takeLine;
    queue.takeSide = 0;
  }
  return true;
}

// The frame's key and the keys its command waits for; false when a read
// that waits finds the script used up, which ends the run as not finished.
bool TakeFrameKeys(World &world, ScriptQueue &queue, uint32_t frame) {
  uint8_t key = 0;
  if (!KeyQueued(queue, frame)) return true;
  TakeKey(queue, key);
  world.pending.wait = WAIT_FRAME_KEY;
  FrameResult result = Step(world, KeyInput(key));
  while (result.wait == WAIT_SIDE_KEY) {
    if (!TakeKey(queue, key)) return false;
    result = Step(world, KeyInput(key));
  }
  if (result.wait == WAIT_LEVEL_NAME) {
    FrameInput input{};
    input.typedName = world.customLevelName;
    Step(world, input);
  }
  return true;
}

} // namespace

uint32_t PlayScriptToExit(const Solver &solver, World &world, const Script &script, uint32_t endFrame) {
  std::memcpy(static_cast<void *>(&world), &solver.start, sizeof world);
  ScriptQueue queue{&solver.prefix, &script, 0, 1, 0};
  for (uint32_t frame = 1; frame <= endFrame; ++frame) {
    if (StepFrame(world) == FRAME_EXIT) return frame;
    if (!TakeFrameKeys(world, queue, frame)) return 0;
  }
  return 0;
}

namespace {

// The way's key taken last, once every key joined is taken (0: none yet, or
// keys still waiting, after which the queue is not where the frame puts it).
int SettledKey(const ScriptQueue &queue) {
  if (queue.takeLine <= queue.joinedLines || queue.takeSide != 0) return 0;
  int key = queue.takeLine - 1 - queue.prefix->count;
  return key >= 1 ? key : 0;
}

// Plays the way as PlayScriptToExit does and keeps the world after each of
// its first MAX_ANCHORS keys, for the trials of its keys moved.
uint32_t PlayAnchored(Solver &solver, const Script &script, uint32_t endFrame) {
  SlackRoom &room = solver.room;
  room.anchorCount = script.count < MAX_ANCHORS ? script.count : MAX_ANCHORS;
  for (int k = 1; k <= room.anchorCount; ++k) room.anchors[k].frame = 0;
  World &world = solver.check;
  std::memcpy(static_cast<void *>(&world), &solver.start, sizeof world);
  ScriptQueue queue{&solver.prefix, &script, 0, 1, 0};
  uint32_t exitFrame = 0;
  for (uint32_t frame = 1; frame <= endFrame && exitFrame == 0; ++frame) {
    if (StepFrame(world) == FRAME_EXIT) {
      exitFrame = frame;
    } else {
      int before = queue.takeLine;
      if (!TakeFrameKeys(world, queue, frame)) break;
      int key = SettledKey(queue);
      if (queue.takeLine != before && key >= 1 && key <= room.anchorCount) {
        room.anchors[key].frame = frame;
        std::memcpy(static_cast<void *>(&room.anchors[key].world), &world, sizeof world);
      }
    }
  }
  room.anchoredExit = exitFrame;
  if (exitFrame == 0) room.anchorCount = 0;
  return exitFrame;
}

bool SameWorld(const World &a, const World &b) {
  const Entity &p = a.entities[PLAYER];
  const Entity &q = b.entities[PLAYER];
  if (p.x != q.x || p.y != q.y) return false;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The anchored way with keys `from`..`to` changed (the rest as they were,
// at the same places): played from the last anchor before the change, and
// finished in the anchored way's exit frame once it meets that way's world
// after a later key.
uint32_t PlayTrial(Solver &solver, const Script &trial, int from, int to, uint32_t endFrame) {
  const SlackRoom &room = solver.room;
  World &world = solver.check;
  int start = from - 1 <= room.anchorCount ? from - 1 : room.anchorCount;
  while (start >= 1 &&
         (room.anchors[start].frame == 0 || room.anchors[start].frame >= trial.keys[from].frame))
    --start;
  uint32_t frame = 1;
  ScriptQueue queue{&solver.prefix, &trial, 0, 1, 0};
  if (start >= 1) {
    std::memcpy(static_cast<void *>(&world), &room.anchors[start].world, sizeof world);
    frame = room.anchors[start].frame + 1;
    queue.joinedLines = solver.prefix.count + start;
    queue.takeLine = queue.joinedLines + 1;
  } else {
    std::memcpy(static_cast<void *>(&world), &solver.start, sizeof world);
  }
  for (; frame <= endFrame; ++frame) {
    if (StepFrame(world) == FRAME_EXIT) return frame;
    int before = queue.takeLine;
    if (!TakeFrameKeys(world, queue, frame)) return 0;
    int key = SettledKey(queue);
    if (queue.takeLine != before && key > to && key <= room.anchorCount && room.anchors[key].frame == frame &&
        SameWorld(world, room.anchors[key].world))
      return room.anchoredExit;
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
  return PlayTrial(solver, trial, i, i, script.exitFrame + MAX_SLACK + END_MARGIN) != 0;
}

int KeySlack(Solver &solver, const Script &script, int i, int upTo) {
  int slack = 0;
  while (slack < upTo && FinishesWithKeyMoved(solver, script, i, -(slack + 1)) &&
         FinishesWithKeyMoved(solver, script, i, slack + 1))
    ++slack;
  return slack;
}

} // namespace

void CopyScript(const Script &from, Script &to) {
  to.count = from.count;
  std::memcpy(to.keys, from.keys, sizeof(ScriptKey) * (from.count + 1));
  std::memcpy(to.slack, from.slack, sizeof(int) * (from.count + 1));
  to.exitFrame = from.exitFrame;
  to.leastSlack = from.leastSlack;
  to.tightestKey = from.tightestKey;
}

bool SettleExitFrame(Solver &solver, Script &script) {
  uint32_t exitFrame = ScriptExitFrame(solver, script, script.exitFrame + MAX_SLACK + END_MARGIN);
  if (exitFrame == 0) return false;
  script.exitFrame = exitFrame;
  while (script.count > 0 && script.keys[script.count].frame >= exitFrame) --script.count;
  return true;
}

bool OutOfTime(const Solver &solver) {
  return interruptRequested || NowSeconds() - solver.startSeconds >= solver.options.seconds;
}

void WeighPendingGoals(Solver &solver, bool untilStopped) {
  for (;;) {
    Goal goal{};
    {
      std::lock_guard<std::mutex> hold(solver.goalLock);
      if (solver.pendingCount == 0) return;
      goal = solver.pending[--solver.pendingCount];
    }
    if (solver.room.goalsToSkip > 0) {
      --solver.room.goalsToSkip;
      continue;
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
    ++solver.room.goalsWeighed;
    bool enough = solver.room.goalsPerSearch > 0 && solver.room.goalsWeighed >= solver.room.goalsPerSearch;
    if (solver.script.leastSlack >= solver.options.slack || enough) {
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

uint32_t ScriptExitFrame(Solver &solver, const Script &script, uint32_t endFrame) {
  return PlayScriptToExit(solver, solver.check, script, endFrame);
}

bool ScriptFinishes(Solver &solver, const Script &script, uint32_t endFrame) {
  return ScriptExitFrame(solver, script, endFrame) != 0;
}

int ShortKeys(const Script &script, int upTo) {
  int count = 0;
  for (int i = 1; i <= script.count; ++i) count += script.slack[i] < upTo ? 1 : 0;
  return count;
}

// A key's slack is the largest s up to `upTo` for which the key, moved alone
// by any number of frames from -s to +s, still lets the script finish. The
// measure stops early, false, once the way can no longer beat `rival`: a key
// tighter than its least slack, or more keys short of `upTo` at that slack.
bool MeasureSlackAgainst(Solver &solver, Script &script, int upTo, const Script *rival) {
  script.leastSlack = upTo;
  script.tightestKey = 0;
  PlayAnchored(solver, script, script.exitFrame + MAX_SLACK + END_MARGIN);
  int shortKeys = 0;
  int rivalShort = rival != nullptr ? ShortKeys(*rival, upTo) : 0;
  for (int i = 1; i <= script.count; ++i) {
    int slack = KeySlack(solver, script, i, upTo);
    script.slack[i] = slack;
    if (script.tightestKey == 0 || slack < script.slack[script.tightestKey]) script.tightestKey = i;
    if (slack < script.leastSlack) script.leastSlack = slack;
    shortKeys += slack < upTo ? 1 : 0;
    if (rival == nullptr) continue;
    if (script.leastSlack < rival->leastSlack) return false;
    if (script.leastSlack == rival->leastSlack && shortKeys > rivalShort) return false;
  }
  return true;
}

int MeasureKeySlack(Solver &solver, const Script &script, int i, int upTo) {
  PlayAnchored(solver, script, script.exitFrame + MAX_SLACK + END_MARGIN);
  return KeySlack(solver, script, i, upTo);
}

void MeasureSlack(Solver &solver, Script &script, int upTo) {
  MeasureSlackAgainst(solver, script, upTo, nullptr);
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
