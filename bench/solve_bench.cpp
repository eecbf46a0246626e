// The solver's raw step rate beside the headless replay's: one frame of the
// search's step (the game's world steps without the picture) and one whole
// game frame as replay runs it (composition and output into the headless
// console included), both on the busy level; then a search of one second on
// a level that cannot be finished with one thread, counting frames and states
// expanded a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game.h"
#include "headless.h"
#include "solve.h"

namespace {

Game game; // the busy level as the game plays it
World &world = game.world;
Solver solver;

void EnterFolder(const char *folder) {
  if (chdir(folder) == 0) return;
  std::perror(folder);
  std::exit(1);
}

void LoadNamed(World &into, LevelSource &levels, const char *folder, const char *name) {
  HeadlessReset();
  EnterFolder(folder);
  std::memset(static_cast<void *>(&into), 0, sizeof into);
  into.levels = &levels;
  into.levelNumber = 1;
  into.customLevel = true;
  std::strcpy(into.customLevelName, name);
  FileStatus status;
  if (!TryLoadCurrentLevel(into, status)) std::exit(1);
}

// Landed, a portal in each side wall, walking into the left one.
void StartBusyLevel() {
  LoadNamed(world, game.levels, BUSY_LEVEL_DIR, "busy");
  game.StepTime = 0;
  for (int frame = 0; frame < 30; ++frame) RunFrame(game);
  ShootPortal(world, DIR_LEFT);
  ToggleGunColour(world);
  ShootPortal(world, DIR_RIGHT);
  world.walkLeft = true;
}

void BM_SolveStepFrame(benchmark::State &state) {
  StartBusyLevel();
  for (auto _ : state) benchmark::DoNotOptimize(StepFrame(world));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SolveStepFrame);

void BM_ReplayFrame(benchmark::State &state) {
  StartBusyLevel();
  for (auto _ : state) RunFrame(game);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplayFrame);

// A full-size level that cannot be finished, searched without its proof,
// so that the whole second is search.
void BM_SearchOneSecond(benchmark::State &state) {
  for (auto _ : state) {
    solver.levels.offline = false;
    LoadNamed(solver.start, solver.levels, SOLVE_FIXTURES_DIR, "plateau");
    solver.levels.offline = true;
    solver.options = Options{"plateau", 1.0, 1, 0, DEFAULT_WEIGHT, 512, nullptr, nullptr, false};
    std::memcpy(static_cast<void *>(&solver.origin), &solver.start, sizeof solver.origin);
    if (!PrepareSearch(solver)) state.SkipWithError("no arena");
    solver.startSeconds = NowSeconds();
    RunSearch(solver);
    const Worker &worker = solver.workers[0];
    double seconds = NowSeconds() - solver.startSeconds;
    state.counters["frames/s"] = static_cast<double>(worker.frames) / seconds;
    state.counters["states/s"] = static_cast<double>(worker.expanded) / seconds;
    state.counters["seen/s"] = static_cast<double>(worker.generated - worker.duplicates) / seconds;
  }
}
BENCHMARK(BM_SearchOneSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
