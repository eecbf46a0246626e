// The solver's check of a way, with no console linked: two different ways
// on one level, checked on two threads at once, each in a world of its own,
// end as they do one after the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "solve.h"

namespace {

struct Way {
  const char *keys[16]; // "FRAME KEYS" as the solver writes them
  uint32_t exitFrame;
};

void SetWay(Script &script, const Way &way) {
  script.count = 0;
  for (const char *line : way.keys) {
    if (line == nullptr) break;
    ScriptKey &key = script.keys[++script.count];
    char keys[4] = {};
    ASSERT_EQ(std::sscanf(line, "%u %3s", &key.frame, keys), 2) << line;
    key.key = static_cast<uint8_t>(keys[0]);
    key.side = static_cast<uint8_t>(keys[1]);
  }
  script.exitFrame = way.exitFrame;
}

// Level 2-1 as the solver reads it, offline from then on.
std::unique_ptr<Solver> SolverOn21() {
  auto solver = std::make_unique<Solver>();
  const auto home = std::filesystem::current_path();
  EXPECT_EQ(chdir(LEVELS_DIR), 0);
  World &start = solver->start;
  start.levels = &solver->levels;
  start.customLevel = true;
  std::strcpy(start.customLevelName, "2-1");
  FileStatus status;
  EXPECT_TRUE(TryLoadCurrentLevel(start, status));
  solver->levels.offline = true;
  std::filesystem::current_path(home);
  return solver;
}

TEST(SolverCheck, TwoWaysCheckedOnTwoThreadsAtOnceEndAsAlone) {
  auto solver = SolverOn21();
  // A way the solver found, and the same without its second shot, which
  // never opens the way to the exit.
  const Way found{{"1 6", "2 5", "3 2", "5 d", "7 w", "8 w", "10 4", "74 5", "82 2", nullptr}, 120};
  const Way changed{{"1 6", "2 5", "5 d", "7 w", "8 w", "10 4", "74 5", "82 2", nullptr}, 120};
  auto scripts = std::make_unique<Script[]>(2);
  SetWay(scripts[0], found);
  SetWay(scripts[1], changed);
  const uint32_t endFrame = 600;
  auto worlds = std::make_unique<World[]>(2);
  uint32_t alone[2];
  for (int i = 0; i < 2; ++i) alone[i] = PlayScriptToExit(*solver, worlds[i], scripts[i], endFrame);
  EXPECT_EQ(alone[0], 120u);
  EXPECT_NE(alone[0], alone[1]);

  constexpr int ROUNDS = 20;
  uint32_t together[2][ROUNDS];
  auto check = [&](int i) {
    for (int round = 0; round < ROUNDS; ++round)
      together[i][round] = PlayScriptToExit(*solver, worlds[i], scripts[i], endFrame);
  };
  std::thread first(check, 0);
  std::thread second(check, 1);
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i)
    for (int round = 0; round < ROUNDS; ++round) EXPECT_EQ(together[i][round], alone[i]) << i << " " << round;
}

} // namespace
