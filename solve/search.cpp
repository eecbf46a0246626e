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
constexpr auto IDLE_WAIT = std::chrono::microseconds(100);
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

// Nodes and state words are taken from the arena in chunks, one worker's
// at a time, so that the workers do not all meet on one counter.
constexpr uint32_t NODE_CHUNK = 256;
constexpr uint64_t STATE_CHUNK = 64 * 1024;
constexpr uint64_t SEEN_CHUNK = 256; // states kept before the shared count is told

uint64_t Store(Solver &solver, Worker &worker, const Snapshot &state) {
  uint64_t bytes = static_cast<uint64_t>(StateWords(solver, state)) * 8;
  if (worker.stateNext + bytes > worker.stateEnd) {
    uint64_t chunk = bytes > STATE_CHUNK ? bytes : STATE_CHUNK;
    uint64_t offset = solver.stateUsed.fetch_add(chunk);
    if (offset + chunk > solver.stateCapacity) {
      solver.memoryFull = true;
      return 0;
    }
    worker.stateNext = offset;
    worker.stateEnd = offset + chunk;
  }
  uint64_t offset = worker.stateNext;
  worker.stateNext += bytes;
  StoreWords(solver, state, WordsAt(solver, offset));
  return offset;
}

uint32_t NewNode(Solver &solver, Worker &worker) {
  if (worker.nodeNext == worker.nodeEnd) {
    uint64_t first = solver.nodeCount.fetch_add(NODE_CHUNK);
    if (first + NODE_CHUNK > solver.nodeCapacity) {
      solver.memoryFull = true;
      return 0;
    }
    worker.nodeNext = static_cast<uint32_t>(first);
    worker.nodeEnd = static_cast<uint32_t>(first + NODE_CHUNK);
  }
  return worker.nodeNext++;
}

// The seen-set's fill is counted in chunks too; it is full a little late at most.
void CountKept(Solver &solver, Worker &worker) {
  if (++worker.keptPending < SEEN_CHUNK) return;
  uint64_t count = solver.seenCount.fetch_add(worker.keptPending) + worker.keptPending;
  worker.keptPending = 0;
  if (count * 100 > (solver.seenMask + 1) * SEEN_FULL_PERCENT) solver.memoryFull = true;
}

constexpr int SLOT_NODE_BITS = 32;
constexpr uint64_t SLOT_NODE_MASK = (uint64_t{1} << SLOT_NODE_BITS) - 1;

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
  uint32_t index = 0;
  SeenResult seen = KeepState(solver, worker, work.current, StateHash(solver, work.current), frames, index);
  if (seen == SEEN_BEFORE) ++worker.duplicates;
  if (seen != SEEN_NEW) return;
  Node &node = solver.nodes[index];
  node.parent = parent;
  for (int q = 1; q <= MAX_QUEUES; ++q) node.next[q] = 0;
  node.frames = frames;
  node.tolls = solver.nodes[parent].tolls + solver.actions[action].toll;
  node.distance = Estimate(solver, worker.world);
  node.action = static_cast<uint8_t>(action);
  node.hold = static_cast<uint8_t>(hold);
  node.claimed = false;
  uint32_t nearest = solver.nearest.load(std::memory_order_relaxed);
  while (node.distance < nearest && !solver.nearest.compare_exchange_weak(nearest, node.distance)) {}
  if (node.distance < nearest) solver.nearestNode = index;
  work.children[work.childCount++] = index;
}

bool IsCheckpoint(int hold) {
  for (int step = 0; step < HOLD_STEPS; ++step)
    if (HOLD_FRAMES[step] == hold) return true;
  return false;
}

