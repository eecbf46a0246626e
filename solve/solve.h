// solve: a best-first search over the game's own frame step for a key script
// that takes the player from a level's start to its exit. The whole run lives
// in one Solver record; the stored states live in one arena reserved at start.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core.h"
#include "solve_exit_codes.h"

#ifdef __EMSCRIPTEN__
constexpr int MAX_THREADS = 1; // the page's build has no threads: one worker's room only
#else
constexpr int MAX_THREADS = 64;
#endif
constexpr int DEFAULT_SECONDS = 300;
constexpr int64_t DEFAULT_MEMORY_MB = 2048;
constexpr int64_t MIN_MEMORY_MB = 16;
constexpr uint64_t MEGABYTE = 1024 * 1024;
constexpr int DEFAULT_WEIGHT = 3;
constexpr int MAX_SLACK = 30;

// A state is the world's dynamic part: every body's position, cells and
// motion, the buttons, dispensers, portals, hand and walk flags (packed into
// whole 64-bit words), and the grid cells that differ from the level as it
// was loaded, one word each.
struct BodyWords {
  double x;
  double y;
  double push[DIR_DOWN];
  double velocity[DIR_DOWN];
  uint64_t cells; // cellX, cellY
};
constexpr int FIXED_FLAG_BYTES = 3 * PORTAL_BLUE + 4; // the portals, hand, carried cube and walk flags
constexpr int FLAG_BYTES = MAX_BUTTONS + MAX_DISPENSERS + FIXED_FLAG_BYTES;
constexpr int MAX_SCALAR_WORDS = MAX_ENTITIES * (sizeof(BodyWords) / 8) + (FLAG_BYTES + 7) / 8;
// Every cell of the grid may differ from the loaded level (a fast body can
// leave the level and write where it lands), so a state never drops any.
constexpr int MAX_CHANGES = GRID_SIZE * GRID_SIZE;

struct Snapshot {
  uint64_t scalars[MAX_SCALAR_WORDS];
  int changeCount;
  uint64_t changes[MAX_CHANGES]; // x, y, tile, object: sorted by x then y
};

// What one pressed key does: a key code for HandleKey, or none (0); a cube
// put down takes its side key at once; the restart key loads the level again
// from what was read at start (the player keeps its motion, as in the game).
struct Action {
  uint8_t key;
  uint8_t side;   // 'a' or 'd' after 'e' while a cube is carried
  uint8_t repeat; // pressed again every this many frames of the hold (0: once)
  uint8_t toll;   // frames added to the search's order for each press (not to the way)
};
constexpr int MAX_ACTIONS = 15;
// A jump pressed again and again, as a person does to climb steps: one of
// the presses lands whenever the player stands, so no single one is tight.
constexpr uint8_t JUMP_REPEAT_FRAMES = 8;
// A shot or a change of the gun's colour makes as many new states as the
// level has walls to shoot at, most of them no nearer the exit; each press
// puts its state this many frames later in the search's order, so that a
// shot is tried before the walk goes on only where it brings the exit nearer.
constexpr uint8_t GUN_TOLL_FRAMES = 8;
// A restart leads back to the start with the motion kept: it matters only to
// a search that must see every state, so it comes late in the order.
constexpr uint8_t RESTART_TOLL_FRAMES = 64;
constexpr uint8_t KEY_RESTART = 'r';
// After the frame of the key the same keys stay as they are for this many
// frames (the walk goes on, nothing else is pressed); each one is a state.
constexpr int HOLD_STEPS = 6;
constexpr int HOLD_FRAMES[HOLD_STEPS] = {0, 1, 3, 7, 15, 31};

// The open list is two queues of the same nodes: one weighs the distance to
// the exit by --weight, the other by 1 alone. The distance cannot see doors
// and cubes, so where a closed door stands between the player and the exit a
// heavy weight keeps the search milling in front of it, never nearer; once
// it has come no nearer for STALL_BATCHES batches, every LIGHT_TURN-th batch
// comes from the light queue, which goes on nearly in the order of the frames
// spent and so finds the way round (the button, the cube).
constexpr int MAX_QUEUES = 2;
constexpr int LIGHT_WEIGHT = 1;
constexpr int64_t STALL_BATCHES = 256;
constexpr int LIGHT_TURN = 4;

