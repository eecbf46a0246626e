// Room for a person's hand: a found way is changed, one tight key at a
// time, while it still finishes, until every key may be pressed some frames
// early or late. A search that counts frames finds ways that press a key in
// the one frame it works (a jump while walking, right at a pit's edge); a
// person walks on until a step stops them, waits, and then jumps. So besides
// moving the key alone, its press and everything after it are tried later or
// sooner (a wait before it, or less of one), the keys after it later (a wait
// after it), and the way without it.
#include "solve.h"

namespace {

enum EditKind { EDIT_MOVE, EDIT_SHIFT_FROM, EDIT_SHIFT_AFTER, EDIT_DROP };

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
  Script &edited = room.edited;
  if (!ApplyEdit(solver, script, i, kind, frames, edited)) return false;
  if (!SettleExitFrame(solver, edited)) return false;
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
