// Room for a person's hand: a found way is changed, one tight key at a
// time, while it still finishes, until every key may be pressed some frames
// early or late. A search that counts frames finds ways that press a key in
// the one frame it works (a jump while walking, right at a pit's edge); a
// person walks on until a step stops them, waits, and then jumps. So besides
// moving the key alone, its press and everything after it are tried later or
// sooner (a wait before it, or less of one), the keys after it later (a wait
// after it), a stop in its frame and the key after a wait, and the way
// without it. Where no change frees a key, the way is searched again from
// just before it, and at last from the start in other orders.
#include <cstring>

#include "solve.h"

namespace {

enum EditKind { EDIT_MOVE, EDIT_SHIFT_FROM, EDIT_SHIFT_AFTER, EDIT_DROP, EDIT_STOP_BEFORE };

constexpr uint8_t KEY_STOP = 's';

constexpr int MOVE_REACH = 8; // frames a key is moved alone either way
// The waits tried before or after a tight key, and taken away before it.
constexpr int WAITS[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};

uint32_t LowestFrame(const Solver &solver, const Script &script, int i) {
  return i > 1 ? script.keys[i - 1].frame + 1 : solver.rootFrames + 1;
}

// The keys from `first` on `frames` later (or sooner), the exit as far.
void ShiftKeys(Script &script, int first, int frames) {
  for (int k = first; k <= script.count; ++k) script.keys[k].frame += frames;
  script.exitFrame += frames;
}

// A stop in the key's frame: the player stands while the key and all after
// it come `frames` later.
void StopBefore(Script &script, int i, int frames) {
  for (int k = script.count; k >= i; --k) script.keys[k + 1] = script.keys[k];
  ++script.count;
  script.keys[i].key = KEY_STOP;
  script.keys[i].side = 0;
  ShiftKeys(script, i + 1, frames);
}

void DropKey(Script &script, int i) {
  for (int k = i; k < script.count; ++k) script.keys[k] = script.keys[k + 1];
  --script.count;
}

// The way with key i edited, in `out`; false where the edit would pass a
// neighbour or come before the way's start.
bool ApplyEdit(const Solver &solver, const Script &script, int i, EditKind kind, int frames, Script &out) {
  CopyScript(script, out);
  int64_t frame = static_cast<int64_t>(script.keys[i].frame) + frames;
  switch (kind) {
  case EDIT_MOVE: {
    int64_t high = i < script.count ? script.keys[i + 1].frame - 1 : script.exitFrame - 1;
    if (frame < LowestFrame(solver, script, i) || frame > high) return false;
    out.keys[i].frame = static_cast<uint32_t>(frame);
    return true;
  }
  case EDIT_SHIFT_FROM:
    if (frame < LowestFrame(solver, script, i)) return false;
    ShiftKeys(out, i, frames);
    return true;
  case EDIT_SHIFT_AFTER:
    if (i == script.count) return false;
    ShiftKeys(out, i + 1, frames);
    return true;
  case EDIT_DROP: DropKey(out, i); return true;
  case EDIT_STOP_BEFORE:
    if (script.keys[i].key == KEY_STOP || script.count >= MAX_SCRIPT_KEYS) return false;
    StopBefore(out, i, frames);
    return true;
  }
  return false;
}

int SlackDeficit(const Script &script, int upTo) {
  int deficit = 0;
  for (int i = 1; i <= script.count; ++i) deficit += upTo - script.slack[i];
  return deficit;
}

// The least slack first, then the fewest keys short of it, then the least
// room missing in all, then the shortest way.
bool MoreRoom(const Script &a, const Script &b, int upTo) {
  if (a.leastSlack != b.leastSlack) return a.leastSlack > b.leastSlack;
  int shortA = ShortKeys(a, upTo);
  int shortB = ShortKeys(b, upTo);
  if (shortA != shortB) return shortA < shortB;
  int deficitA = SlackDeficit(a, upTo);
  int deficitB = SlackDeficit(b, upTo);
  if (deficitA != deficitB) return deficitA < deficitB;
  return a.exitFrame < b.exitFrame;
}

// Weighs one edit of key i against the best way so far; true when it is better.
bool TryEdit(Solver &solver, const Script &script, int i, EditKind kind, int frames, int upTo) {
  SlackRoom &room = solver.room;
  Script &edited = solver.moved;
  if (!ApplyEdit(solver, script, i, kind, frames, edited)) return false;
  if (!SettleExitFrame(solver, edited)) return false;
  // The edit is for key i: where that gains no room, the rest is not measured.
  int key = kind == EDIT_STOP_BEFORE ? i + 1 : i;
  bool keyKept = kind != EDIT_DROP && key <= edited.count;
  if (keyKept && MeasureKeySlack(solver, edited, key, upTo) <= script.slack[i]) return false;
  if (!MeasureSlackAgainst(solver, edited, upTo, &room.best)) return false;
  if (!MoreRoom(edited, room.best, upTo)) return false;
  CopyScript(edited, room.best);
  return true;
}

// Every edit of key i; the way becomes the one with the most room of them,
// where that has more than the way itself.
bool GiveRoom(Solver &solver, Script &script, int i, int upTo) {
  SlackRoom &room = solver.room;
  CopyScript(script, room.best);
  bool better = false;
  for (int offset = -MOVE_REACH; offset <= MOVE_REACH && !OutOfTime(solver); ++offset)
    if (offset != 0) better |= TryEdit(solver, script, i, EDIT_MOVE, offset, upTo);
  for (int wait : WAITS) {
    if (OutOfTime(solver)) break;
    better |= TryEdit(solver, script, i, EDIT_SHIFT_FROM, wait, upTo);
    better |= TryEdit(solver, script, i, EDIT_SHIFT_FROM, -wait, upTo);
    better |= TryEdit(solver, script, i, EDIT_SHIFT_AFTER, wait, upTo);
    better |= TryEdit(solver, script, i, EDIT_STOP_BEFORE, wait, upTo);
  }
  if (!OutOfTime(solver)) better |= TryEdit(solver, script, i, EDIT_DROP, 0, upTo);
  if (better) CopyScript(room.best, script);
  return better;
}

} // namespace