// A state seen by the search: its parent, how it came from it, and where its
// own words are stored (every state is stored when it is first seen, so that
// a state met again is compared word for word, never by its hash alone).
struct Node {
  uint32_t parent;
  uint32_t next[MAX_QUEUES + 1]; // the next node of its bucket in each open queue
  uint32_t frames;
  uint16_t distance; // the heuristic, in frames
  uint8_t action;    // index into the action table
  uint8_t hold;      // frames after the key's frame
  uint32_t tolls;    // the tolls of the actions on the way to it, in frames
  bool claimed;      // taken from one queue: the other passes it by
  uint64_t stored;   // byte offset of its words in the state arena
};

constexpr int MAX_PRIORITY = 1 << 18;
constexpr uint16_t FAR_DISTANCE = 60000; // a cell from which no exit can be walked to

// The outcome of one frame of the search's step.
enum FrameOutcome { FRAME_ON, FRAME_EXIT, FRAME_HAZARD };

constexpr int BATCH = 8; // nodes a worker takes from the open list at once
constexpr int MAX_CHILDREN = BATCH * MAX_ACTIONS * HOLD_STEPS;

// A worker's scratch while it expands its batch of nodes.
struct Expansion {
  Snapshot afterFrame; // the state after the frame, before its key
  Snapshot current;
  uint64_t previousScalars[MAX_SCALAR_WORDS];
  uint64_t words[MAX_SCALAR_WORDS + 1 + MAX_CHANGES];
  uint32_t children[MAX_CHILDREN]; // nodes made since the last visit to the open list
  int childCount;
};

// The open list of one worker: its own children go in, its best come out,
// and an idle worker takes a batch from the fullest other one. Both queues of
// a node are in the same worker's list, under its lock.
struct OpenQueue {
  std::mutex lock;
  uint32_t head[MAX_QUEUES + 1][MAX_PRIORITY];
  int cursor[MAX_QUEUES + 1];
  int64_t count[MAX_QUEUES + 1]; // entries, taken or not
  std::atomic<int64_t> waiting;  // nodes not yet taken
  uint32_t nearestBefore;        // the nearest distance at the last batch
  int64_t batchesSinceNearer;
};

struct Worker {
  OpenQueue open;
  World world;
  Expansion work;
  Snapshot here; // the world's state as last captured
  bool dirtyColumn[GRID_SIZE + 1];
  int64_t expanded;
  int64_t generated;
  int64_t duplicates;
  int64_t frames;
  int64_t lost; // states left because the player was far off the grid
  // The worker's chunks of the arena, and the states it kept not yet counted.
  uint32_t nodeNext;
  uint32_t nodeEnd;
  uint64_t stateNext;
  uint64_t stateEnd;
  uint64_t keptPending;
};

struct Options {
  const char *levelName;
  double seconds;
  int threads;
  int slack;
  int weight;
  int64_t memoryMb;
  const char *outPath;
  const char *afterPath; // a key script whose end state the search starts from
  bool stats;
};

struct Goal {
  uint32_t node; // the last stored node before the exit
  uint8_t action;
  uint32_t frames;
};

constexpr int MAX_PENDING_GOALS = 64; // found ways waiting to have their slack measured

constexpr int MAX_SCRIPT_KEYS = 1 << 16;
struct ScriptKey {
  uint32_t frame;
  uint8_t key;
  uint8_t side;
};
struct Script {
  int count;
  ScriptKey keys[MAX_SCRIPT_KEYS + 1];
  uint32_t exitFrame;
  int slack[MAX_SCRIPT_KEYS + 1]; // per key: the frames it may move either way
  int leastSlack;
  int tightestKey;
};

