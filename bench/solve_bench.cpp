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

#include "headless.h"
#include "solve.h"

namespace {

World world;
Solver solver;

void EnterFolder(const char *folder) {
  if (chdir(folder) == 0) return;
  std::perror(folder);
  std::exit(1);
}

void LoadNamed(World &into, const char *folder, const char *name) {
  HeadlessReset();
  EnterFolder(folder);
  std::memset(static_cast<void *>(&into), 0, sizeof into);
  into.levelNumber = 1;
  into.customLevel = true;
  std::strcpy(into.customLevelName, name);
  LoadCurrentLevel(into);
  into.StepTime = 0;
}

// Landed, a portal in each side wall, walking into the left one.
void StartBusyLevel() {
  LoadNamed(world, BUSY_LEVEL_DIR, "busy");
  for (int frame = 0; frame < 30; ++frame) RunFrame(world);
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
  for (auto _ : state) RunFrame(world);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplayFrame);

// A full-size level that cannot be finished, searched without its proof,
// so that the whole second is search.
void BM_SearchOneSecond(benchmark::State &state) {
  for (auto _ : state) {
    LoadNamed(solver.start, SOLVE_FIXTURES_DIR, "plateau");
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