// A player this far off is left, and with it the claim that every state was
// searched: the cell it is tested on keeps only the low bits of its position.
bool LeaveLost(Solver &solver, Worker &worker) {
  if (!Lost(worker.world)) return false;
  ++worker.lost;
  solver.gaveUp = true;
  return true;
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
    if (LeaveLost(solver, worker)) return;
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

void Expand(Solver &solver, Worker &worker, Expansion &work, uint32_t index) {
  RestoreState(solver, worker, WordsAt(solver, solver.nodes[index].stored));
  ++worker.expanded;
  World &world = worker.world;
  uint32_t keyFrame = solver.nodes[index].frames + 1;
  FrameOutcome outcome = StepFrame(world);
  ++worker.frames;
  if (outcome == FRAME_EXIT) {
    NoteGoal(solver, index, 0, keyFrame);
    return;
  }
  if (LeaveLost(solver, worker)) return;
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

void PushNode(Solver &solver, OpenQueue &open, uint32_t index) {
  Node &node = solver.nodes[index];
  for (int q = 1; q <= solver.queueCount; ++q) {
    int priority = PriorityOf(node, solver.queueWeight[q]);
    node.next[q] = open.head[q][priority];
    open.head[q][priority] = index;
    if (priority < open.cursor[q]) open.cursor[q] = priority;
    ++open.count[q];
  }
}

void PushChildren(Solver &solver, Worker &worker) {
  Expansion &work = worker.work;
  if (work.childCount == 0) return;
  std::lock_guard<std::mutex> hold(worker.open.lock);
  for (int i = 0; i < work.childCount; ++i) PushNode(solver, worker.open, work.children[i]);
  worker.open.waiting += work.childCount;
  solver.openNodes += work.childCount;
  work.childCount = 0;
}

// The light queue has its turns only while the heavy one has come no nearer
// to the exit for a while: where the distance is right, the search is the
// heavy one alone, and so it is once a way is found (the search for slack
// goes on round the ways found).
bool LightTurn(Solver &solver, OpenQueue &open) {
  if (solver.queueCount == 1 || solver.goalReached.load(std::memory_order_relaxed)) return false;
  uint32_t nearest = solver.nearest.load(std::memory_order_relaxed);
  if (nearest < open.nearestBefore) {
    open.nearestBefore = nearest;
    open.batchesSinceNearer = 0;
    return false;
  }
  ++open.batchesSinceNearer;
  return open.batchesSinceNearer > STALL_BATCHES && open.batchesSinceNearer % LIGHT_TURN == 0;
}

// Up to a batch of nodes not yet taken from one open list, from the queue
// whose turn it is (or the other when that one has none left); its lock is held.
int PopBatch(Solver &solver, OpenQueue &open, uint32_t *batch) {
  int count = 0;
  int first = LightTurn(solver, open) ? MAX_QUEUES : 1;
  for (int tried = 0; tried < solver.queueCount && count == 0; ++tried) {
    int q = tried == 0 ? first : MAX_QUEUES + 1 - first;
    while (count < BATCH && open.count[q] > 0) {
      while (open.head[q][open.cursor[q]] == 0) ++open.cursor[q];
      uint32_t index = open.head[q][open.cursor[q]];
      Node &node = solver.nodes[index];
      open.head[q][open.cursor[q]] = node.next[q];
      --open.count[q];
      if (node.claimed) continue;
      node.claimed = true;
      batch[count++] = index;
    }
  }
  open.waiting -= count;
  solver.openNodes -= count;
  return count;
}

int PopFrom(Solver &solver, Worker &from, uint32_t *batch) {
  std::lock_guard<std::mutex> hold(from.open.lock);
  return PopBatch(solver, from.open, batch);
}

// The worker's own list first; else a batch from the list with the most
// nodes waiting.
int TakeBatch(Solver &solver, int id, uint32_t *batch) {
  int count = PopFrom(solver, solver.workers[id], batch);
  while (count == 0 && solver.openNodes.load() > 0) {
    int fullest = -1;
    int64_t most = 0;
    for (int t = 0; t < solver.threadCount; ++t) {
      int64_t waiting = solver.workers[t].open.waiting.load(std::memory_order_relaxed);
      if (t != id && waiting > most) {
        most = waiting;
        fullest = t;
      }
    }
    if (fullest < 0) break;
    count = PopFrom(solver, solver.workers[fullest], batch);
  }
  return count;
}

enum WorkOutcome { WORK_DONE, WORK_IDLE, WORK_BUSY };

// One turn of a worker: its children go into its list, a batch comes out
// and is expanded. A worker counts as busy from before it takes a batch
// until its children are in its list, so that no list is empty while a
// busy worker may still fill it: the search has run out only when every
// list is empty and no worker is busy.
WorkOutcome WorkOnce(Solver &solver, int id) {
  Worker &worker = solver.workers[id];
  if (solver.stop || solver.memoryFull) return WORK_DONE;
  uint32_t batch[BATCH];
  ++solver.busyWorkers;
  int count = TakeBatch(solver, id, batch);
  if (count == 0) {
    if (--solver.busyWorkers == 0 && solver.openNodes.load() == 0) {
      solver.exhausted = true;
      solver.stop = true;
      return WORK_DONE;
    }
    return WORK_IDLE;
  }
  for (int i = 0; i < count && !solver.stop; ++i) Expand(solver, worker, worker.work, batch[i]);
  PushChildren(solver, worker);
  --solver.busyWorkers;
  return WORK_BUSY;
}

void WorkLoop(Solver &solver, int id) {
  for (;;) {
    WorkOutcome outcome = WorkOnce(solver, id);
    if (outcome == WORK_DONE) return;
    if (outcome == WORK_IDLE) std::this_thread::sleep_for(IDLE_WAIT);
  }
}

// A solver that searches again (the game's hint) keeps the arena it
// reserved the first time, of the same size, and starts with an empty seen-set.
bool ReserveArena(Solver &s) {
  uint64_t bytes = static_cast<uint64_t>(s.options.memoryMb) * MEGABYTE;
  if (s.arena != nullptr) {
    std::memset(static_cast<void *>(s.seen), 0, (s.seenMask + 1) * sizeof(uint64_t));
  } else {
    void *arena =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (arena == MAP_FAILED) return false;
    s.arena = static_cast<uint8_t *>(arena);
  }
  uint64_t slots = 1;
  while (slots * 2 * sizeof(uint64_t) <= bytes * SEEN_SHARE_PERCENT / 100) slots *= 2;
  uint64_t nodeCount = bytes * NODE_SHARE_PERCENT / 100 / sizeof(Node);
  if (nodeCount > SLOT_NODE_MASK) nodeCount = SLOT_NODE_MASK;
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

// Where the search runs on one thread, it runs on this one, and the ways it
// finds are weighed between its batches: the same level and options then
// give the same way every run (as long as the time does not run out).
void SearchOnThisThread(Solver &solver) {
  for (;;) {
    if (NowSeconds() - solver.startSeconds >= solver.options.seconds || interruptRequested)
      solver.stop = true;
    if (solver.options.slack > 0 && !solver.stop) WeighPendingGoals(solver, false);
    if (WorkOnce(solver, 0) == WORK_DONE) return;
  }
}

void SearchOnThreads(Solver &solver) {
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
}

} // namespace

uint64_t SeenStates(const Solver &solver) {
  uint64_t count = solver.seenCount.load();
  for (int t = 0; t < solver.threadCount; ++t) count += solver.workers[t].keptPending;
  return count;
}

bool SameAsStored(const Solver &solver, const Snapshot &state, uint64_t offset) {
  const uint64_t *words = WordsAt(solver, offset);
  return std::memcmp(words, state.scalars, solver.scalarWords * 8) == 0 &&
         words[solver.scalarWords] == static_cast<uint64_t>(state.changeCount) &&
         std::memcmp(words + solver.scalarWords + 1, state.changes, state.changeCount * 8) == 0;
}

// A state met again sooner than it was kept replaces it (the later one is
// covered by it). The node is made and its words stored before it is published in its slot,
// so that a worker that meets it there can compare at once. Two workers that
// keep the same new state at one moment may both make a node; the one that
// loses the slot finds the other's there and leaves its own unused.
SeenResult KeepState(Solver &solver, Worker &worker, const Snapshot &state, uint64_t hash, uint32_t frames,
                     uint32_t &index) {
  const uint64_t tag = hash & ~SLOT_NODE_MASK;
  uint64_t slot = hash & solver.seenMask;
  index = 0;
  for (;;) {
    uint64_t held = solver.seen[slot].load(std::memory_order_acquire);
    if (held == 0) {
      if (index == 0) {
        index = NewNode(solver, worker);
        if (index == 0) return SEEN_FULL;
        solver.nodes[index].stored = Store(solver, worker, state);
        if (solver.nodes[index].stored == 0) return SEEN_FULL;
        solver.nodes[index].frames = frames;
      }
      if (!solver.seen[slot].compare_exchange_strong(held, tag | index)) continue;
      CountKept(solver, worker);
      return SEEN_NEW;
    }
    const Node &kept = solver.nodes[held & SLOT_NODE_MASK];
    if ((held & ~SLOT_NODE_MASK) == tag && SameAsStored(solver, state, kept.stored)) {
      if (frames >= kept.frames) return SEEN_BEFORE;
      // Reached sooner than the state kept: a node of its own, with the same
      // stored words, takes the slot and is searched on from this frame.
      if (index == 0) {
        index = NewNode(solver, worker);
        if (index == 0) return SEEN_FULL;
        solver.nodes[index].stored = kept.stored;
        solver.nodes[index].frames = frames;
      }
      if (!solver.seen[slot].compare_exchange_strong(held, tag | index)) continue;
      return SEEN_NEW;
    }
    slot = (slot + 1) & solver.seenMask;
  }
}

void ClearSearchRun(Solver &solver) {
  solver.stop = false;
  solver.exhausted = false;
  solver.memoryFull = false;
  solver.gaveUp = false;
  solver.found = false;
  solver.goal = Goal{};
  solver.pendingCount = 0;
  solver.firstGoalFrames = 0;
  solver.goalReached = false;
  solver.openNodes = 0;
  solver.busyWorkers = 0;
  solver.seenCount = 0;
}

bool PrepareSearch(Solver &solver) {
  solver.bodies = solver.start.dispenserCount + 1;
  int flagBytes = solver.start.buttonCount + solver.start.dispenserCount + FIXED_FLAG_BYTES;
  solver.scalarWords = solver.bodies * static_cast<int>(sizeof(BodyWords) / 8) + (flagBytes + 7) / 8;
  solver.threadCount = solver.options.threads;
  solver.queueCount = solver.options.weight > LIGHT_WEIGHT ? MAX_QUEUES : 1;
  solver.queueWeight[1] = solver.options.weight;
  solver.queueWeight[MAX_QUEUES] = LIGHT_WEIGHT;
  BuildActions(solver);
  BuildDistances(solver);
  return ReserveArena(solver);
}

// The root is the state the search starts from (the level as loaded, or
// where a script left it); it is kept at once.
int RunSearch(Solver &solver) {
  for (int t = 0; t < solver.threadCount; ++t) {
    PrepareWorker(solver, solver.workers[t]);
    OpenQueue &open = solver.workers[t].open;
    std::memset(open.head, 0, sizeof open.head);
    for (int q = 1; q <= MAX_QUEUES; ++q) {
      open.cursor[q] = 0;
      open.count[q] = 0;
    }
    open.waiting = 0;
    open.nearestBefore = UINT32_MAX;
    open.batchesSinceNearer = 0;
  }
  Worker &first = solver.workers[0];
  CaptureState(solver, first, first.here);
  uint32_t root = 0;
  if (KeepState(solver, first, first.here, StateHash(solver, first.here), solver.rootFrames, root) !=
      SEEN_NEW)
    return 0;
  Node &node = solver.nodes[root];
  uint64_t stored = node.stored;
  node = Node{};
  node.stored = stored;
  node.frames = solver.rootFrames;
  node.distance = Estimate(solver, first.world);
  solver.nearest = node.distance;
  solver.nearestNode = root;
  PushNode(solver, first.open, root);
  first.open.waiting = 1;
  solver.openNodes = 1;
  if (solver.threadCount == 1)
    SearchOnThisThread(solver);
  else
    SearchOnThreads(solver);
  return 0;
}