// The scratch of the distance relaxation, per cell of the grid.
constexpr int DISTANCE_CELLS = GRID_SIZE * GRID_SIZE;
constexpr int MAX_REGIONS = 255;                   // regions past this share the last label
constexpr int DISTANCE_QUEUE = DISTANCE_CELLS + 1; // a ring that holds every cell at once
constexpr int MAX_MOUTHS = 4 * DISTANCE_CELLS;     // a mouth on each side of every cell
constexpr int MAX_MOUTH_PAIRS = 2 * MAX_MOUTHS;    // pairs past this are left out of the way back
struct Relaxation {
  int queue[DISTANCE_QUEUE];
  bool queued[DISTANCE_CELLS];
  int head;
  int tail;
  uint32_t value[DISTANCE_CELLS];
  uint32_t toMouth[DISTANCE_CELLS]; // the walk to the nearest wall a portal can be opened in
  uint8_t region[DISTANCE_CELLS];   // the cells joined on foot; 0: a wall or hazard
  int regionCount;
  bool tall;        // the player's two cells must fit (the plan), or its head alone
  bool withPortals; // the level gives the gun: a way may go through portals
  // The flood's own regions, of the cells its player fits in, and the
  // mouths: the cell in front of a wall that takes portals, and per region
  // the mouths a shot from that region can open (pairStart[r] up to
  // pairStart[r + 1]), so that a way in through a portal may also lead back out.
  uint8_t floodRegion[DISTANCE_CELLS];
  int floodRegionCount;
  bool isFront[DISTANCE_CELLS];
  int mouthCount;
  int mouthFront[MAX_MOUTHS + 1];
  int pairStart[MAX_REGIONS + 2];
  int pairMouth[MAX_MOUTH_PAIRS + 1];
  uint32_t bestFront[MAX_REGIONS + 1]; // the nearest mouth's value in each region
};

// The player's moves as the game makes them (moves.cpp), on the level with
// one state of the doors laid in: from each place the player stands at rest,
// every kind of move, followed up to MOVE_FRAMES frames, and the cells it
// passes, each with its frame (packed cell << 8 | frame).
constexpr int MAX_PLACES = 4096; // a level with more places is walked by the flood instead
constexpr int MOVE_KINDS_MAX = 20;
constexpr int MAX_MOVES = MAX_PLACES * MOVE_KINDS_MAX;
constexpr int MOVE_FRAMES = 120;
constexpr int MAX_TRAIL = 1 << 20; // cells passed past this are left out of the moves
struct MoveRecord {
  uint16_t from;
  uint16_t to; // the place it ends standing on; 0: none (it died, left, or never stood again)
  uint16_t frames;
  uint16_t trailLength;
  uint32_t trailStart;
};
struct Mouth {
  int front;          // the cell in front of a wall that takes portals
  uint8_t side;       // the wall's side of it
  uint16_t fallPlace; // where a player that comes out of it falls to
  uint16_t fallFrames;
};
struct Moves {
  int placeCount;
  int placeCell[MAX_PLACES + 1];
  uint16_t cellPlace[DISTANCE_CELLS]; // 0: no place
  int moveCount;
  MoveRecord move[MAX_MOVES + 1];
  int trailCount;
  uint32_t trail[MAX_TRAIL];
  int intoStart[MAX_PLACES + 2]; // the moves that end at each place
  int into[MAX_MOVES + 1];
  int touchStart[DISTANCE_CELLS + 1]; // per cell, the places whose moves pass it (place << 8 | frame)
  uint32_t touch[MAX_TRAIL];
  int mouthCount;
  Mouth mouth[MAX_PLACES + 1];
  bool marked[DISTANCE_CELLS]; // the target's cells
  uint32_t value[MAX_PLACES + 1];
  uint32_t toMouth[MAX_PLACES + 1];    // the frames to the nearest mouth
  uint32_t bestFront[MAX_REGIONS + 1]; // the nearest place beside a mouth in each region
  bool stranded[MAX_PLACES + 1];       // no way led from it but back through a portal
  int queue[MAX_PLACES + 1];
  bool queued[MAX_PLACES + 1];
  int head;
  int tail;
  World probe; // the level as laid, where the moves are played
};
// False where the level has no place or too many: the plan walks instead.
bool BuildMoves(Moves &moves, const World &grid);
// The frames from every cell to the marked cells, by the moves.
// The highest row the head reaches by the moves from the place (x, y), 0
// when it is no place.
int HighestRowReached(Moves &moves, int x, int y);
// `flood` is the same grid's flood, started: its regions and mouths.
void MovesMap(Moves &moves, const World &grid, const Relaxation &flood,
              uint16_t (&out)[GRID_SIZE + 1][GRID_SIZE + 1]);