// A hill-climb: the tightest key that some edit gives more room is edited,
// and the way measured again, until no edit of a tight key helps.
void RepairSlack(Solver &solver, Script &script, int upTo) {
  while (script.leastSlack < upTo && !OutOfTime(solver)) {
    bool better = false;
    for (int slack = script.leastSlack; slack < upTo && !better; ++slack)
      for (int i = 1; i <= script.count && !better && !OutOfTime(solver); ++i)
        if (script.slack[i] == slack) better = GiveRoom(solver, script, i, upTo);
    if (!better) return;
  }
}

namespace {

// Ways climbed before the search stops to go on from within the best one,
// and before a search from within it stops.
constexpr int GOALS_PER_SEARCH = 3;
constexpr int GOALS_PER_CUT = 1;
// Where a search goes on from: the way's keys up to the tight one kept
// (this many back from it; 0: the tight key too), and the frames waited
// after the last of them.
constexpr int CUT_BACKS[] = {0, 1, 2, 3, 4, 6, 8, 12};
constexpr int CUT_WAITS[] = {0, 8, 24, 48};
constexpr int BACK_COUNT = sizeof CUT_BACKS / sizeof CUT_BACKS[0];
constexpr int WAIT_COUNT = sizeof CUT_WAITS / sizeof CUT_WAITS[0];
// The weights of the searches from the start again, after the first one's
// own, and the ways each climbs.
constexpr int ROUND_WEIGHTS[] = {LIGHT_WEIGHT,      2 * DEFAULT_WEIGHT, 2, 3 * DEFAULT_WEIGHT, 4,
                                 4 * DEFAULT_WEIGHT};
constexpr int ROUND_COUNT = sizeof ROUND_WEIGHTS / sizeof ROUND_WEIGHTS[0];
constexpr int GOALS_PER_ROUND = 16;
// The share of the time left that one search from within a way may take.
constexpr double CUT_TIME_SHARE = 0.25;

// The workers' counts of the searches before, for the statistics of all.
constexpr int64_t Worker::*COUNTS[SEARCH_COUNTS] = {&Worker::expanded, &Worker::generated,
                                                    &Worker::duplicates, &Worker::frames, &Worker::lost};

void KeepWorkerCounts(Solver &solver) {
  for (int t = 0; t < solver.threadCount; ++t)
    for (int c = 0; c < SEARCH_COUNTS; ++c) solver.room.earlier[c] += solver.workers[t].*COUNTS[c];
}

void RestoreWorkerCounts(Solver &solver) {
  for (int c = 0; c < SEARCH_COUNTS; ++c) solver.workers[0].*COUNTS[c] += solver.room.earlier[c];
}

// Everything a search sets as it runs starts afresh.
void ResetSearch(Solver &solver) {
  KeepWorkerCounts(solver);
  ClearSearchRun(solver);
  solver.room.goalsWeighed = 0;
}

// The search starts where the way's first `kept` keys leave the game
// `wait` frames after the last of them; false where the way has ended by then.
bool CutWay(Solver &solver, const Script &way, int kept, int wait) {
  Script &prefix = solver.prefix;
  prefix.count = 0;
  Script &head = solver.moved;
  head.count = kept;
  std::memcpy(head.keys, way.keys, sizeof(ScriptKey) * (kept + 1));
  uint32_t root = (kept >= 1 ? way.keys[kept].frame : solver.rootFrames) + wait;
  if (root + 1 >= way.exitFrame) return false;
  if (PlayScriptToExit(solver, solver.origin, head, root) != 0) {
    std::memcpy(static_cast<void *>(&solver.origin), &solver.start, sizeof solver.origin);
    return false;
  }
  CopyScript(head, prefix);
  solver.rootFrames = root;
  return true;
}

// The way's first keys followed by the rest the search found.
void JoinWay(const Script &prefix, const Script &rest, Script &out) {
  out.count = prefix.count;
  std::memcpy(out.keys, prefix.keys, sizeof(ScriptKey) * (prefix.count + 1));
  for (int k = 1; k <= rest.count && out.count < MAX_SCRIPT_KEYS; ++k) out.keys[++out.count] = rest.keys[k];
  out.exitFrame = rest.exitFrame;
}

// One search from within the best whole way; the whole way becomes what it
// finds, climbed, where that has more room (true).
bool SearchFromCut(Solver &solver, int kept, int wait) {
  SlackRoom &room = solver.room;
  int upTo = solver.options.slack;
  double total = solver.options.seconds;
  double elapsed = NowSeconds() - solver.startSeconds;
  if (!CutWay(solver, room.whole, kept, wait)) return false;
  ResetSearch(solver);
  room.goalsPerSearch = GOALS_PER_CUT;
  solver.options.seconds = elapsed + (total - elapsed) * CUT_TIME_SHARE;
  bool ready = PrepareSearch(solver);
  if (ready) RunSearch(solver);
  if (ready && !solver.found) WeighPendingGoals(solver, false);
  solver.options.seconds = total;
  bool found = ready && solver.found;
  Script &joined = room.joined;
  if (found) JoinWay(solver.prefix, solver.script, joined);
  solver.prefix.count = 0;
  solver.rootFrames = 0;
  std::memcpy(static_cast<void *>(&solver.origin), &solver.start, sizeof solver.origin);
  if (!found || !SettleExitFrame(solver, joined)) return false;
  MeasureSlack(solver, joined, upTo);
  RepairSlack(solver, joined, upTo);
  if (!MoreRoom(joined, room.whole, upTo)) return false;
  CopyScript(joined, room.whole);
  return true;
}

// The key of the given rank (from 0) among those short of `upTo`, the
// tightest first and then in order; 0 past the last.
int ShortKeyOfRank(const Script &script, int rank, int upTo) {
  for (int slack = 0; slack < upTo; ++slack)
    for (int i = 1; i <= script.count; ++i)
      if (script.slack[i] == slack && rank-- == 0) return i;
  return 0;
}

// Every cut before every short key, the tightest first, until none gives
// the way more room; after one that does, from the tightest again.
void CutUntilStuck(Solver &solver) {
  SlackRoom &room = solver.room;
  int upTo = solver.options.slack;
  int rank = 0;
  int cut = 0;
  while (room.whole.leastSlack < upTo && !OutOfTime(solver)) {
    int key = ShortKeyOfRank(room.whole, rank, upTo);
    if (key == 0) return;
    int kept = key - CUT_BACKS[cut / WAIT_COUNT];
    int wait = CUT_WAITS[cut % WAIT_COUNT];
    // Just after the key itself, or from the start, only after a wait: else
    // it is the search that found the way again.
    bool fresh = wait > 0 || (kept >= 1 && kept < key);
    if (kept >= 0 && fresh && SearchFromCut(solver, kept, wait)) {
      rank = 0;
      cut = 0;
    } else if (++cut == BACK_COUNT * WAIT_COUNT) {
      cut = 0;
      ++rank;
    }
  }
}

// The search from the start again, with the distance weighed by `weight`,
// past the first `skip` ways; true where a way it finds has more room.
bool SearchAgain(Solver &solver, int weight, int skip) {
  SlackRoom &room = solver.room;
  int own = solver.options.weight;
  ResetSearch(solver);
  solver.options.weight = weight;
  room.goalsPerSearch = GOALS_PER_ROUND;
  room.goalsToSkip = skip;
  bool ready = PrepareSearch(solver);
  if (ready) RunSearch(solver);
  if (ready && !solver.found) WeighPendingGoals(solver, false);
  room.goalsToSkip = 0;
  solver.options.weight = own;
  if (!solver.found || !MoreRoom(solver.script, room.whole, solver.options.slack)) return false;
  CopyScript(solver.script, room.whole);
  return true;
}

} // namespace

void SearchWithSlack(Solver &solver) {
  SlackRoom &room = solver.room;
  int upTo = solver.options.slack;
  bool cuts = upTo > 0 && solver.options.afterPath == nullptr;
  room.goalsWeighed = 0;
  room.goalsPerSearch = cuts ? GOALS_PER_SEARCH : 0;
  RunSearch(solver);
  if (!cuts || !solver.found || solver.script.leastSlack >= upTo) return;
  CopyScript(solver.script, room.whole);
  Goal goal = solver.goal;
  CutUntilStuck(solver);
  // Where no cut helps, other ways from the start: the first search's order
  // past the ways it climbed, then others.
  for (int round = 0; round <= ROUND_COUNT && room.whole.leastSlack < upTo && !OutOfTime(solver); ++round) {
    int weight = round == 0 ? solver.options.weight : ROUND_WEIGHTS[round - 1];
    if (SearchAgain(solver, weight, round == 0 ? GOALS_PER_SEARCH : 0)) CutUntilStuck(solver);
  }
  RestoreWorkerCounts(solver);
  CopyScript(room.whole, solver.script);
  solver.goal = goal;
  solver.found = true;
  solver.stop = true;
}
