// Times one whole frame of the game (every step; the pause does not sleep
// under the headless console) on a full 80 x 49 level busy with every kind of
// object: ten cubes falling and resting, doors, plates, switches, grilles and
// portal-proof walls, and the player walking through an open portal pair.
// Beside it, in the same run, the floor of any frame: clearing one frame
// image and comparing it with the other (memset + memcmp of a FrameBuffer).
// Then the terminal encoder on a frame where nothing changed and on frames
// where some rows changed. Prints the frame's ratio to the floor at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "game.h"
#include "headless.h"
#include "screen.h"
#include "terminal_codec.h"

namespace {

Game game;
World &world = game.world;
ShownScreen shown;
OutputBuffer out;

void StartBusyLevel() {
  HeadlessReset();
  if (chdir(BUSY_LEVEL_DIR) != 0) {
    std::perror(BUSY_LEVEL_DIR);
    std::exit(1);
  }
  std::memset(static_cast<void *>(&game), 0, sizeof game);
  world.levels = &game.levels;
  world.levelNumber = 1;
  world.customLevel = true;
  std::strcpy(world.customLevelName, "busy");
  FileStatus status;
  if (!TryLoadCurrentLevel(world, status)) std::exit(1);
  game.StepTime = 0;
  // Land, open a portal in each side wall and walk into the left one.
  for (int frame = 0; frame < 30; ++frame) RunFrame(game);
  ShootPortal(world, DIR_LEFT);
  ToggleGunColour(world);
  ShootPortal(world, DIR_RIGHT);
  world.walkLeft = true;
}

// Two equal images, so that the comparison runs to the end as it does on a
// frame where nothing changed.
FrameBuffer floorImage;
FrameBuffer floorShown;

void BM_Floor(benchmark::State &state) {
  for (auto _ : state) {
    std::memset(floorImage.cells, 0, sizeof floorImage.cells);
    benchmark::ClobberMemory();
    int difference = std::memcmp(floorImage.cells, floorShown.cells, sizeof floorImage.cells);
    benchmark::DoNotOptimize(difference);
  }
}
BENCHMARK(BM_Floor);

void BM_Frame(benchmark::State &state) {
  StartBusyLevel();
  for (auto _ : state) RunFrame(game);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frame);

// Its composition alone.
void BM_ComposeFrame(benchmark::State &state) {
  StartBusyLevel();
  for (auto _ : state) {
    ComposeFrame(game.picture, world);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ComposeFrame);

// The same with every cell of the picture sent each frame.
void BM_FrameFullRedraw(benchmark::State &state) {
  StartBusyLevel();
  for (auto _ : state) {
    ForceFullRedraw(game.picture);
    RunFrame(game);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameFullRedraw);

// The encoder after the busy level's picture has been sent once.
void StartShownBusyLevel() {
  StartBusyLevel();
  ShownReset(shown, Screen());
  EncodeFrame(Screen(), shown, out);
}

void BM_EncodeUnchanged(benchmark::State &state) {
  StartShownBusyLevel();
  for (auto _ : state) {
    EncodeFrame(Screen(), shown, out);
    benchmark::DoNotOptimize(out.length);
  }
}
BENCHMARK(BM_EncodeUnchanged);

// One cell changed in each of the first N rows, every flush.
void BM_EncodeChangedRows(benchmark::State &state) {
  StartShownBusyLevel();
  auto rows = static_cast<int>(state.range(0));
  ScreenModel &screen = Screen();
  uint8_t glyph = 'a';
  for (auto _ : state) {
    glyph = glyph == 'a' ? 'b' : 'a';
    for (int row = 1; row <= rows; ++row) {
      ScreenMoveCursor(screen, 40, row);
      ScreenWriteByte(screen, glyph);
    }
    EncodeFrame(screen, shown, out);
    benchmark::DoNotOptimize(out.length);
  }
}
BENCHMARK(BM_EncodeChangedRows)->Arg(1)->Arg(10)->Arg(CONSOLE_ROWS);

// The console report, keeping each benchmark's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  RatioReporter() : ConsoleReporter(OO_None) {}
  std::map<std::string, double> nanos;
  void ReportRuns(const std::vector<Run> &reports) override {
    for (const Run &run : reports)
      if (run.iterations > 0) nanos[run.benchmark_name()] = run.real_accumulated_time * 1e9 / run.iterations;
    ConsoleReporter::ReportRuns(reports);
  }
};

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto &nanos = reporter.nanos;
  if (nanos.count("BM_Frame") != 0 && nanos.count("BM_Floor") != 0)
    std::printf("BM_Frame %.2f us = %.1fx the floor of %.2f us (memset + memcmp of one frame image)\n",
                nanos.at("BM_Frame") / 1000.0, nanos.at("BM_Frame") / nanos.at("BM_Floor"),
                nanos.at("BM_Floor") / 1000.0);
  if (nanos.count("BM_EncodeUnchanged") != 0)
    std::printf("EncodeFrame on an unchanged frame: %.3f us\n", nanos.at("BM_EncodeUnchanged") / 1000.0);
  benchmark::Shutdown();
  return 0;
}