// The plan of subgoals where doors stand in the way (plan.cpp): per state of
// the buttons that move doors, the walk from every head cell to the exit
// (target PLAN_EXIT), to each of those buttons (1..buttonCount) and to each
// dispenser's cube (after them).
constexpr int MAX_PLAN_BUTTONS = 4;
constexpr int MAX_PLAN_CONFIGS = 1 << MAX_PLAN_BUTTONS;
constexpr int MAX_PLAN_CUBES = 4;
constexpr int PLAN_EXIT = 0;
constexpr int MAX_PLAN_TARGETS = 1 + MAX_PLAN_BUTTONS + MAX_PLAN_CUBES;
constexpr int MAX_PLAN_DEPTH = 2; // buttons pressed one after the other on the way
struct Plan {
  bool built; // the maps are made
  int buttonCount;
  int button[MAX_PLAN_BUTTONS + 1]; // the level's button numbers
  int cubeCount;
  int cubeX[MAX_PLAN_CUBES + 1]; // where each dispenser's cube comes to rest
  int cubeY[MAX_PLAN_CUBES + 1];
  uint16_t map[MAX_PLAN_CONFIGS][MAX_PLAN_TARGETS][GRID_SIZE + 1][GRID_SIZE + 1];
  uint16_t walk[GRID_SIZE + 1][GRID_SIZE + 1]; // the flood's walk, where the moves lead nowhere
  Relaxation flood; // its own, so that the distance's walks to the mouths stay as they are
  World grid;       // the level with the doors of one state laid in
};

// The measure of the highest climb (climb.cpp): every key sequence the game
// allows, frame by frame, on small test grids, each state of the player kept
// once. A state is the player's motion, its walk and the last row from which
// a jump could start.
constexpr int MAX_CLIMB_STATES = 1 << 17;
constexpr int CLIMB_SEEN_SLOTS = 1 << 18; // a power of two, at least twice the states
struct ClimbState {
  double x;
  double y;
  double push[DIR_DOWN + 1];
  double velocity[DIR_DOWN + 1];
  uint8_t cellX;
  uint8_t cellY;
  uint8_t launchRow; // the row of the last frame in which a jump could start
  uint8_t walk;      // bit 1: walking left, bit 2: walking right
  uint32_t depth;    // frames from the start of the measure
};
struct ClimbSearch {
  ClimbState states[MAX_CLIMB_STATES + 1];
  int count;
  int32_t seen[CLIMB_SEEN_SLOTS]; // state numbers; 0: free
  bool overflow;                  // more states than fit: the measure is not whole
  int64_t stepped;                // frames stepped by the last measure
};

// The over-approximation of where the player can be (bound.cpp): the
// flood's state is a head cell, the rows a jump may still climb, and the
// states of up to MAX_BOUND_BITS switches and plates.
constexpr int MAX_BOUND_BITS = 4;
constexpr int MAX_BOUND_CONFIGS = 1 << MAX_BOUND_BITS;
constexpr int MAX_BAND = 16; // rows a jump may climb
constexpr int MAX_BOUND_QUEUE = MAX_BOUND_CONFIGS * (GRID_SIZE + 2) * (GRID_SIZE + 2) * (MAX_BAND + 1);
struct ReachBound {
  int jumpRows;        // the rows the flood lets the head climb above a row a jump could start from
  bool stairsMeasured; // the stairs' climb, measured once a run
  bool stairsWhole;    // every state of the stairs' measure was tried
  int stairRows;       // the highest climb measured on stairs and walls
  double stairSpeed;   // the fastest rise on them
  int landingRows;     // the highest climb measured after the landings of the level's drops
  double landingSpeed; // the fastest rise after them
  int landedUpTo;      // the longest drop whose landing was measured (-1: none)
  double riseSpeed;    // the fastest rise the flood allows for
  int sinkRows;        // how deep a landing from the longest drop may sink
  double fallSpeed;
  bool fastFalls;     // a fall may pass a row between two frames
  bool offGrid;       // the flood left the level: nothing is proven
  bool launchReached; // the flood reached a place where a jump could start
  bool startLifts;    // ... so a restart may carry a rise to the start
  int freeCount;
  int freeButton[MAX_BOUND_BITS + 1];
  bool anyTime[MAX_BUTTONS + 1];   // a switch past MAX_BOUND_BITS: on or off at any moment
  bool flickers[MAX_BUTTONS + 1];  // only the player can weigh the plate: on while it stands there
  bool pressable[MAX_BUTTONS + 1]; // anything can press the button
  uint8_t cells[MAX_BOUND_CONFIGS][GRID_SIZE + 2][GRID_SIZE + 2];
  uint8_t budget[MAX_BOUND_CONFIGS][GRID_SIZE + 2]
                [GRID_SIZE + 2]; // the rows left to climb + 1; 0: not reached
  int queue[MAX_BOUND_QUEUE];
  int head;
  int tail;
  ClimbSearch climb;
};

