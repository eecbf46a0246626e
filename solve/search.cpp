// The best-first search. A node is a state; expanding it runs the next frame
// once, then tries every action (a key, or none) at the end of that frame and
// holds it for a number of frames, each checkpoint a child. Children are kept
// only as their parent and move, and their state is made again from the
// parent when they are expanded. The open list is a bucket queue ordered by
// frames so far plus the weighted distance to the exit; a set of state hashes
// keeps every state once.
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "solve.h"

std::atomic<bool> interruptRequested{false};

namespace {

constexpr double LOST_REACH = 1000.0; // a player this far off the grid never comes back
constexpr uint64_t SEEN_FULL_PERCENT = 70;
constexpr auto IDLE_WAIT = std::chrono::microseconds(200);
// A way much longer than the first one found is not weighed for its slack.
constexpr uint32_t LONGER_WAY_FACTOR = 2;
// The arena's shares: the seen-set (a power of two of slots), the nodes, and
// the stored states in the rest.
constexpr uint64_t NODE_SHARE_PERCENT = 38;
constexpr uint64_t SEEN_SHARE_PERCENT = 30;

uint64_t *WordsAt(const Solver &solver, uint64_t offset) {
  return reinterpret_cast<uint64_t *>(solver.states + offset);
}

int PriorityOf(const Node &node, int weight) {
  int64_t priority =
      static_cast<int64_t>(node.frames) + node.tolls + static_cast<int64_t>(weight) * node.distance;
  return priority >= MAX_PRIORITY ? MAX_PRIORITY - 1 : static_cast<int>(priority);
}

// True when the hash was not seen before.
bool MarkSeen(Solver &solver, uint64_t hash) {
  uint64_t slot = hash & solver.seenMask;
  for (;;) {
    uint64_t held = solver.seen[slot].load(std::memory_order_relaxed);
    if (held == hash) return false;
    if (held == 0) {
      if (solver.seen[slot].compare_exchange_strong(held, hash)) {
        uint64_t count = solver.seenCount.fetch_add(1) + 1;
        if (count * 100 > (solver.seenMask + 1) * SEEN_FULL_PERCENT) solver.memoryFull = true;
        return true;
      }
      if (held == hash) return false;
      continue;
    }
    slot = (slot + 1) & solver.seenMask;
  }
}

uint32_t NewNode(Solver &solver) {
  uint32_t index = solver.nodeCount.fetch_add(1);
  if (index >= solver.nodeCapacity) {
    solver.memoryFull = true;
    return 0;
  }
  return index;
}

uint64_t Store(Solver &solver, const Snapshot &state) {
  uint64_t bytes = static_cast<uint64_t>(StateWords(solver, state)) * 8;
  uint64_t offset = solver.stateUsed.fetch_add(bytes);
  if (offset + bytes > solver.stateCapacity) {
    solver.memoryFull = true;
    return 0;
  }
  StoreWords(solver, state, WordsAt(solver, offset));
  return offset;
}

bool SameState(const Solver &solver, const Snapshot &a, const Snapshot &b) {
  return SameScalars(solver, a, b) && a.changeCount == b.changeCount &&
         std::memcmp(a.changes, b.changes, a.changeCount * 8) == 0;
}

uint64_t GridWrites(const World &world) {
  uint64_t sum = 0;
  for (int x = 1; x <= GRID_SIZE; ++x) sum += world.columnWrites[x];
  return sum;
}

bool Lost(const World &world) {
  const Entity &player = world.entities[PLAYER];
  return !(player.x > -LOST_REACH && player.x < LOST_REACH && player.y > -LOST_REACH &&
           player.y < LOST_REACH);
}

void NoteGoal(Solver &solver, uint32_t node, int action, uint32_t exitFrame) {
  std::lock_guard<std::mutex> hold(solver.goalLock);
  Goal goal{node, static_cast<uint8_t>(action), exitFrame};
  solver.goalReached = true;
  if (solver.options.slack > 0) {
    if (solver.firstGoalFrames == 0) solver.firstGoalFrames = exitFrame;
    if (solver.pendingCount < MAX_PENDING_GOALS && exitFrame <= LONGER_WAY_FACTOR * solver.firstGoalFrames)
      solver.pending[solver.pendingCount++] = goal;
    return;
  }
  if (solver.found) return;
  solver.found = true;
  solver.goal = goal;
  solver.stop = true;
}

void Emit(Solver &solver, Worker &worker, Expansion &work, uint32_t parent, int action, int hold,
          uint32_t frames) {
  ++worker.generated;
  if (!MarkSeen(solver, StateHash(solver, work.current))) {
    ++worker.duplicates;
    return;
  }
  uint32_t index = NewNode(solver);
  if (index == 0) return;
  Node &node = solver.nodes[index];
  node.parent = parent;
  for (int q = 1; q <= MAX_QUEUES; ++q) node.next[q] = 0;
  node.frames = frames;
  node.tolls = solver.nodes[parent].tolls + solver.actions[action].toll;
  node.distance = DistanceOf(solver, worker.world);
  node.action = static_cast<uint8_t>(action);
  node.hold = static_cast<uint8_t>(hold);
  node.claimed = false;
  node.stored = 0;
  uint32_t nearest = solver.nearest.load(std::memory_order_relaxed);
  while (node.distance < nearest && !solver.nearest.compare_exchange_weak(nearest, node.distance)) {}
  work.children[work.childCount++] = index;
}

bool IsCheckpoint(int hold) {
  for (int step = 0; step < HOLD_STEPS; ++step)
    if (HOLD_FRAMES[step] == hold) return true;
  return false;
}

// Holds the action for its frames after the key's frame (pressing it again
// there if it repeats), emitting a child at each checkpoint. Stops at the
// exit, at a hazard (the restarted level is a child), when the player is
// lost, and when a frame changes nothing, since every frame after it would
// be the same.
void HoldAction(Solver &solver, Worker &worker, Expansion &work, uint32_t parent, int action,
                uint32_t keyFrame) {
  World &world = worker.world;
  Emit(solver, worker, work, parent, action, 0, keyFrame);
  std::memcpy(work.previousScalars, work.current.scalars, solver.scalarWords * 8);
  int last = HOLD_FRAMES[HOLD_STEPS - 1];
  const Action &pressed = solver.actions[action];
  for (int hold = 1; hold <= last; ++hold) {
    uint64_t writes = GridWrites(world);
    FrameOutcome outcome = StepFrame(world);
    ++worker.frames;
    if (outcome == FRAME_EXIT) {
      NoteGoal(solver, parent, action, keyFrame + hold);
      return;
    }
    if (Lost(world)) return;
    if (PressedAgain(pressed, hold)) PressAction(world, pressed);
    if (outcome == FRAME_HAZARD) {
      CaptureState(solver, worker, work.current);
      Emit(solver, worker, work, parent, action, hold, keyFrame + hold);
      return;
    }
    PackScalars(solver, world, work.current.scalars);
    bool settled = pressed.repeat == 0 && GridWrites(world) == writes &&
                   std::memcmp(work.previousScalars, work.current.scalars, solver.scalarWords * 8) == 0;
    if (settled) return;
    std::memcpy(work.previousScalars, work.current.scalars, solver.scalarWords * 8);
    if (!IsCheckpoint(hold)) continue;
    CaptureState(solver, worker, work.current);
    Emit(solver, worker, work, parent, action, hold, keyFrame + hold);
  }
}

// Makes the world the state of `index`: a stored state is put back; a node
// not yet expanded is its parent's state with its move played again.
void ReachNode(Solver &solver, Worker &worker, uint32_t index) {
  const Node &node = solver.nodes[index];
  if (node.stored != 0) {
    RestoreState(solver, worker, WordsAt(solver, node.stored));
    return;
  }
  RestoreState(solver, worker, WordsAt(solver, solver.nodes[node.parent].stored));
  const Action &pressed = solver.actions[node.action];
  StepFrame(worker.world);
  PressAction(worker.world, pressed);
  for (int hold = 1; hold <= node.hold; ++hold) {
    StepFrame(worker.world);
    if (PressedAgain(pressed, hold)) PressAction(worker.world, pressed);
  }
  worker.frames += 1 + node.hold;
}

void Expand(Solver &solver, Worker &worker, Expansion &work, uint32_t index) {
  ReachNode(solver, worker, index);
  Node &node = solver.nodes[index];
  if (node.stored == 0) {
    CaptureState(solver, worker, work.current);
    node.stored = Store(solver, work.current);
    if (node.stored == 0) return;
  }
  ++worker.expanded;
  World &world = worker.world;
  uint32_t keyFrame = node.frames + 1;
  FrameOutcome outcome = StepFrame(world);
  ++worker.frames;
  if (outcome == FRAME_EXIT) {
    NoteGoal(solver, index, 0, keyFrame);
    return;
  }
  if (Lost(world)) return;
  CaptureState(solver, worker, work.afterFrame);
  StoreWords(solver, work.afterFrame, work.words);
  for (int action = 0; action < solver.actionCount; ++action) {
    if (action != 0) RestoreState(solver, worker, work.words);
    if (!PressAction(world, solver.actions[action])) continue;
    CaptureState(solver, worker, work.current);
    if (action != 0 && SameState(solver, work.current, work.afterFrame)) continue;
    HoldAction(solver, worker, work, index, action, keyFrame);
    if (solver.stop) return;
  }
}

void PushNode(Solver &solver, uint32_t index) {
  Node &node = solver.nodes[index];
  for (int q = 1; q <= solver.queueCount; ++q) {
    int priority = PriorityOf(node, solver.queueWeight[q]);
    node.next[q] = solver.openHead[q][priority];
    solver.openHead[q][priority] = index;
    if (priority < solver.openCursor[q]) solver.openCursor[q] = priority;
    ++solver.openCount[q];
  }
}

void PushChildren(Solver &solver, Expansion &work) {
  for (int i = 0; i < work.childCount; ++i) PushNode(solver, work.children[i]);
  work.childCount = 0;
}

bool OpenEmpty(const Solver &solver) {
  for (int q = 1; q <= solver.queueCount; ++q)
    if (solver.openCount[q] > 0) return false;
  return true;
}

// The light queue has its turns only while the heavy one has come no nearer
// to the exit for a while: where the distance is right, the search is the
// heavy one alone, and so it is once a way is found (the search for slack
// goes on round the ways found).
bool LightTurn(Solver &solver) {
  if (solver.queueCount == 1 || solver.goalReached.load(std::memory_order_relaxed)) return false;
  uint32_t nearest = solver.nearest.load(std::memory_order_relaxed);
  if (nearest < solver.nearestBefore) {
    solver.nearestBefore = nearest;
    solver.batchesSinceNearer = 0;
    return false;
  }
  ++solver.batchesSinceNearer;
  return solver.batchesSinceNearer > STALL_BATCHES && solver.batchesSinceNearer % LIGHT_TURN == 0;
}

// Up to a batch of nodes not yet taken, from the queue whose turn it is (or
// the other when that one has none left).
int PopBatch(Solver &solver, uint32_t *batch) {
  int count = 0;
  int first = LightTurn(solver) ? MAX_QUEUES : 1;
  for (int tried = 0; tried < solver.queueCount && count == 0; ++tried) {
    int q = tried == 0 ? first : MAX_QUEUES + 1 - first;
    while (count < BATCH && solver.openCount[q] > 0) {
      while (solver.openHead[q][solver.openCursor[q]] == 0) ++solver.openCursor[q];
      uint32_t index = solver.openHead[q][solver.openCursor[q]];
      Node &node = solver.nodes[index];
      solver.openHead[q][solver.openCursor[q]] = node.next[q];
      --solver.openCount[q];
      if (node.claimed) continue;
      node.claimed = true;
      batch[count++] = index;
    }
  }
  return count;
}

void WorkLoop(Solver &solver, int id) {
  Worker &worker = solver.workers[id];
  Expansion &work = worker.work;
  work.childCount = 0;
  uint32_t batch[BATCH];
  bool busy = false;
  for (;;) {
    int count = 0;
    {
      std::lock_guard<std::mutex> hold(solver.openLock);
      PushChildren(solver, work);
      if (busy) --solver.busyWorkers;
      busy = false;
      if (solver.stop || solver.memoryFull) return;
      count = PopBatch(solver, batch);
      if (count > 0) {
        ++solver.busyWorkers;
        busy = true;
      } else if (solver.busyWorkers == 0 && OpenEmpty(solver)) {
        solver.exhausted = true;
        solver.stop = true;
        return;
      }
    }
    if (count == 0) {
      std::this_thread::sleep_for(IDLE_WAIT);
      continue;
    }
    for (int i = 0; i < count && !solver.stop; ++i) Expand(solver, worker, work, batch[i]);
  }
}

bool ReserveArena(Solver &s) {
  uint64_t bytes = static_cast<uint64_t>(s.options.memoryMb) * MEGABYTE;
  void *arena =
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (arena == MAP_FAILED) return false;
  s.arena = static_cast<uint8_t *>(arena);
  uint64_t slots = 1;
  while (slots * 2 * sizeof(uint64_t) <= bytes * SEEN_SHARE_PERCENT / 100) slots *= 2;
  uint64_t nodeCount = bytes * NODE_SHARE_PERCENT / 100 / sizeof(Node);
  if (nodeCount > UINT32_MAX - 1) nodeCount = UINT32_MAX - 1;
  s.seen = reinterpret_cast<std::atomic<uint64_t> *>(s.arena);
  s.seenMask = slots - 1;
  s.nodes = reinterpret_cast<Node *>(s.arena + slots * sizeof(uint64_t));
  s.nodeCapacity = static_cast<uint32_t>(nodeCount);
  s.nodeCount = 1; // node 0 is no node
  s.states = s.arena + slots * sizeof(uint64_t) + nodeCount * sizeof(Node);
  s.stateCapacity = bytes - slots * sizeof(uint64_t) - nodeCount * sizeof(Node);
  s.stateUsed = 8; // offset 0 means not stored
  return true;
}

} // namespace

