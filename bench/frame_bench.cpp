// Times one whole frame of the game (every step; the pause does not sleep
// under the headless console) on a full 80 x 49 level busy with every kind of
// object: ten cubes falling and resting, doors, plates, switches, grilles and
// portal-proof walls, and the player walking through an open portal pair.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game.h"
#include "headless.h"

namespace {

World world;

void StartBusyLevel() {
  HeadlessReset();
  if (chdir(BUSY_LEVEL_DIR) != 0) {
    std::perror(BUSY_LEVEL_DIR);
    std::exit(1);
  }
  std::memset(&world, 0, sizeof world);
  world.levelNumber = 1;
  world.customLevel = true;
  std::strcpy(world.customLevelName, "busy");
  LoadCurrentLevel(world);
  world.StepTime = 0;
  // Land, open a portal in each side wall and walk into the left one.
  for (int frame = 0; frame < 30; ++frame) RunFrame(world);
  ShootPortal(world, DIR_LEFT);
  ToggleGunColour(world);
  ShootPortal(world, DIR_RIGHT);
  world.walkLeft = true;
}

void BM_Frame(benchmark::State &state) {
  StartBusyLevel();
  for (auto _ : state) RunFrame(world);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frame);

// The same with every cell of the picture sent each frame.
void BM_FrameFullRedraw(benchmark::State &state) {
  StartBusyLevel();
  for (auto _ : state) {
    ForceFullRedraw(world);
    RunFrame(world);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameFullRedraw);

} // namespace

BENCHMARK_MAIN();