// Why a level cannot be finished, or why the argument does not hold, in a
// level maker's words: lines of at most WHY_TEXT_MAX columns, printed after
// "why: " so that each is at most 80 columns.
constexpr int MAX_WHY_LINES = 6;
constexpr int WHY_TEXT_MAX = 74;
constexpr int REASON_MAX = 512;
struct Verdict {
  bool impossible;
  char reason[REASON_MAX]; // why no proof was found
  int lineCount;
  char lines[MAX_WHY_LINES + 1][WHY_TEXT_MAX + 1];
};

// The slack's repair (room.cpp): the world after each key of the way last
// measured, so that a way with one key moved plays again from just before
// that key, and counts as finished once it is back in the measured way's
// state; the ways being edited, and the searches from within the best one.
#ifdef __EMSCRIPTEN__
constexpr int MAX_ANCHORS = 1; // the page's solver is the game's hint, which asks for no slack
#else
constexpr int MAX_ANCHORS = 1024;
#endif
struct Anchor {
  uint32_t frame; // the frame the key was taken in, the queue then empty; 0: none
  World world;
};
constexpr int SEARCH_COUNTS = 5; // a worker's: expanded, generated, duplicates, frames, lost
struct SlackRoom {
  Anchor anchors[MAX_ANCHORS + 1];
  int anchorCount;                // keys 1..anchorCount have their anchor looked for
  uint32_t anchoredExit;          // the measured way's exit frame
  Script best;                    // the best edit of a tight key so far (`moved` holds the one weighed)
  Script whole;                   // the best whole way while a search goes on from within it
  Script joined;                  // its first keys and the rest a search from within it found
  int goalsWeighed;               // ways climbed in the present search
  int goalsPerSearch;             // 0: the search goes on until the slack or the time is reached
  int goalsToSkip;                // ways passed by unweighed: a search again passes those it weighed before
  int64_t earlier[SEARCH_COUNTS]; // the workers' counts of the searches before the present one
};

struct Solver {
  Options options;
  LevelSource levels; // the level as read, offline once read: every world of the search loads from it
  World start;        // the level as loaded, before frame 1: the grid base of every state
  // Where the search starts: the level as loaded, or where --after's script
  // left it in frame rootFrames (its keys are `prefix`, played before a way).
  World origin;
  uint32_t rootFrames;
  int bodies;
  int scalarWords;
  Action actions[MAX_ACTIONS + 1];
  int actionCount;
  uint16_t distance[GRID_SIZE + 1][GRID_SIZE + 1]; // heuristic per head cell
  Relaxation relaxation;
  Plan plan;
  Moves moves;

  // The arena: nodes, stored states and the seen-set, carved out at start.
  uint8_t *arena;
  Node *nodes;
  uint32_t nodeCapacity;
  std::atomic<uint64_t> nodeCount;
  uint8_t *states;
  uint64_t stateCapacity;
  std::atomic<uint64_t> stateUsed;
  // The seen-set: a slot holds the top half of a state's hash and its node
  // (0: free); states whose hashes meet in a slot are compared word for word.
  std::atomic<uint64_t> *seen;
  uint64_t seenMask;
  std::atomic<uint64_t> seenCount;