bool PrepareSearch(Solver &solver) {
  solver.bodies = solver.start.dispenserCount + 1;
  int flagBytes = solver.start.buttonCount + solver.start.dispenserCount + FIXED_FLAG_BYTES;
  solver.scalarWords = solver.bodies * static_cast<int>(sizeof(BodyWords) / 8) + (flagBytes + 7) / 8;
  solver.threadCount = solver.options.threads;
  solver.queueCount = solver.options.weight > LIGHT_WEIGHT ? MAX_QUEUES : 1;
  solver.queueWeight[1] = solver.options.weight;
  solver.queueWeight[MAX_QUEUES] = LIGHT_WEIGHT;
  solver.nearestBefore = UINT32_MAX;
  solver.batchesSinceNearer = 0;
  BuildActions(solver);
  BuildDistances(solver);
  return ReserveArena(solver);
}

// The root is the level as loaded; its state is stored at once.
int RunSearch(Solver &solver) {
  for (int t = 0; t < solver.threadCount; ++t) PrepareWorker(solver, solver.workers[t]);
  Worker &first = solver.workers[0];
  CaptureState(solver, first, first.here);
  MarkSeen(solver, StateHash(solver, first.here));
  uint32_t root = NewNode(solver);
  Node &node = solver.nodes[root];
  node = Node{};
  node.distance = DistanceOf(solver, first.world);
  node.stored = Store(solver, first.here);
  solver.nearest = node.distance;
  for (int q = 1; q <= solver.queueCount; ++q) solver.openCursor[q] = 0;
  PushNode(solver, root);
  std::thread threads[MAX_THREADS];
  for (int t = 0; t < solver.threadCount; ++t) threads[t] = std::thread(WorkLoop, std::ref(solver), t);
  while (!solver.stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (NowSeconds() - solver.startSeconds >= solver.options.seconds) solver.stop = true;
    if (interruptRequested) solver.stop = true;
    if (solver.options.slack > 0 && !solver.stop) WeighPendingGoals(solver, true);
    if (solver.memoryFull) solver.stop = true;
  }
  for (int t = 0; t < solver.threadCount; ++t) threads[t].join();
  return 0;
}