  int queueCount; // 1 where --weight is 0 or 1: the two queues would be one
  int queueWeight[MAX_QUEUES + 1];
  std::atomic<int64_t> openNodes; // nodes in every open list, not yet taken
  std::atomic<int> busyWorkers;   // workers holding nodes or children not yet in a list
  std::atomic<bool> exhausted;
  std::atomic<bool> memoryFull;
  // Set when the search left a state unsearched for any reason but a
  // duplicate: it may then never say that the level cannot be finished.
  std::atomic<bool> gaveUp;

  std::mutex goalLock;
  std::atomic<bool> stop;
  bool found;
  Goal goal;
  Goal pending[MAX_PENDING_GOALS];
  int pendingCount;
  uint32_t firstGoalFrames;
  std::atomic<bool> goalReached;
  std::atomic<uint32_t> nearest;     // smallest distance seen
  std::atomic<uint32_t> nearestNode; // a node at that distance

  int threadCount;
  Worker workers[MAX_THREADS];
  char prefixText[MAX_SCRIPT_KEYS * 16]; // --after's script, played before every way
  int prefixLength;
  Script prefix;    // its keys, one an entry, as a way is checked
  Script script;    // the best way found so far
  Script candidate; // a way being weighed against it
  Script trial;     // a way with one key moved
  Script moved;     // a way with a tight key moved to give it room
  World check;      // where a way is played again
  World probe;      // the test grids of the motion's measures
  ReachBound bound;
  char scriptText[MAX_SCRIPT_KEYS * 32]; // room for the prefix and a way
  SlackRoom room;
  double startSeconds;
};

// Set by Ctrl-C; the search stops at once with what it reached.
extern std::atomic<bool> interruptRequested;

// state.cpp: the dynamic part of the world.
void CaptureState(const Solver &solver, Worker &worker, Snapshot &into);
// The small fields alone, for telling whether a frame changed anything.
void PackScalars(const Solver &solver, const World &world, uint64_t *scalars);
void RestoreState(const Solver &solver, Worker &worker, const uint64_t *words);
uint64_t StateHash(const Solver &solver, const Snapshot &state);
bool SameScalars(const Solver &solver, const Snapshot &a, const Snapshot &b);
int StateWords(const Solver &solver, const Snapshot &state);
void StoreWords(const Solver &solver, const Snapshot &state, uint64_t *out);
void PrepareWorker(const Solver &solver, Worker &worker);

// step.cpp: the game's frame without its picture, and the keys.
FrameOutcome StepFrame(World &world);
bool PressAction(World &world, const Action &action);
// True when a repeating action is pressed again `hold` frames after its first press.
inline bool PressedAgain(const Action &action, int hold) {
  return action.repeat != 0 && hold % action.repeat == 0;
}
void BuildActions(Solver &solver);

// distance.cpp
void BuildDistances(Solver &solver);
uint16_t DistanceOf(const Solver &solver, const World &world);
// The way through the portals the world has placed, with `map` from where it comes out.
uint32_t ThroughPlacedPortals(const Solver &solver, const World &world,
                              const uint16_t (&map)[GRID_SIZE + 1][GRID_SIZE + 1]);
// The search's estimate: the distance, or the plan's where doors make it longer.
uint16_t Estimate(const Solver &solver, const World &world);
// The flood under both: StartFlood measures the walk to the walls that take
// portals, ClearFlood forgets the last target, SeedFlood sets a target's cells, RunFlood spreads the way back
// from them (through portals with the gun), FloodValue reads a cell's frames.
void StartFlood(Relaxation &work, const World &grid, bool withPortals, bool tall);
void ClearFlood(Relaxation &work);
void SeedFlood(Relaxation &work, const World &grid, int x, int y);
void RunFlood(Relaxation &work, const World &grid);
uint32_t FloodValue(const Relaxation &work, int x, int y);

// plan.cpp
void BuildPlan(Solver &solver);
uint16_t PlanDistance(const Solver &solver, const World &world); // FAR_DISTANCE: no plan
// Why the plan sees no way from where the player is in `world`: a line for
// a level maker, or nothing when it does see one.
bool ExplainPlan(Solver &solver, const World &world, char *text, int capacity);

// search.cpp
// Sets up the search for the level in `start` with the options; false when
// the arena cannot be reserved.
bool PrepareSearch(Solver &solver);
// Clears what a search sets as it runs (its stop, its ways found, its
// counts of open and kept states), for a solver that searches again.
void ClearSearchRun(Solver &solver);
int RunSearch(Solver &solver);
// Keeps a state once: SEEN_NEW with its new node (parent and move still to
// be set) when no state equal to it word for word was kept before, or the
// one kept was reached in a later frame than `frames`.
enum SeenResult { SEEN_NEW, SEEN_BEFORE, SEEN_FULL };
SeenResult KeepState(Solver &solver, Worker &worker, const Snapshot &state, uint64_t hash, uint32_t frames,
                     uint32_t &index);
uint64_t SeenStates(const Solver &solver); // the states kept so far
// True when the stored words at `offset` are the state.
bool SameAsStored(const Solver &solver, const Snapshot &state, uint64_t offset);

// after.cpp: --after SCRIPT. AFTER_READY: the search starts where the
// script left the game (solver.origin, in frame rootFrames); AFTER_FINISHES:
// the script reaches the exit itself; AFTER_REFUSED: the reason is in `error`.
enum AfterOutcome { AFTER_READY, AFTER_FINISHES, AFTER_REFUSED };
AfterOutcome StartAfterScript(Solver &solver, const char *path, char *error, int capacity);

// climb.cpp: the most rows the head rises above the last row a jump could
// start from (raising `rows` to it), on stairs and walls, and on a floor
// after each drop from `fromDrop` to `toDrop` rows; false when the states do
// not fit or the drop does not fit the test grid.
bool MeasureStairClimb(Solver &solver, int &rows, double &fastestRise);
bool MeasureLandingClimb(Solver &solver, int fromDrop, int toDrop, int &rows, double &fastestRise);
// How many rows a landing from a drop of `rows` sinks into a thick floor, and
// the falling speed it lands with.
int MeasureSink(Solver &solver, int rows, double &speed);

// bound.cpp
void MeasureMotion(Solver &solver);
void BoundReach(Solver &solver, Verdict &verdict);
bool BoundReached(const Solver &solver, int x, int y);

// why.cpp: the lines that say why.
void AddWhy(Verdict &verdict, const char *text); // wrapped at blanks into lines
void ExplainUnreachable(Solver &solver, Verdict &verdict);

// script.cpp
void BuildScript(Solver &solver, const Goal &goal, Script &script);
// With a slack asked for, the found ways wait while the search goes on; one
// is kept when its slack is better than the best so far, and the search
// stops once one has the slack asked for. Without `untilStopped` one at most.
void WeighPendingGoals(Solver &solver, bool untilStopped);
bool ScriptFinishes(Solver &solver, const Script &script, uint32_t endFrame);
// The frame in which the script reaches the exit, played up to endFrame; 0 when it does not.
uint32_t ScriptExitFrame(Solver &solver, const Script &script, uint32_t endFrame);
// The same in a world of the caller's, so that ways are checked on any
// thread at once (the solver is only read).
uint32_t PlayScriptToExit(const Solver &solver, World &world, const Script &script, uint32_t endFrame);
void MeasureSlack(Solver &solver, Script &script, int upTo);

// The slack's repair (script.cpp, room.cpp).
// The measure stops, false, as soon as the way cannot beat `rival` (none: nullptr).
bool MeasureSlackAgainst(Solver &solver, Script &script, int upTo, const Script *rival);
int ShortKeys(const Script &script, int upTo);                              // keys with less slack than upTo
int MeasureKeySlack(Solver &solver, const Script &script, int i, int upTo); // key i's alone
void CopyScript(const Script &from, Script &to);
// The way ends in the frame it reaches the exit, without the keys after it;
// false when it no longer reaches it.
bool SettleExitFrame(Solver &solver, Script &script);
bool OutOfTime(const Solver &solver);
// Changes the way, as long as it finishes, until every key has `upTo`
// frames of slack or no change gives it more.
void RepairSlack(Solver &solver, Script &script, int upTo);
// RunSearch, and with a slack asked for (and no --after), where the way
// found keeps a tight key, searches again from just before it (and from some
// frames later) for another way on, as long as time is left.
void SearchWithSlack(Solver &solver);
bool WriteScript(Solver &solver, const Script &script, const char *path);
double NowSeconds();
